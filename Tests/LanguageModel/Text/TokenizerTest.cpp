#include "LanguageModel/Text/ChatTemplate.h"
#include "LanguageModel/Text/Tokenizer.h"

#include "ReferencePython.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

using namespace Tessaline::LanguageModel;
using namespace Qt::StringLiterals;

using ConfigEdit = std::function<void(QJsonObject &tokenizer, QJsonObject &config)>;
using FileEdit = std::function<QByteArray(QJsonObject tokenizer)>;
Q_DECLARE_METATYPE(ConfigEdit)
Q_DECLARE_METATYPE(FileEdit)

namespace {

using Ids = std::vector<int32_t>;

QJsonValue readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

void writeJson(const QString &path, const QJsonObject &object)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(object).toJson());
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

Ids toIds(const QJsonValue &value)
{
    Ids ids;
    for (const QJsonValue id : value.toArray())
        ids.push_back(int32_t(id.toInt()));
    return ids;
}

QString asText(const Ids &ids)
{
    QStringList parts;
    for (const int32_t id : ids)
        parts << QString::number(id);
    return parts.join(u' ');
}

// The texts every tokenizer style is checked on: words the merges know,
// contractions in any case, digit runs, runs of spaces, tabs and line breaks,
// accents (composed and decomposed), emoji sequences, CJK, unusual spaces,
// and chat markup with added tokens.
const std::vector<std::pair<const char *, std::string>> texts = {
    {"corpus words", "The harbour town wakes slowly in the winter."},
    {"contractions and digits", "I've lived here for 12 years; it's 2024, 1234567 people CAN'T tell WE'LL see."},
    {"space runs", "  leading and   inner and trailing spaces   "},
    {"line breaks and tabs", "line one\nline two\r\n\n\ttabbed\t\t x\n   \n\nend\n"},
    {"accents", "h\xC3\xA9llo w\xC3\xB6rld \xE2\x80\x93 na\xC3\xAFve caf\xC3\xA9"},
    {"decomposed accent", "cafe\xCC\x81 and re\xCC\x81sume\xCC\x81"},
    {"emoji", "emoji \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD and \xF0\x9F\x87\xB3\xF0\x9F\x87\xB4 flags!!"},
    {"cjk", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
    {"unusual spaces", "non\xC2\xA0" "breaking\xE2\x80\x83" "em space\xE3\x80\x80ideographic"},
    {"chat markup", "<|im_start|>user\nWhat time is the meeting?<|im_end|>\n<|im_start|>assistant\n<think>\n\n</think>\n\nAt 5 PM."},
    {"broken markup", "<|im_start<|im_end|>|> <think></think><|endoftext|"},
    {"punctuation", "\"Would you like to taste it first?\" -- (yes) [no] {maybe}... 4.20/2.50 = 1.68!"},
    {"repeated pairs", "Hellllo llll lllll, ssssee eeee\n\n\n\n    x"},
    {"empty", ""},
};

std::string longText()
{
    std::string text;
    for (int i = 0; i < 60; ++i)
        text += "On Tuesdays the market opens at 7:30, and the woman who sells honey asks: \"Would you like to taste it first?\" "
                "Everyone says yes, " + std::to_string(i * 37) + " times a day.\n";
    return text;
}

} // namespace

class TokenizerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    std::map<QString, QJsonObject> m_summaries;              // style → fixture summary
    std::map<QString, std::map<std::string, Ids>> m_expected; // style → text → reference ids

    QString styleFolder(const QString &style) const { return m_folder.filePath(style); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QJsonArray all;
        for (const auto &[name, text] : texts)
            all.append(QString::fromStdString(text));
        all.append(QString::fromStdString(longText()));
        const QStringList styles = {u"qwen2"_s, u"llama3"_s, u"gpt2"_s};
        for (const QString &style : styles) {
            const QByteArray summary = ReferencePython::run({ReferencePython::supportFile(u"tokenizer_fixture.py"_s),
                                                             u"write"_s, styleFolder(style), u"--split"_s, style,
                                                             u"--vocab-size"_s, u"640"_s});
            QVERIFY2(!summary.isEmpty(), "the fixture did not write a tokenizer");
            m_summaries[style] = QJsonDocument::fromJson(summary).object();
            const QByteArray encoded = ReferencePython::run({ReferencePython::supportFile(u"tokenizer_fixture.py"_s),
                                                             u"encode"_s, styleFolder(style),
                                                             QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact))});
            const QJsonArray lists = QJsonDocument::fromJson(encoded).array();
            QCOMPARE(lists.size(), all.size());
            for (qsizetype i = 0; i < all.size(); ++i)
                m_expected[style][all.at(i).toString().toStdString()] = toIds(lists.at(i));
        }
    }

    // Ids equal the independent encoder's, for the Qwen2-style split (single
    // digits, NFC, merges as pairs), the Llama-3-style split (digit runs of
    // three, merges as strings, ignore_merges) and the ByteLevel regex; the
    // ids decode back to the (normalised) text.
    void encodesLikeTheReference_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QByteArray>("text");
        for (const char *style : {"qwen2", "llama3", "gpt2"})
            for (const auto &[name, text] : texts)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(style), QLatin1String(name))))
                    << QString::fromLatin1(style) << QByteArray::fromStdString(text);
        QTest::newRow("qwen2: long text") << u"qwen2"_s << QByteArray::fromStdString(longText());
        QTest::newRow("llama3: long text") << u"llama3"_s << QByteArray::fromStdString(longText());
    }

    void encodesLikeTheReference()
    {
        QFETCH(QString, style);
        QFETCH(QByteArray, text);
        const auto tokenizer = Tokenizer::load(styleFolder(style));
        QVERIFY2(tokenizer, tokenizer ? "" : tokenizer.error().message.c_str());
        const Ids ids = tokenizer->encode(text.toStdString());
        QCOMPARE(asText(ids), asText(m_expected[style].at(text.toStdString())));
        // The same text again comes from the word cache and must not differ.
        QCOMPARE(asText(tokenizer->encode(text.toStdString())), asText(ids));

        QString expectedText = QString::fromUtf8(text);
        if (style == u"qwen2")
            expectedText = expectedText.normalized(QString::NormalizationForm_C);
        QCOMPARE(QString::fromStdString(tokenizer->decode(ids)), expectedText);
    }

    // Added tokens come out whole and only special ones are skipped on
    // request; the end token and the sizes are those the fixture reports.
    void addedTokensStayWhole()
    {
        const auto tokenizer = Tokenizer::load(styleFolder(u"qwen2"_s));
        QVERIFY(tokenizer);
        const QJsonObject summary = m_summaries[u"qwen2"_s];
        const QJsonObject specials = summary.value(u"special_tokens").toObject();
        const auto id = [&](const char *name) { return int32_t(specials.value(QLatin1String(name)).toInt()); };

        QCOMPARE(tokenizer->vocabularySize(), summary.value(u"vocab_size").toInt());
        QCOMPARE(tokenizer->eosTokenId(), std::optional<int32_t>(summary.value(u"eos_token_id").toInt()));
        QCOMPARE(tokenizer->eosToken(), std::string("<|im_end|>"));
        QVERIFY(!tokenizer->bosTokenId());
        QCOMPARE(tokenizer->tokenId("<think>"), std::optional<int32_t>(id("<think>")));
        QCOMPARE(tokenizer->token(id("<|im_start|>")), std::optional<std::string>("<|im_start|>"));
        QCOMPARE(tokenizer->tokenId("\xC4\xA0" "the").has_value(), true); // "Ġthe", a learned merge
        QVERIFY(tokenizer->isSpecial(id("<|im_end|>")));
        QVERIFY(!tokenizer->isSpecial(id("</think>")));

        const Ids ids = tokenizer->encode("<|im_start|>user\nhi<|im_end|><think>x</think>");
        QCOMPARE(ids.front(), id("<|im_start|>"));
        QVERIFY(std::find(ids.begin(), ids.end(), id("<|im_end|>")) != ids.end());
        QCOMPARE(tokenizer->decode(ids, true), std::string("user\nhi<think>x</think>"));
        QCOMPARE(tokenizer->decode(ids, false), std::string("<|im_start|>user\nhi<|im_end|><think>x</think>"));
        QVERIFY(!tokenizer->token(100000));
        const Ids withUnknown = {id("<think>"), -5, 100000};
        QCOMPARE(tokenizer->decode(withUnknown), std::string("<think>"));
    }

    // The prompt a chat session builds from the fixture folder (its own
    // template, thinking switched off) tokenizes like the reference, with
    // every turn marker a single special token.
    void chatPromptFromTheFixtureFolder()
    {
        const QString folder = styleFolder(u"qwen2"_s);
        const auto chat = ChatTemplate::fromTokenizerConfig(folder);
        QVERIFY2(chat, chat ? "" : chat.error().message.c_str());
        TemplateContext context;
        context.messages = TemplateValue::list({TemplateContext::message("system", "You are a copy editor for dictated speech."),
                                                TemplateContext::message("user", "<dictation>hello this is a test</dictation>"),
                                                TemplateContext::message("assistant", "Hello, this is a test."),
                                                TemplateContext::message("user", "<dictation>what time is the meeting</dictation>")});
        context.addGenerationPrompt = true;
        context.extra = {{"enable_thinking", false}};
        const auto prompt = chat->render(context);
        QVERIFY(prompt);
        QVERIFY(prompt->ends_with("<|im_start|>assistant\n<think>\n\n</think>\n\n"));

        const auto tokenizer = Tokenizer::load(folder);
        QVERIFY(tokenizer);
        const Ids ids = tokenizer->encode(*prompt);
        const QByteArray reference = ReferencePython::run({ReferencePython::supportFile(u"tokenizer_fixture.py"_s), u"encode"_s, folder,
                                                           QString::fromUtf8(QJsonDocument(QJsonArray{QString::fromStdString(*prompt)}).toJson(QJsonDocument::Compact))});
        QCOMPARE(asText(ids), asText(toIds(QJsonDocument::fromJson(reference).array().at(0))));
        const auto start = tokenizer->tokenId("<|im_start|>");
        QCOMPARE(std::count(ids.begin(), ids.end(), *start), 5);
        QCOMPARE(tokenizer->decode(ids), *prompt);
    }

    // Cut characters decode to U+FFFD exactly as a lossy UTF-8 reader does.
    void decodesPartialCharactersLikeTheReference_data()
    {
        QTest::addColumn<QJsonArray>("ids");
        QTest::newRow("half an emoji") << QJsonArray{240, 159};
        QTest::newRow("continuation bytes only") << QJsonArray{152, 128, 65};
        QTest::newRow("lead byte then ascii") << QJsonArray{226, 32, 226, 128};
        QTest::newRow("whole emoji") << QJsonArray{240, 159, 152, 128};
        QTest::newRow("surrogate and overlong forms") << QJsonArray{237, 160, 128, 192, 175, 245};
    }

    void decodesPartialCharactersLikeTheReference()
    {
        QFETCH(QJsonArray, ids);
        const auto tokenizer = Tokenizer::load(styleFolder(u"qwen2"_s));
        QVERIFY(tokenizer);
        const QByteArray reference = ReferencePython::run({ReferencePython::supportFile(u"tokenizer_fixture.py"_s), u"decode"_s,
                                                           styleFolder(u"qwen2"_s),
                                                           QString::fromUtf8(QJsonDocument(QJsonArray{ids}).toJson(QJsonDocument::Compact))});
        const QString expected = QJsonDocument::fromJson(reference).array().at(0).toString();
        QVERIFY(!reference.isEmpty());
        QCOMPARE(QString::fromStdString(tokenizer->decode(toIds(ids))), expected);
    }

    // Beginning and end tokens come from tokenizer_config.json (a string or a
    // {"content"} object, add_bos_token / add_eos_token) unless the
    // post-processor has a template of its own.
    void specialTokensAroundASequence_data()
    {
        using Edit = ConfigEdit;
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QString>("expectedBos");
        QTest::addColumn<QString>("before"); // the text of the tokens put around "hi"
        QTest::addColumn<QString>("after");

        QTest::newRow("bos as text, not added") << Edit([](QJsonObject &, QJsonObject &config) {
            config[u"bos_token"_s] = u"<|endoftext|>"_s;
        }) << u"<|endoftext|>"_s << QString() << QString();
        QTest::newRow("bos as object, added") << Edit([](QJsonObject &, QJsonObject &config) {
            config[u"bos_token"_s] = QJsonObject{{u"content"_s, u"<|endoftext|>"_s}, {u"special"_s, true}};
            config[u"add_bos_token"_s] = true;
        }) << u"<|endoftext|>"_s << u"<|endoftext|>"_s << QString();
        QTest::newRow("eos added") << Edit([](QJsonObject &, QJsonObject &config) {
            config[u"add_eos_token"_s] = true;
        }) << QString() << QString() << u"<|im_end|>"_s;
        QTest::newRow("template processing wins") << Edit([](QJsonObject &tokenizer, QJsonObject &config) {
            config[u"add_bos_token"_s] = true;
            config[u"bos_token"_s] = u"<|endoftext|>"_s;
            const QJsonObject start{{u"id"_s, u"<|im_start|>"_s}, {u"ids"_s, QJsonArray{tokenizer[u"added_tokens"_s].toArray().at(1).toObject().value(u"id")}}};
            const QJsonObject end{{u"id"_s, u"<|im_end|>"_s}, {u"ids"_s, QJsonArray{tokenizer[u"added_tokens"_s].toArray().at(2).toObject().value(u"id")}}};
            const QJsonObject processing{
                {u"type"_s, u"TemplateProcessing"_s},
                {u"single"_s, QJsonArray{QJsonObject{{u"SpecialToken"_s, QJsonObject{{u"id"_s, u"<|im_start|>"_s}, {u"type_id"_s, 0}}}},
                                          QJsonObject{{u"Sequence"_s, QJsonObject{{u"id"_s, u"A"_s}, {u"type_id"_s, 0}}}},
                                          QJsonObject{{u"SpecialToken"_s, QJsonObject{{u"id"_s, u"<|im_end|>"_s}, {u"type_id"_s, 0}}}}}},
                {u"special_tokens"_s, QJsonObject{{u"<|im_start|>"_s, start}, {u"<|im_end|>"_s, end}}}};
            tokenizer[u"post_processor"_s] = QJsonObject{{u"type"_s, u"Sequence"_s},
                                                         {u"processors"_s, QJsonArray{QJsonObject{{u"type"_s, u"ByteLevel"_s}}, processing}}};
        }) << u"<|endoftext|>"_s << u"<|im_start|>"_s << u"<|im_end|>"_s;
    }

    void specialTokensAroundASequence()
    {
        using Edit = ConfigEdit;
        QFETCH(Edit, edit);
        QFETCH(QString, expectedBos);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QTemporaryDir folder;
        QJsonObject tokenizerJson = readJson(styleFolder(u"qwen2"_s) + u"/tokenizer.json"_s).toObject();
        QJsonObject config = readJson(styleFolder(u"qwen2"_s) + u"/tokenizer_config.json"_s).toObject();
        edit(tokenizerJson, config);
        writeJson(folder.filePath(u"tokenizer.json"_s), tokenizerJson);
        writeJson(folder.filePath(u"tokenizer_config.json"_s), config);

        const auto tokenizer = Tokenizer::load(folder.path());
        QVERIFY2(tokenizer, tokenizer ? "" : tokenizer.error().message.c_str());
        QCOMPARE(QString::fromStdString(tokenizer->bosToken()), expectedBos);
        const Ids plain = tokenizer->encode("hi");
        const Ids withSpecial = tokenizer->encode("hi", true);
        const QString text = QString::fromStdString(tokenizer->decode(withSpecial));
        const QString body = QString::fromStdString(tokenizer->decode(plain));
        QCOMPARE(body, u"hi"_s);
        QCOMPARE(text, before + body + after);
    }

    // Split behaviours and ByteLevel options, checked by what they do to the
    // words: a removed separator leaves the words as if encoded apart, a
    // prefix space makes a word encode as it does after a space.
    void preTokenizerVariants_data()
    {
        QTest::addColumn<QJsonValue>("preTokenizer");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArrayList>("sameAsParts"); // encoded with the fixture's own pipeline

        const QJsonObject byteLevel{{u"type"_s, u"ByteLevel"_s}, {u"add_prefix_space"_s, false}, {u"use_regex"_s, false}};
        const auto split = [&](const QJsonObject &pattern, const char *behavior, bool invert) {
            return QJsonValue(QJsonObject{{u"type"_s, u"Sequence"_s},
                                          {u"pretokenizers"_s, QJsonArray{QJsonObject{{u"type"_s, u"Split"_s}, {u"pattern"_s, pattern},
                                                                                     {u"behavior"_s, QLatin1String(behavior)}, {u"invert"_s, invert}},
                                                                         byteLevel}}});
        };
        QTest::newRow("removed string separator")
            << split({{u"String"_s, u", "_s}}, "Removed", false) << QByteArray("harbour, town, winter")
            << QByteArrayList{"harbour", "town", "winter"};
        QTest::newRow("removed regex with invert keeps the separators")
            << split({{u"Regex"_s, u"\\p{L}+"_s}}, "Removed", true) << QByteArray("harbour, town!")
            << QByteArrayList{"harbour", "town"};
        QTest::newRow("isolated regex")
            << split({{u"Regex"_s, u"\\s+"_s}}, "Isolated", false) << QByteArray("the  town")
            << QByteArrayList{"the", "  ", "town"};
        QTest::newRow("prefix space")
            << QJsonValue(QJsonObject{{u"type"_s, u"ByteLevel"_s}, {u"add_prefix_space"_s, true}, {u"use_regex"_s, true}})
            << QByteArray("town") << QByteArrayList{" town"};
    }

    void preTokenizerVariants()
    {
        QFETCH(QJsonValue, preTokenizer);
        QFETCH(QByteArray, text);
        QFETCH(QByteArrayList, sameAsParts);
        QTemporaryDir folder;
        QJsonObject tokenizerJson = readJson(styleFolder(u"gpt2"_s) + u"/tokenizer.json"_s).toObject();
        tokenizerJson[u"pre_tokenizer"_s] = preTokenizer;
        writeJson(folder.filePath(u"tokenizer.json"_s), tokenizerJson);
        const auto variant = Tokenizer::load(folder.path());
        const auto reference = Tokenizer::load(styleFolder(u"gpt2"_s));
        QVERIFY2(variant, variant ? "" : variant.error().message.c_str());
        QVERIFY(reference);
        Ids expected;
        for (const QByteArray &part : sameAsParts) {
            const Ids ids = reference->encode(part.toStdString());
            expected.insert(expected.end(), ids.begin(), ids.end());
        }
        QCOMPARE(asText(variant->encode(text.toStdString())), asText(expected));
    }

    // Broken or foreign files are reported with a sentence, never a crash.
    void malformedFilesAreErrors_data()
    {
        using Edit = FileEdit;
        QTest::addColumn<Edit>("edit"); // gives the new tokenizer.json; empty removes it
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("kind");

        const auto json = [](const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
        const auto model = [](QJsonObject t, const char *key, const QJsonValue &value) {
            QJsonObject m = t[u"model"_s].toObject();
            m[QLatin1String(key)] = value;
            t[u"model"_s] = m;
            return t;
        };
        const QByteArray noConfig;
        const int missing = int(TokenizerError::Kind::missingFile), unreadable = int(TokenizerError::Kind::unreadable),
                  malformed = int(TokenizerError::Kind::malformed), unsupported = int(TokenizerError::Kind::unsupported);

        QTest::newRow("no tokenizer.json") << Edit([](QJsonObject) { return QByteArray(); }) << noConfig << missing;
        QTest::newRow("truncated") << Edit([&](QJsonObject t) { const QByteArray b = json(t); return b.left(b.size() / 2); })
                                   << noConfig << unreadable;
        QTest::newRow("not an object") << Edit([](QJsonObject) { return QByteArray("[1, 2, 3]"); }) << noConfig << malformed;
        QTest::newRow("no model") << Edit([&](QJsonObject t) { t.remove(u"model"_s); return json(t); }) << noConfig << malformed;
        QTest::newRow("word piece model") << Edit([&](QJsonObject t) { return json(model(t, "type", u"WordPiece"_s)); })
                                          << noConfig << unsupported;
        QTest::newRow("vocab is a list") << Edit([&](QJsonObject t) { return json(model(t, "vocab", QJsonArray{u"a"_s})); })
                                         << noConfig << malformed;
        QTest::newRow("vocab id is text") << Edit([&](QJsonObject t) { return json(model(t, "vocab", QJsonObject{{u"a"_s, u"1"_s}})); })
                                          << noConfig << malformed;
        QTest::newRow("vocab id far out of range")
            << Edit([&](QJsonObject t) { return json(model(t, "vocab", QJsonObject{{u"a"_s, 1e12}})); }) << noConfig << malformed;
        QTest::newRow("merge of unknown tokens")
            << Edit([&](QJsonObject t) { return json(model(t, "merges", QJsonArray{QJsonArray{u"zz"_s, u"qq"_s}})); }) << noConfig
            << malformed;
        QTest::newRow("merge without space") << Edit([&](QJsonObject t) { return json(model(t, "merges", QJsonArray{u"ab"_s})); })
                                             << noConfig << malformed;
        QTest::newRow("merge of three") << Edit([&](QJsonObject t) {
            return json(model(t, "merges", QJsonArray{QJsonArray{u"a"_s, u"b"_s, u"c"_s}}));
        }) << noConfig << malformed;
        QTest::newRow("bad split pattern") << Edit([&](QJsonObject t) {
            t[u"pre_tokenizer"_s] = QJsonObject{{u"type"_s, u"Split"_s}, {u"pattern"_s, QJsonObject{{u"Regex"_s, u"(\\p{L"_s}}},
                                                 {u"behavior"_s, u"Isolated"_s}};
            return json(t);
        }) << noConfig << malformed;
        QTest::newRow("metaspace pre-tokenizer") << Edit([&](QJsonObject t) {
            t[u"pre_tokenizer"_s] = QJsonObject{{u"type"_s, u"Metaspace"_s}};
            return json(t);
        }) << noConfig << unsupported;
        QTest::newRow("added token without text") << Edit([&](QJsonObject t) {
            t[u"added_tokens"_s] = QJsonArray{QJsonObject{{u"id"_s, 3}}};
            return json(t);
        }) << noConfig << malformed;
        QTest::newRow("broken config") << Edit([&](QJsonObject t) { return json(t); }) << QByteArray("{\"bos_token\": ") << unreadable;
    }

    void malformedFilesAreErrors()
    {
        using Edit = FileEdit;
        QFETCH(Edit, edit);
        QFETCH(QByteArray, config);
        QFETCH(int, kind);
        QTemporaryDir folder;
        const QByteArray tokenizerJson = edit(readJson(styleFolder(u"llama3"_s) + u"/tokenizer.json"_s).toObject());
        if (!tokenizerJson.isEmpty())
            writeText(folder.filePath(u"tokenizer.json"_s), tokenizerJson);
        if (!config.isEmpty())
            writeText(folder.filePath(u"tokenizer_config.json"_s), config);
        const auto tokenizer = Tokenizer::load(folder.path());
        QVERIFY(!tokenizer);
        QCOMPARE(int(tokenizer.error().kind), kind);
        QVERIFY(tokenizer.error().message.size() > 10);
        QVERIFY(tokenizer.error().message.ends_with('.'));
    }
};

QTEST_GUILESS_MAIN(TokenizerTest)
#include "TokenizerTest.moc"
