#include "LanguageModel/ChatSession.h"
#include "LanguageModel/ModelContainer.h"

#include "Text/ReferencePython.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline::LanguageModel;
using namespace Qt::StringLiterals;

namespace {

const QString instructions = u"Rewrite the text as tidy English."_s;

std::vector<ChatMessage> tinyHistory()
{
    return {ChatMessage::user(u"<dictation>hello there</dictation>"_s), ChatMessage::assistant(u"Hello there."_s)};
}

QJsonObject messageJson(const QString &role, const QString &text)
{
    return {{u"role"_s, role}, {u"content"_s, text}};
}

QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

// A copy of a model directory, to change one file of it.
QString copyOf(const QString &source, const QTemporaryDir &scratch)
{
    const QString target = scratch.filePath(u"copy"_s);
    QDir().mkpath(target);
    for (const QString &name : QDir(source).entryList(QDir::Files))
        QFile::copy(QDir(source).filePath(name), QDir(target).filePath(name));
    return target;
}

GenerationParameters greedy(int maxNewTokens)
{
    GenerationParameters parameters;
    parameters.maxNewTokens = maxNewTokens;
    return parameters;
}

} // namespace

class ChatSessionTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_models;
    std::shared_ptr<ModelContainer> m_container;

    QString modelDirectory() const { return m_models.filePath(u"llama-f32"_s); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_models.isValid());
        QVERIFY(ReferencePython::makeModel(modelDirectory(), u"llama-f32"_s));
        auto container = ModelContainer::load(modelDirectory(), {2, KernelChoice::best});
        QVERIFY2(container, qPrintable(container ? QString() : container.error().message));
        m_container = *container;
    }

    // The prompt a session gives the model is what python3-jinja2 renders
    // from the model's own template for the same conversation.
    void promptMatchesTheReferenceRenderer_data()
    {
        QTest::addColumn<QString>("instructions");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariant>("enableThinking"); // invalid: not passed
        QTest::newRow("thinking off") << instructions << u"<dictation>so it goes</dictation>"_s << QVariant(false);
        QTest::newRow("thinking on") << instructions << u"<dictation>so it goes</dictation>"_s << QVariant(true);
        QTest::newRow("no variable") << instructions << u"<dictation>so it goes</dictation>"_s << QVariant();
        QTest::newRow("no instructions, empty message") << QString() << QString() << QVariant(false);
        QTest::newRow("non-ASCII message") << instructions << u"naïve café \u2028 😀"_s << QVariant(false);
    }

    void promptMatchesTheReferenceRenderer()
    {
        QFETCH(QString, instructions);
        QFETCH(QString, message);
        QFETCH(QVariant, enableThinking);
        TemplateValue::Dict extra;
        QJsonObject variables{{u"add_generation_prompt"_s, true}};
        if (enableThinking.isValid()) {
            extra.emplace_back("enable_thinking", TemplateValue(enableThinking.toBool()));
            variables.insert(u"enable_thinking"_s, enableThinking.toBool());
        }
        ChatSession session(m_container, instructions, tinyHistory(), greedy(4), extra);

        QJsonArray messages;
        if (!instructions.isEmpty())
            messages.append(messageJson(u"system"_s, instructions));
        for (const ChatMessage &entry : tinyHistory())
            messages.append(messageJson(entry.role == ChatMessage::Role::user ? u"user"_s : u"assistant"_s, entry.text));
        messages.append(messageJson(u"user"_s, message));
        variables.insert(u"messages"_s, messages);
        const QString source = readJson(QDir(modelDirectory()).filePath(u"tokenizer_config.json"_s)).value(u"chat_template"_s).toString();
        const QString reference = ReferencePython::renderTemplate(source, variables);
        QVERIFY(!reference.isEmpty());

        const auto rendered = session.prompt(message);
        QVERIFY(rendered);
        QCOMPARE(QString::fromStdString(*rendered), reference);
    }

    // Replies started from the kept prefix are, token for token, those of a
    // run over the whole prompt; sessions whose prefixes differ take turns
    // with the one kept state without ever continuing the other's.
    void prefixCachedRepliesMatchUncachedRuns()
    {
        const TemplateValue::Dict extra{{"enable_thinking", TemplateValue(false)}};
        ChatSession tidy(m_container, instructions, tinyHistory(), greedy(16), extra);
        ChatSession terse(m_container, u"Answer in one word."_s, tinyHistory(), greedy(16), extra);
        const QStringList messages{u"<dictation>the harbour town wakes slowly</dictation>"_s,
                                   u"<dictation>what time is the ferry</dictation>"_s};
        for (int round = 0; round < 2; ++round) {
            for (ChatSession *session : {&tidy, &terse, &tidy}) {
                for (const QString &message : messages) {
                    const auto prompt = session->prompt(message);
                    QVERIFY(prompt);
                    const std::vector<int> tokens = m_container->tokenizer().encode(*prompt);
                    const auto uncached = Generator(m_container->model()).generate(tokens, session->parameters());
                    const auto cached = session->generate(message);
                    QVERIFY(uncached && cached);
                    QCOMPARE(cached->tokens, uncached->tokens);
                    QCOMPARE(cached->stopReason, uncached->stopReason);
                    const auto reply = session->respond(message);
                    QVERIFY(reply);
                    QCOMPARE(reply->toStdString(), m_container->tokenizer().decode(uncached->tokens));
                }
            }
        }
    }

    // The greedy reply is the continuation an independent float64 pass over
    // the stored weights computes for the rendered prompt's tokens.
    void greedyReplyMatchesTheReferenceContinuation()
    {
        constexpr int length = 10;
        ChatSession session(m_container, instructions, tinyHistory(), greedy(length),
                            {{"enable_thinking", TemplateValue(false)}});
        const QString message = u"<dictation>please review it before five</dictation>"_s;
        const auto prompt = session.prompt(message);
        QVERIFY(prompt);
        QJsonArray ids;
        for (const int id : m_container->tokenizer().encode(*prompt))
            ids.append(id);
        const QByteArray output = ReferencePython::run({ReferencePython::supportFile(u"make_model.py"_s), u"greedy"_s, modelDirectory(),
                                                        QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)),
                                                        QString::number(length)});
        const QJsonObject reference = QJsonDocument::fromJson(output).object();
        const QJsonArray expected = reference.value(u"tokens"_s).toArray();
        const QJsonArray margins = reference.value(u"margins"_s).toArray();
        QVERIFY(!expected.isEmpty());

        const auto generation = session.generate(message);
        QVERIFY(generation);
        // Compared up to the first step where the two best logits nearly tie
        // and float32 rounding may pick the other one.
        qsizetype compared = 0;
        while (compared < expected.size() && margins.at(compared).toDouble() > 1e-3) {
            QVERIFY(static_cast<std::size_t>(compared) < generation->tokens.size());
            QCOMPARE(generation->tokens[static_cast<std::size_t>(compared)], expected.at(compared).toInt());
            ++compared;
        }
        QVERIFY(compared >= 3);
    }

    // A turn ends at the tokenizer's end token and at the special token the
    // template closes an assistant message with, listed in the
    // configuration or not.
    void endOfTurnTokensComeFromTheTokenizerAndTheTemplate_data()
    {
        QTest::addColumn<QString>("eosToken");
        QTest::addColumn<QString>("chatTemplate"); // empty: the model's own
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ChatML, end token <|im_end|>") << u"<|im_end|>"_s << QString() << QStringList{u"<|im_end|>"_s};
        QTest::newRow("ChatML, end token <|endoftext|>")
            << u"<|endoftext|>"_s << QString() << QStringList{u"<|endoftext|>"_s, u"<|im_end|>"_s};
        QTest::newRow("turns end in plain text")
            << u"<|endoftext|>"_s
            << u"{% for m in messages %}{{ m.role }}: {{ m.content }}\n\n{% endfor %}{% if add_generation_prompt %}assistant: {% endif %}"_s
            << QStringList{u"<|endoftext|>"_s};
    }

    void endOfTurnTokensComeFromTheTokenizerAndTheTemplate()
    {
        QFETCH(QString, eosToken);
        QFETCH(QString, chatTemplate);
        QFETCH(QStringList, expected);
        QTemporaryDir scratch;
        const QString directory = copyOf(modelDirectory(), scratch);
        const QString configPath = QDir(directory).filePath(u"tokenizer_config.json"_s);
        QJsonObject config = readJson(configPath);
        config[u"eos_token"_s] = eosToken;
        if (!chatTemplate.isEmpty())
            config[u"chat_template"_s] = chatTemplate;
        writeJson(configPath, config);

        const auto container = ModelContainer::load(directory, {1, KernelChoice::best});
        QVERIFY(container);
        std::vector<int> ids;
        for (const QString &token : expected)
            ids.push_back(*(*container)->tokenizer().tokenId(token.toStdString()));
        QCOMPARE((*container)->endOfTurnTokens(), ids);
    }

    // A directory missing one part fails to load, naming that part.
    void loadNamesThePartThatFailed_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<ChatError::Kind>("kind");
        QTest::newRow("weights") << u"model.safetensors"_s << ChatError::Kind::model;
        QTest::newRow("tokenizer") << u"tokenizer.json"_s << ChatError::Kind::tokenizer;
        QTest::newRow("chat template") << u"chat_template"_s << ChatError::Kind::chatTemplate;
    }

    void loadNamesThePartThatFailed()
    {
        QFETCH(QString, removed);
        QFETCH(ChatError::Kind, kind);
        QTemporaryDir scratch;
        const QString directory = copyOf(modelDirectory(), scratch);
        if (removed == u"chat_template"_s) {
            const QString configPath = QDir(directory).filePath(u"tokenizer_config.json"_s);
            QJsonObject config = readJson(configPath);
            config.remove(u"chat_template"_s);
            writeJson(configPath, config);
        } else {
            QVERIFY(QFile::remove(QDir(directory).filePath(removed)));
        }
        const auto container = ModelContainer::load(directory, {1, KernelChoice::best});
        QVERIFY(!container);
        QCOMPARE(container.error().kind, kind);
        QVERIFY(!container.error().message.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ChatSessionTest)
#include "ChatSessionTest.moc"
