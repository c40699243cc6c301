#include "LanguageModel/Text/ChatTemplate.h"

#include "ChatTemplateCases.h"
#include "ReferencePython.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace Tessaline::LanguageModel;
using namespace Qt::StringLiterals;

namespace {

QString templateSource(const Case &c)
{
    if (!c.templateText.starts_with('@'))
        return QString::fromStdString(c.templateText);
    QFile file(ReferencePython::supportFile(u"templates/"_s + QString::fromStdString(c.templateText.substr(1))));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Renders through the public API the way the chat session does: special
// tokens with the template, the conversation and flags in the context.
std::expected<std::string, TemplateError> renderCase(const QString &source, const QJsonObject &variables, const TemplateLimits &limits = {})
{
    TemplateValue::Dict specialTokens;
    TemplateContext context;
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        const std::string key = it.key().toStdString();
        const TemplateValue value = TemplateValue::fromJson(it.value());
        if (key == "bos_token" || key == "eos_token")
            specialTokens.emplace_back(key, value);
        else if (key == "messages")
            context.messages = value;
        else if (key == "tools")
            context.tools = value;
        else if (key == "add_generation_prompt")
            context.addGenerationPrompt = value.asBool();
        else
            context.extra.emplace_back(key, value);
    }
    auto compiled = ChatTemplate::fromSource(source.toStdString(), std::move(specialTokens));
    if (!compiled)
        return std::unexpected(compiled.error());
    return compiled->render(context, limits);
}

} // namespace

class ChatTemplateTest : public QObject
{
    Q_OBJECT

    std::map<QString, QJsonObject> m_reference; // case name → {"text"} or {"error", "raised"}

private Q_SLOTS:
    void initTestCase()
    {
        QJsonArray input;
        for (const Case &c : cases()) {
            const QString source = templateSource(c);
            QVERIFY2(!source.isEmpty(), c.name);
            const QJsonDocument variables = QJsonDocument::fromJson(c.variables);
            QVERIFY2(variables.isObject(), c.name);
            input.append(QJsonObject{{u"template"_s, source}, {u"variables"_s, variables.object()}});
        }
        const QByteArray output = ReferencePython::run({ReferencePython::supportFile(u"render_reference.py"_s)},
                                                       QJsonDocument(input).toJson(QJsonDocument::Compact));
        const QJsonArray results = QJsonDocument::fromJson(output).array();
        QCOMPARE(results.size(), input.size());
        for (qsizetype i = 0; i < results.size(); ++i)
            m_reference[QString::fromUtf8(cases()[std::size_t(i)].name)] = results.at(i).toObject();
    }

    // Every case renders to exactly the reference's text, or fails where the
    // reference fails; a raise_exception() comes back with its message.
    void rendersLikeTheReference_data()
    {
        QTest::addColumn<int>("index");
        for (std::size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << int(i);
    }

    void rendersLikeTheReference()
    {
        QFETCH(int, index);
        const Case &c = cases()[std::size_t(index)];
        const QJsonObject reference = m_reference[QString::fromUtf8(c.name)];
        const auto output = renderCase(templateSource(c), QJsonDocument::fromJson(c.variables).object());
        if (reference.contains(u"text"_s)) {
            QVERIFY2(output, output ? "" : output.error().message.c_str());
            QCOMPARE(QString::fromStdString(*output), reference.value(u"text"_s).toString());
            return;
        }
        QVERIFY2(!output, qPrintable(u"the reference failed with "_s + reference.value(u"error"_s).toString() + u": "_s
                                     + reference.value(u"message"_s).toString()));
        QVERIFY(!output.error().message.empty());
        if (reference.value(u"raised"_s).toBool()) {
            QCOMPARE(output.error().kind, TemplateError::Kind::raised);
            QCOMPARE(QString::fromStdString(output.error().message), reference.value(u"message"_s).toString());
        } else {
            QVERIFY(output.error().kind != TemplateError::Kind::raised);
        }
    }

    // Templates that would run away stop with a limit error.
    void limitsStopRunawayTemplates_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("long loop") << u"{% for i in range(1000000) %}{% endfor %}"_s;
        QTest::newRow("nested loops") << u"{% for i in range(1000) %}{% for j in range(1000) %}{% endfor %}{% endfor %}"_s;
        QTest::newRow("endless recursion") << u"{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}"_s;
        QTest::newRow("doubling text")
            << u"{% set ns = namespace(s='ab') %}{% for i in range(64) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}{{ ns.s | length }}"_s;
        QTest::newRow("repeated text") << u"{{ 'abc' * 1000000000 }}"_s;
        QTest::newRow("repeated list") << u"{{ ([1] * 1000000000) | length }}"_s;
        QTest::newRow("deep nesting") << u"{% set ns = namespace(x=[]) %}{% for i in range(1000) %}{% set ns.x = [ns.x] %}{% endfor %}{{ ns.x }}"_s;
        QTest::newRow("large output") << u"{% for i in range(5000) %}{{ 'x' * 1000 }}{% endfor %}"_s;
        QTest::newRow("namespace holding itself") << u"{% set ns = namespace() %}{% set ns.me = ns %}{{ ns }}"_s;
    }

    void limitsStopRunawayTemplates()
    {
        QFETCH(QString, source);
        TemplateLimits limits;
        limits.maxOutputBytes = 1024 * 1024;
        const auto output = renderCase(source, {}, limits);
        QVERIFY(!output);
        QCOMPARE(output.error().kind, TemplateError::Kind::limit);
        QVERIFY(output.error().message.ends_with('.'));
    }

