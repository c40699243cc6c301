#include "Tessaline/Features/Notes/ScriptRunner.h"

#include "LogCapture.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = AppleNotesFailure::Kind;
using Result = std::expected<QString, AppleNotesFailure>;

Q_DECLARE_METATYPE(AppleNotesFailure::Kind)

namespace {

QProcessEnvironment shellEnvironment()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    return environment;
}

// A /bin/sh child running `script`, with `arguments` as $1, $2, ….
ScriptRunner::Invocation shell(const QString &script, const QStringList &arguments = {}, Duration limit = 20s,
                               const QByteArray &input = {})
{
    return {QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"), script, QStringLiteral("sh")} + arguments,
            input, limit, shellEnvironment()};
}

struct Fixture
{
    ManualClock clock;
    QTemporaryDir scratch;

    Result run(ScriptRunner::Invocation invocation)
    {
        TaskProbe<Result> probe(ScriptRunner::run(clock, std::move(invocation)));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 20000))
            qFatal("the child did not end");
        return probe.value();
    }

    // The process id a child wrote to its pid file, once it has.
    pid_t childPid(const QString &file) const
    {
        QFile pid(scratch.filePath(file));
        if (!QTest::qWaitFor([&] { return pid.exists() && pid.size() > 0; }, 10000))
            return 0;
        if (!pid.open(QIODevice::ReadOnly))
            return 0;
        return pid_t(pid.readAll().trimmed().toInt());
    }
};

bool isRunning(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) == 0;
}

const AppleNotesFailure tookTooLong{Kind::timedOut, QStringLiteral("Local Notes took too long to answer. Try a narrower search.")};

} // namespace

class ScriptRunnerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failuresMapThroughTheTable_data()
    {
        QTest::addColumn<QString>("standardError");
        QTest::addColumn<int>("status");
        QTest::addColumn<AppleNotesFailure::Kind>("kind");
        QTest::addColumn<QString>("message");

        const QString notAllowed = QStringLiteral("Tessaline isn't allowed to use Local Notes. Turn it on in "
                                                  "Tessaline's Settings → Connections → Local Notes.");
        const QString notFound = QStringLiteral("That note or folder isn't in Local Notes.");
        const QString missing = QStringLiteral("Local Notes couldn't be opened on this computer.");
        QTest::newRow("automation refused") << "execution error: Not allowed to send Apple events. (-1743)" << 1
                                            << Kind::notAllowed << notAllowed;
        QTest::newRow("not authorized in capitals") << "NOT AUTHORIZED" << 1 << Kind::notAllowed << notAllowed;
        QTest::newRow("not found before locked") << "error -1728 and 9001" << 1 << Kind::notFound << notFound;
        QTest::newRow("typographic apostrophe") << "Can’t get note id \"x\"." << 1 << Kind::notFound << notFound;
        QTest::newRow("plain apostrophe") << "can't get NOTE 3" << 1 << Kind::notFound << notFound;
        QTest::newRow("the notes program's missing note") << "tessaline-notes: Can't get note. (-1728)" << 1
                                                           << Kind::notFound << notFound;
        QTest::newRow("locked") << "That note is locked. (9001)" << 1 << Kind::other
                                << "That note is locked, so it can't be changed.";
        QTest::newRow("store unusable") << "tessaline-notes: The notebook folder can't be used. (-600)" << 1
                                        << Kind::notesMissing << missing;
        QTest::newRow("application not found") << "LSOpen failed (-10814)" << 1 << Kind::notesMissing << missing;
        QTest::newRow("empty error") << "" << 1 << Kind::other << "Local Notes didn't respond as expected (status 1).";
        QTest::newRow("blank lines only") << "\n\n" << 3 << Kind::other
                                          << "Local Notes didn't respond as expected (status 3).";
        QTest::newRow("the last line only") << "first line\nthe last one\n\n" << 2 << Kind::other
                                            << "Local Notes didn't respond as expected (the last one).";
        const QString longLine = QString(300, QLatin1Char('x'));
        QTest::newRow("a long last line is cut") << "early\n" + longLine << 1 << Kind::other
                                                 << "Local Notes didn't respond as expected (" + longLine.left(160) + ").";
    }

    void failuresMapThroughTheTable()
    {
        QFETCH(QString, standardError);
        QFETCH(int, status);
        QFETCH(AppleNotesFailure::Kind, kind);
        QFETCH(QString, message);
        Fixture f;
        const Result result = f.run(shell(QStringLiteral("printf '%s' \"$1\" >&2; exit \"$2\""),
                                          {standardError, QString::number(status)}));
        QCOMPARE(result, std::unexpected(AppleNotesFailure{kind, message}));
        QCOMPARE(ScriptRunner::failure(standardError, status), (AppleNotesFailure{kind, message}));
    }

    void outputIsReadAsUtf8WithoutOneLineFeed_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("two line feeds keep one") << "printf 'a\\n\\n'" << QByteArray() << "a\n";
        QTest::newRow("nothing at all") << "true" << QByteArray() << "";
        QTest::newRow("invalid UTF-8") << "printf 'a\\377b\\n'" << QByteArray() << "a\uFFFDb";
        QTest::newRow("arguments as they are") << "printf '%s|%s' \"$1\" \"$2\"" << QByteArray()
                                               << "it's \"quoted\" $HOME|ü ✓";
        QTest::newRow("input on standard input") << "cat" << QByteArray("é\n") << "é";
    }

    void outputIsReadAsUtf8WithoutOneLineFeed()
    {
        QFETCH(QString, script);
        QFETCH(QByteArray, input);
        QFETCH(QString, output);
        Fixture f;
        QCOMPARE(f.run(shell(script, {QStringLiteral("it's \"quoted\" $HOME"), QStringLiteral("ü ✓")}, 20s, input)),
                 Result(output));
    }

    void outputLargerThanAPipeBufferArrives()
    {
        Fixture f;
        // A megabyte on each output: a child whose pipes were not drained
        // would block until its time limit.
        const Result result =
            f.run(shell(QStringLiteral("head -c 1048576 /dev/zero | tr '\\0' 'n'; head -c 1048576 /dev/zero >&2")));
        QVERIFY(result);
        QCOMPARE(result->size(), 1048576);
        QVERIFY(result->startsWith(QStringLiteral("nnnn")));
    }

    // An answer past the limit ends the child at once, and nothing of it is
    // read; the child does not get to run to its time limit.
    void anAnswerPastTheLimitIsNotRead()
    {
        Fixture f;
        const QString script = QStringLiteral("echo $$ > \"$1\"; head -c %1 /dev/zero; exec sleep 30")
                                   .arg(ScriptRunner::outputLimit + 1);
        TaskProbe<Result> probe(ScriptRunner::run(f.clock, shell(script, {f.scratch.filePath("pid")})));
        const pid_t child = f.childPid(QStringLiteral("pid"));
        QVERIFY(child > 0);
        QVERIFY(QTest::qWaitFor([&] { return probe.isDone(); }, 20000));
        QCOMPARE(probe.value(),
                 std::unexpected(AppleNotesFailure{
                     Kind::other, QStringLiteral("Local Notes answered with more than 64 MB, which is too much to read.")}));
        QTRY_VERIFY(!isRunning(child));
    }

    // A child that did its work and says something on standard error (the
    // notes program naming a note it passed over): a log line each.
    void whatASucceedingChildReportsIsLogged()
    {
        Fixture f;
        LogCapture log;
        QCOMPARE(f.run(shell(QStringLiteral("echo 'tessaline-notes: a note is skipped: x' >&2; echo found; echo >&2;"
                                            " echo second >&2"))),
                 Result(QStringLiteral("found")));
        QStringList lines;
        for (const LogCapture::Line &line : log.linesIn(QStringLiteral("com.marrowfinches.tessaline.ScriptRunner")))
            lines << line.message;
        QCOMPARE(lines, (QStringList{"a child reported: tessaline-notes: a note is skipped: x", "a child reported: second"}));
    }

    void aDeathBySignalIsATimeOut()
    {
        Fixture f;
        QCOMPARE(f.run(shell(QStringLiteral("kill -KILL $$"))), std::unexpected(tookTooLong));
        QCOMPARE(f.run(shell(QStringLiteral("kill -TERM $$"))), std::unexpected(tookTooLong));
    }

    void theLimitCountsWholeSeconds()
    {
        Fixture f;
        TaskProbe<Result> probe(ScriptRunner::run(
            f.clock, shell(QStringLiteral("echo $$ > \"$1\"; exec sleep 30"), {f.scratch.filePath("pid")}, seconds(2.9))));
        const pid_t child = f.childPid(QStringLiteral("pid"));
        QVERIFY(isRunning(child));
        f.clock.advance(seconds(1.9));
        QVERIFY(isRunning(child));
        QVERIFY(!probe.isDone());
        // 2.9 s is 2 s: the child is asked to end now.
        f.clock.advance(seconds(0.1));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), std::unexpected(tookTooLong));
    }

    void aChildIgnoringTheRequestToEndIsKilled()
    {
        Fixture f;
        TaskProbe<Result> probe(ScriptRunner::run(
            f.clock, shell(QStringLiteral("trap '' TERM; echo $$ > \"$1\"; while :; do sleep 0.05; done"),
                           {f.scratch.filePath("pid")}, 1s)));
        const pid_t child = f.childPid(QStringLiteral("pid"));
        f.clock.advance(1s);
        QVERIFY(isRunning(child));
        QVERIFY(!probe.isDone());
        f.clock.advance(ScriptRunner::killDelay);
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value(), std::unexpected(tookTooLong));
        QVERIFY(!isRunning(child));
    }

    void aProgramThatDoesNotStartFails()
    {
        Fixture f;
        const Result result = f.run({f.scratch.filePath("tessaline-notes"), {}, {}, 20s, shellEnvironment()});
        QVERIFY(!result);
        QCOMPARE(result.error().kind, Kind::other);
        QVERIFY2(result.error().message.startsWith(QStringLiteral("Couldn't start tessaline-notes: ")),
                 qPrintable(result.error().message));
    }

    void theChildGetsOnlyTheEnvironmentGiven()
    {
        Fixture f;
        qputenv("TESSALINE_TEST_SECRET", "hunter2");
        QCOMPARE(f.run(shell(QStringLiteral("printf '%s' \"${TESSALINE_TEST_SECRET-unset}\""))),
                 Result(QStringLiteral("unset")));
    }
};

QTEST_GUILESS_MAIN(ScriptRunnerTest)
#include "ScriptRunnerTest.moc"
