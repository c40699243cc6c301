#include "BrackwelCleanup/CleanupWorker.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"

#include "../LanguageModel/Text/ReferencePython.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace Tessaline;
using namespace Tessaline::LanguageModel;
using namespace Qt::StringLiterals;

namespace {

constexpr int lineWait = 120000; // a guard against a hung worker, not a speed limit

QByteArray requestLine(const QString &id, const QString &text)
{
    return QJsonDocument(QJsonObject{{u"id"_s, id}, {u"text"_s, text}}).toJson(QJsonDocument::Compact) + '\n';
}

bool isAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The worker program as the application starts it.
class Worker
{
public:
    explicit Worker(const QStringList &arguments)
    {
        m_process.start(LocalCleanupRuntime::workerExecutable(), arguments);
    }
    ~Worker()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }

    // The next line of its output, with its line feed; empty when the
    // output ended first.
    QByteArray readLine()
    {
        while (!m_process.canReadLine()) {
            if (!m_process.waitForReadyRead(lineWait))
                return m_process.readAll();
        }
        return m_process.readLine();
    }

    // Ends its input and waits for it to exit; the output it wrote
    // meanwhile.
    QByteArray finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(lineWait);
        return m_process.readAllStandardOutput();
    }

    [[nodiscard]] bool exitedCleanly()
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0 && m_process.readAllStandardError().isEmpty();
    }

private:
    QProcess m_process;
};

// A copy of a model directory whose chat template refuses to render a
// conversation holding `refused` as a message.
bool copyRefusing(const QString &source, const QString &target, const QString &refused)
{
    if (!QDir().mkpath(target))
        return false;
    for (const QString &name : QDir(source).entryList(QDir::Files))
        if (!QFile::copy(QDir(source).filePath(name), QDir(target).filePath(name)))
            return false;
    QFile file(QDir(target).filePath(u"tokenizer_config.json"_s));
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    config[u"chat_template"_s] = u"{%- for m in messages if m.content == '"_s + refused + u"' %}{{ raise_exception('refused') }}{% endfor %}"_s
        + config.value(u"chat_template"_s).toString();
    file.resize(0);
    return file.write(QJsonDocument(config).toJson()) > 0;
}

} // namespace

class CleanupWorkerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_models;
    std::shared_ptr<ModelContainer> m_container;

    QString modelDirectory() const { return m_models.filePath(u"model"_s); }
    // Models whose template fails for the warm-up, or for one request.
    QString coldModelDirectory() const { return m_models.filePath(u"cold"_s); }
    QString pickyModelDirectory() const { return m_models.filePath(u"picky"_s); }

    // What the worker must answer for `text`: the same model, loaded here.
    QString expectedReply(const QString &text)
    {
        auto session = CleanupWorker::openSession(m_container, CleanupWorker::tokenBudget(text));
        const auto reply = session.respond(CleanupWorker::prompt(text));
        return reply ? *reply : u"(no reply)"_s;
    }

    // Reads one reply line: ASCII only, a JSON object with exactly `keys`.
    static std::optional<QJsonObject> readReply(Worker &worker, QStringList keys)
    {
        const QByteArray line = worker.readLine();
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        QStringList present = object.keys();
        present.sort();
        keys.sort();
        if (!line.endsWith('\n') || !isAscii(line) || present != keys) {
            qWarning("unexpected reply line: %s", line.constData());
            return std::nullopt;
        }
        return object;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_models.isValid());
        QVERIFY(ReferencePython::makeModel(modelDirectory(), u"llama-f32"_s));
        QVERIFY(copyRefusing(modelDirectory(), coldModelDirectory(), QString::fromUtf8(CleanupWorker::warmUpPrompt.data(), static_cast<qsizetype>(CleanupWorker::warmUpPrompt.size()))));
        QVERIFY(copyRefusing(modelDirectory(), pickyModelDirectory(), u"<dictation>unrenderable</dictation>"_s));
        // Loaded as the worker loads it, so that both compute alike.
        auto container = ModelContainer::load(modelDirectory());
        QVERIFY(container);
        m_container = *container;
        qunsetenv("TESSALINE_CLEANUP_WORKER");
    }

    // ---------------------------------------------------------------- texts

    void instructionsAreFifteenLinesOf853Bytes()
    {
        const std::string_view text = CleanupWorker::instructions;
        QCOMPARE(text.size(), std::size_t{853});
        QVERIFY(isAscii(QByteArray(text.data(), static_cast<qsizetype>(text.size()))));
        const QStringList lines = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).split(u'\n');
        QCOMPARE(lines.size(), 15);
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines[i].isEmpty(), i == 2 || i == 7 || i == 12);
        QCOMPARE(lines[11], u"Write an obvious shopping list as one bullet per line, starting with \"- \"."_s);
        QCOMPARE(lines[11].size(), 74);
    }

    void examplesAreFifteenExchanges()
    {
        const std::vector<ChatMessage> examples = CleanupWorker::examples();
        QCOMPARE(examples.size(), std::size_t{30});
        for (std::size_t i = 0; i < examples.size(); ++i) {
            const ChatMessage &message = examples[i];
            QCOMPARE(message.role, i % 2 == 0 ? ChatMessage::Role::user : ChatMessage::Role::assistant);
            QVERIFY(isAscii(message.text.toUtf8()));
            if (message.role == ChatMessage::Role::user)
                QVERIFY(message.text.startsWith(u"<dictation>"_s) && message.text.endsWith(u"</dictation>"_s));
        }
        QCOMPARE(examples[27].text, u"- Milk\n- Eggs\n- Cheese"_s);
        QCOMPARE(examples[29].text, u"- Apples\n- Bread\n- Rice"_s);
    }

    // The whole prompt of a request is what python3-jinja2 renders from the
    // model's template: the instructions as the system message, the 30
    // examples, the request between <dictation> tags, and the generation
    // prompt with thinking switched off.
    void requestPromptMatchesTheReferenceRenderer()
    {
        const QString text = u"so the page are loading very slow"_s;
        QJsonArray messages{QJsonObject{{u"role"_s, u"system"_s},
                                        {u"content"_s, QString::fromUtf8(CleanupWorker::instructions.data(),
                                                                         static_cast<qsizetype>(CleanupWorker::instructions.size()))}}};
        for (const ChatMessage &example : CleanupWorker::examples())
            messages.append(QJsonObject{{u"role"_s, example.role == ChatMessage::Role::user ? u"user"_s : u"assistant"_s},
                                        {u"content"_s, example.text}});
        messages.append(QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"<dictation>"_s + text + u"</dictation>"_s}});
        const QJsonObject variables{{u"messages"_s, messages}, {u"add_generation_prompt"_s, true}, {u"enable_thinking"_s, false}};
        QFile config(QDir(modelDirectory()).filePath(u"tokenizer_config.json"_s));
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QString source = QJsonDocument::fromJson(config.readAll()).object().value(u"chat_template"_s).toString();
        const QString reference = ReferencePython::renderTemplate(source, variables);
        QVERIFY(reference.endsWith(u"<think>\n\n</think>\n\n"_s));

        const auto session = CleanupWorker::openSession(m_container, CleanupWorker::tokenBudget(text));
        const auto rendered = session.prompt(CleanupWorker::prompt(text));
        QVERIFY(rendered);
        QCOMPARE(QString::fromStdString(*rendered), reference);
        QCOMPARE(session.parameters().maxNewTokens, 96);
    }

    // Characters are user-perceived ones: combining accents, emoji of
    // several code points and CR LF count once.
    void tokenBudget_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("budget");
        const auto letters = [](qsizetype n) { return QString(n, u'a'); };
        for (const auto &[n, budget] : std::initializer_list<std::pair<qsizetype, int>>{
                 {0, 96}, {63, 96}, {64, 96}, {65, 96}, {66, 97}, {100, 114}, {1000, 564}, {8063, 4095}, {8064, 4096}, {20000, 4096}})
            QTest::addRow("%lld letters", static_cast<long long>(n)) << letters(n) << budget;
        // The rainbow flag is four code points (six UTF-16 units).
        QTest::newRow("99 letters and a four-code-point emoji") << letters(99) + u"\U0001F3F3\uFE0F\u200D\U0001F308"_s << 114;
        QString accented;
        for (int i = 0; i < 66; ++i)
            accented += u"e\u0301"_s;
        QTest::newRow("66 letters with combining accents") << accented << 97;
        QTest::newRow("66 line ends of CR LF") << QString(u"\r\n"_s).repeated(66) << 97;
    }

    void tokenBudget()
    {
        QFETCH(QString, text);
        QFETCH(int, budget);
        QCOMPARE(CleanupWorker::tokenBudget(text), budget);
    }

    // ---------------------------------------------------------------- lines

    void replyEncoding_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("ready") << QString() << QString() << QString() << true << QByteArray(R"({"ready":true})");
        QTest::newRow("start failure") << QString() << QString() << u"A local model directory is required."_s << false
                                       << QByteArray(R"({"error":"A local model directory is required."})");
        QTest::newRow("failure reply") << u"0F8B-1"_s << QString() << u"Local cleanup couldn't finish."_s << false
                                       << QByteArray("{\"id\":\"0F8B-1\",\"error\":\"Local cleanup couldn't finish.\"}");
        QTest::newRow("empty text") << u"A"_s << u""_s << QString() << false << QByteArray(R"({"id":"A","text":""})");
        QTest::newRow("escapes and separators")
            << u"é/\u2028"_s << u"\"q\" \\ a\nb\tc\u0001 caf\u00e9 \u2028\u2029 \u0085 😀"_s << QString() << false
            << QByteArray("{\"id\":\"\\u00e9/\\u2028\",\"text\":\"\\\"q\\\" \\\\ a\\nb\\tc\\u0001 caf\\u00e9 "
                          "\\u2028\\u2029 \\u0085 \\ud83d\\ude00\"}");
    }

    void replyEncoding()
    {
        QFETCH(QString, id);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QFETCH(bool, ready);
        QFETCH(QByteArray, line);
        CleanupWorker::Reply reply;
        if (!id.isNull())
            reply.id = id;
        if (!text.isNull())
            reply.text = text;
        if (!error.isNull())
            reply.error = error;
        if (ready)
            reply.ready = true;
        const QByteArray encoded = reply.encoded();
        QCOMPARE(encoded, line);
        // And it reads back as what was written.
        const QJsonObject object = QJsonDocument::fromJson(encoded).object();
        QCOMPARE(object.value(u"id"_s).toString(), id);
        QCOMPARE(object.value(u"text"_s).toString(), text);
    }

    void requestDecoding_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("text");
        QTest::newRow("request") << QByteArray(R"({"id":"1","text":"hi"})") << true << u"1"_s << u"hi"_s;
        QTest::newRow("other order, more keys, escaped slash")
            << QByteArray(R"({"text":"a\/b \u00e9","more":{"x":[1]},"id":"2"})") << true << u"2"_s << u"a/b é"_s;
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("{\"id\":\"3\",\"text\":\"a\xff" "b\"}") << true << u"3"_s << u"a\uFFFDb"_s;
        QTest::newRow("empty text") << QByteArray(R"({"id":"4","text":""})") << true << u"4"_s << u""_s;
        QTest::newRow("empty line") << QByteArray() << false << QString() << QString();
        QTest::newRow("not JSON") << QByteArray("hello") << false << QString() << QString();
        QTest::newRow("trailing bytes") << QByteArray(R"({"id":"1","text":"hi"} x)") << false << QString() << QString();
        QTest::newRow("array") << QByteArray(R"([{"id":"1","text":"hi"}])") << false << QString() << QString();
        QTest::newRow("no text") << QByteArray(R"({"id":"1"})") << false << QString() << QString();
        QTest::newRow("number text") << QByteArray(R"({"id":"1","text":5})") << false << QString() << QString();
        QTest::newRow("null text") << QByteArray(R"({"id":"1","text":null})") << false << QString() << QString();
        QTest::newRow("number id") << QByteArray(R"({"id":1,"text":"hi"})") << false << QString() << QString();
        // Strictly JSON: control characters inside strings must be escaped,
        // only JSON's own escapes exist, and numbers have JSON's form.
        QTest::newRow("raw tab in a string") << QByteArray("{\"id\":\"5\",\"text\":\"a\tb\"}") << false << QString() << QString();
        QTest::newRow("raw CR in a string") << QByteArray("{\"id\":\"5\",\"text\":\"a\rb\"}") << false << QString() << QString();
        QTest::newRow("raw NUL in a string") << QByteArray("{\"id\":\"5\",\"text\":\"a\0b\"}", 23) << false << QString() << QString();
        QTest::newRow("raw 0x01 in an id") << QByteArray("{\"id\":\"\x01\",\"text\":\"a\"}") << false << QString() << QString();
        QTest::newRow("raw VT in a key") << QByteArray("{\"id\":\"5\",\"text\":\"a\",\"\v\":1}") << false << QString() << QString();
        QTest::newRow("\\x escape") << QByteArray(R"({"id":"5","text":"\x41"})") << false << QString() << QString();
        QTest::newRow("\\a escape") << QByteArray(R"({"id":"5","text":"\a"})") << false << QString() << QString();
        QTest::newRow("\\' escape") << QByteArray("{\"id\":\"5\",\"text\":\"it\\'s\"}") << false << QString() << QString();
        QTest::newRow("short \\u escape") << QByteArray(R"({"id":"5","text":"\u41"})") << false << QString() << QString();
        QTest::newRow("number without a leading digit") << QByteArray(R"({"id":"5","text":"a","n":.5})") << false << QString() << QString();
        QTest::newRow("number without fraction digits") << QByteArray(R"({"id":"5","text":"a","n":1.})") << false << QString() << QString();
        QTest::newRow("number with a leading zero") << QByteArray(R"({"id":"5","text":"a","n":[01]})") << false << QString() << QString();
        QTest::newRow("number with a plus sign") << QByteArray(R"({"id":"5","text":"a","n":+1})") << false << QString() << QString();
        QTest::newRow("exponent without digits") << QByteArray(R"({"id":"5","text":"a","n":1e})") << false << QString() << QString();
        QTest::newRow("every JSON form")
            << QByteArray("\t{ \"id\" :\"6\",\r \"text\":\"\\\" \\\\ \\/ \\b\\f\\n\\r\\t \\u00e9\\uD83D\\ude00\","
                          "\"n\":[-0, 0.5, -12.5e+3, 1E-2, 7e9, true, false, null, {}, []] } ")
            << true << u"6"_s << u"\" \\ / \b\f\n\r\t é😀"_s;
        // Each maximal invalid subpart is one U+FFFD.
        QTest::newRow("a truncated three-byte sequence")
            << QByteArray("{\"id\":\"7\",\"text\":\"\xE2\x82\"}") << true << u"7"_s << u"\uFFFD"_s;
        QTest::newRow("a truncated four-byte sequence")
            << QByteArray("{\"id\":\"7\",\"text\":\"\xF0\x9F\x98\"}") << true << u"7"_s << u"\uFFFD"_s;
        QTest::newRow("a truncated sequence before a letter")
            << QByteArray("{\"id\":\"7\",\"text\":\"\xE2\x82\x41\"}") << true << u"7"_s << u"\uFFFDA"_s;
        QTest::newRow("a lead byte its follower does not fit")
            << QByteArray("{\"id\":\"7\",\"text\":\"\xF0\x80\x80\"}") << true << u"7"_s << u"\uFFFD\uFFFD\uFFFD"_s;
    }

    void requestDecoding()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QString, id);
        QFETCH(QString, text);
        const auto request = CleanupWorker::Request::decode(line);
        QCOMPARE(request.has_value(), valid);
        if (request) {
            QCOMPARE(request->id, id);
            QCOMPARE(request->text, text);
        }
    }

    // ---------------------------------------------------------------- the program

    void findsTheWorkerBesideTheApplication()
    {
        // The test program sits in the build tree's tests/, as the
        // application sits in bin/: the worker is the build tree's own.
        const QString beside = LocalCleanupRuntime::workerExecutable();
        QCOMPARE(beside, QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../libexec/tessaline/BrackwelCleanup"_s));
        QVERIFY2(QFileInfo(beside).isExecutable(), qPrintable(beside));

        qputenv("TESSALINE_CLEANUP_WORKER", "elsewhere/BrackwelCleanup");
        const QString overridden = LocalCleanupRuntime::workerExecutable();
        qunsetenv("TESSALINE_CLEANUP_WORKER");
        QCOMPARE(overridden, QDir::current().absoluteFilePath(u"elsewhere/BrackwelCleanup"_s));
    }

    // A start that fails writes one line with the sentence and exits with
    // status 0, writing nothing to standard error.
    void refusesToStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("line");
        const QByteArray missing = R"({"error":"A local model directory is required."})" "\n";
        const QByteArray unloadable = "{\"error\":\"Couldn't load the local cleanup model.\"}" "\n";
        QTest::newRow("no argument") << QStringList{} << missing;
        QTest::newRow("two arguments") << QStringList{modelDirectory(), modelDirectory()} << missing;
        QTest::newRow("a folder without a model") << QStringList{m_models.path()} << unloadable;
        QTest::newRow("a folder that does not exist") << QStringList{m_models.filePath(u"absent"_s)} << unloadable;
        QTest::newRow("a model whose warm-up fails") << QStringList{coldModelDirectory()} << unloadable;
    }

    void refusesToStart()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, line);
        Worker worker(arguments);
        QVERIFY(worker.process().waitForFinished(lineWait));
        QCOMPARE(worker.process().readAllStandardOutput(), line);
        QVERIFY(worker.exitedCleanly());
    }

    // "ready" after the warm-up, then one reply per request in the order
    // written, each with its own id and exactly the text the model gives:
    // an empty text, and a text and id beyond ASCII, which travel escaped.
    void answersEachRequestInOrder()
    {
        Worker worker({modelDirectory()});
        QCOMPARE(worker.readLine(), QByteArray("{\"ready\":true}\n"));

        const QList<std::pair<QString, QString>> requests{
            {u"6F1C0D3E-2B8A-4A57-9C61-0D5E7B3A9F12"_s, u"so the thing is that the page are loading very slow"_s},
            {u"B0A4C2D9-7E15-4F3B-8A26-C9D1E0F4A357"_s, u""_s},
            {u"é-\u2028-😀"_s, u"naïve café — 日本語 😀 line\u2028separator\u2029end"_s},
        };
        QByteArray written;
        for (const auto &[id, text] : requests)
            written += requestLine(id, text);
        QCOMPARE(worker.process().write(written), written.size());

        for (const auto &[id, text] : requests) {
            const auto reply = readReply(worker, {u"id"_s, u"text"_s});
            QVERIFY(reply);
            QCOMPARE(reply->value(u"id"_s).toString(), id);
            QCOMPARE(reply->value(u"text"_s).toString(), expectedReply(text));
        }
        QCOMPARE(worker.finish(), QByteArray());
        QVERIFY(worker.exitedCleanly());
    }

    // Lines that are not requests get no reply and do not stop the worker.
    void skipsLinesThatAreNotRequests()
    {
        Worker worker({modelDirectory()});
        QCOMPARE(worker.readLine(), QByteArray("{\"ready\":true}\n"));
        worker.process().write("not json\n"
                               "\n"
                               "[\"id\",\"text\"]\n"
                               "{\"id\":\"skipped\",\"text\":5}\n"
                               "{\"id\":\"raw tab\",\"text\":\"a\tb\"}\n"
                               "{\"id\":\"raw CR\",\"text\":\"a\rb\"}\r\n"
                               "{\"id\":\"escape\",\"text\":\"\\x41\"}\n"
                               "{\"id\":\"number\",\"text\":\"a\",\"n\":.5}\n"
                               "{\"id\":\"a\",\"text\":\"send it to Odile actually Ivor\",\"extra\":true}\r\n"
                               "{\"id\":\"skipped\"}\n"
                               "{\"id\":\"b\",\"text\":\"caf\xff\"}\n"
                               "{\"id\":\"c\",\"text\":\"\xE2\x82\x41\"}\n");
        const auto first = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(first);
        QCOMPARE(first->value(u"id"_s).toString(), u"a"_s);
        QCOMPARE(first->value(u"text"_s).toString(), expectedReply(u"send it to Odile actually Ivor"_s));
        const auto second = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(second);
        QCOMPARE(second->value(u"id"_s).toString(), u"b"_s);
        QCOMPARE(second->value(u"text"_s).toString(), expectedReply(u"caf\uFFFD"_s));
        const auto third = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(third);
        QCOMPARE(third->value(u"id"_s).toString(), u"c"_s);
        QCOMPARE(third->value(u"text"_s).toString(), expectedReply(u"\uFFFDA"_s));
        QCOMPARE(worker.finish(), QByteArray());
        QVERIFY(worker.exitedCleanly());
    }

    // A request line is read up to the cap: one of exactly the cap is
    // answered, a longer one is dropped as it arrives (the worker never
    // holds it) and gets no reply, and the worker goes on.
    void requestLinesStopAtTheCap()
    {
        QCOMPARE(CleanupWorker::maximumRequestLine, std::size_t(16) << 20);
        const auto padded = [](const QString &id, qsizetype size) {
            QByteArray line = requestLine(id, u"hello this is a test"_s);
            line.chop(1);
            line.append(QByteArray(size - line.size(), ' '));
            return line;
        };
        const qsizetype cap = qsizetype(CleanupWorker::maximumRequestLine);
        Worker worker({modelDirectory()});
        QCOMPARE(worker.readLine(), QByteArray("{\"ready\":true}\n"));
        const auto highWater = [&worker] {
            QFile status(u"/proc/%1/status"_s.arg(worker.process().processId()));
            if (!status.open(QIODevice::ReadOnly))
                return qint64(-1);
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
            return qint64(-1);
        };
        worker.process().write(padded(u"at the cap"_s, cap) + "\r\n");
        const auto first = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(first);
        QCOMPARE(first->value(u"id"_s).toString(), u"at the cap"_s);
        QCOMPARE(first->value(u"text"_s).toString(), expectedReply(u"hello this is a test"_s));

        // Held at most up to the cap, as the line above was: the worker
        // grows no further for a line of 64 MiB.
        const qint64 before = highWater();
        QVERIFY(before > 0);
        worker.process().write(padded(u"one byte over"_s, cap + 1) + "\n");
        worker.process().write(QByteArray(64 << 20, 'a') + "\n");
        worker.process().write(requestLine(u"after"_s, u"hello this is a test"_s));
        const auto after = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(after);
        QCOMPARE(after->value(u"id"_s).toString(), u"after"_s);
        const qint64 grown = highWater() - before;
        QVERIFY2(grown < qint64(16) << 20, qPrintable(QString::number(grown)));
        QCOMPARE(worker.finish(), QByteArray());
        QVERIFY(worker.exitedCleanly());
    }

    // A request the model cannot answer gets the worker's own sentence (not
    // the stack's), and the worker goes on with the next one.
    void reportsAFailedRequestAndGoesOn()
    {
        Worker worker({pickyModelDirectory()});
        QCOMPARE(worker.readLine(), QByteArray("{\"ready\":true}\n"));
        worker.process().write(requestLine(u"refused"_s, u"unrenderable"_s) + requestLine(u"next"_s, u"hello this is a test"_s));
        QCOMPARE(worker.readLine(), QByteArray("{\"id\":\"refused\",\"error\":\"Local cleanup couldn't finish.\"}\n"));
        const auto next = readReply(worker, {u"id"_s, u"text"_s});
        QVERIFY(next);
        QCOMPARE(next->value(u"id"_s).toString(), u"next"_s);
        QCOMPARE(worker.finish(), QByteArray());
        QVERIFY(worker.exitedCleanly());
    }

    // Input that ends while the worker is still warming up or generating:
    // what it had read is answered (a last line without a line feed too),
    // then it exits.
    void answersWhatItReadBeforeInputEnded()
    {
        Worker worker({modelDirectory()});
        worker.process().write(requestLine(u"first"_s, u"what time is the meeting"_s)
                               + R"({"id":"last","text":"we discussed about the launch"})");
        worker.process().closeWriteChannel();
        const QByteArray output = worker.finish();
        QVERIFY(worker.exitedCleanly());
        const QList<QByteArray> lines = output.split('\n');
        QCOMPARE(lines.size(), 4); // three lines and nothing after the last line feed
        QCOMPARE(lines[0], QByteArray(R"({"ready":true})"));
        const QJsonObject first = QJsonDocument::fromJson(lines[1]).object();
        const QJsonObject last = QJsonDocument::fromJson(lines[2]).object();
        QCOMPARE(first.value(u"id"_s).toString(), u"first"_s);
        QCOMPARE(first.value(u"text"_s).toString(), expectedReply(u"what time is the meeting"_s));
        QCOMPARE(last.value(u"id"_s).toString(), u"last"_s);
        QCOMPARE(last.value(u"text"_s).toString(), expectedReply(u"we discussed about the launch"_s));
        QVERIFY(lines[3].isEmpty());
    }
};

QTEST_GUILESS_MAIN(CleanupWorkerTest)
#include "CleanupWorkerTest.moc"