    void malformedTemplatesAreSyntaxErrors_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("unclosed if") << u"{% if true %}x"_s << u"line 1: The if block that starts on line 1 is not closed."_s;
        QTest::newRow("stray endfor") << u"a\nb\n{% endfor %}"_s << u"line 3: Unexpected 'endfor' tag."_s;
        QTest::newRow("unclosed output") << u"{{ x "_s << u"not closed"_s;
        QTest::newRow("unclosed string") << u"{{ 'x }}"_s << u"A string is not closed."_s;
        QTest::newRow("unknown statement") << u"{% frobnicate %}"_s << u"Unknown statement 'frobnicate'."_s;
        QTest::newRow("unknown test") << u"{{ x is shiny }}"_s << u"No test named 'shiny'."_s;
        QTest::newRow("break outside a loop") << u"{% break %}"_s << u"only allowed inside a for loop"_s;
        QTest::newRow("import") << u"{% import 'x' as y %}"_s << u"cannot load other templates"_s;
        QTest::newRow("deep parentheses") << QString(u"{{ "_s + QString(500, u'(') + u"1"_s + QString(500, u')') + u" }}"_s)
                                          << u"nested too deeply"_s;
        QTest::newRow("deep statements") << QString(u"{% if 1 %}"_s.repeated(5000) + u"{% endif %}"_s.repeated(5000))
                                         << u"nested too deeply"_s;
        QTest::newRow("long filter chain") << QString(u"{{ 'x'"_s + u" | trim"_s.repeated(5000) + u" }}"_s) << u"nested too deeply"_s;
        QTest::newRow("long sum") << QString(u"{{ 1"_s + u" + 1"_s.repeated(5000) + u" }}"_s) << u"nested too deeply"_s;
        QTest::newRow("long attribute chain") << QString(u"{{ x"_s + u".a"_s.repeated(5000) + u" }}"_s) << u"nested too deeply"_s;
        QTest::newRow("unclosed comment") << u"{# x"_s << u"A comment is not closed."_s;
    }

    void malformedTemplatesAreSyntaxErrors()
    {
        QFETCH(QString, source);
        QFETCH(QString, sentence);
        const auto compiled = ChatTemplate::fromSource(source.toStdString());
        QVERIFY(!compiled);
        QCOMPARE(compiled.error().kind, TemplateError::Kind::syntax);
        QVERIFY2(QString::fromStdString(compiled.error().message).contains(sentence), compiled.error().message.c_str());
    }

    // Where a model folder keeps its template, and the special tokens it is
    // rendered with.
    void readsTheModelFolder_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("jinjaFile");
        QTest::addColumn<QString>("expected"); // rendered text, or "error:<kind>"
        const QByteArray probe = "{{ bos_token }}|{{ eos_token }}|{{ messages[0].content }}|{{ add_generation_prompt }}";
        const QByteArray probeJson = QJsonDocument(QJsonObject{{u"t"_s, QString::fromUtf8(probe)}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
        QTest::newRow("template as text, tokens as text")
            << QByteArray(R"({"bos_token": "<s>", "eos_token": "</s>", "chat_template": )" + probeJson + "}") << QByteArray()
            << u"<s>|</s>|hi|True"_s;
        QTest::newRow("named templates, tokens as objects")
            << QByteArray(R"({"bos_token": {"content": "<s>", "special": true}, "eos_token": null, "chat_template": [)"
                          R"({"name": "tool_use", "template": "tools"}, {"name": "default", "template": )" + probeJson + "}]}")
            << QByteArray() << u"<s>||hi|True"_s;
        QTest::newRow("a template file wins") << QByteArray(R"({"eos_token": "E", "chat_template": "config"})")
                                              << QByteArray("file {{ eos_token }}\n") << u"file E"_s;
        QTest::newRow("no template") << QByteArray(R"({"eos_token": "E"})") << QByteArray() << u"error:0"_s;
        QTest::newRow("broken config") << QByteArray(R"({"chat_template": )") << QByteArray() << u"error:1"_s;
        QTest::newRow("broken template") << QByteArray(R"({"chat_template": "{% if %}"})") << QByteArray() << u"error:2"_s;
    }

    void readsTheModelFolder()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, jinjaFile);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        QFile configFile(folder.filePath(u"tokenizer_config.json"_s));
        QVERIFY(configFile.open(QIODevice::WriteOnly));
        configFile.write(config);
        configFile.close();
        if (!jinjaFile.isEmpty()) {
            QFile file(folder.filePath(u"chat_template.jinja"_s));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(jinjaFile);
        }
        const auto compiled = ChatTemplate::fromTokenizerConfig(folder.path());
        if (expected.startsWith(u"error:"_s)) {
            QVERIFY(!compiled);
            QCOMPARE(int(compiled.error().kind), expected.mid(6).toInt());
            return;
        }
        QVERIFY2(compiled, compiled ? "" : compiled.error().message.c_str());
        TemplateContext context;
        context.messages = TemplateValue::list({TemplateContext::message("user", "hi")});
        context.addGenerationPrompt = true;
        const auto output = compiled->render(context);
        QVERIFY(output);
        QCOMPARE(QString::fromStdString(*output), expected);
    }
};

QTEST_GUILESS_MAIN(ChatTemplateTest)
#include "ChatTemplateTest.moc"
