#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace Qt::StringLiterals;

namespace {

QString scriptedWorker()
{
    return QCoreApplication::applicationDirPath() + u"/ScriptedCleanupWorker"_s;
}

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A clean-up model of one file, "behaviour", that tells the scripted worker
// what to do; a model store that installs it from a package folder; and a
// runtime over both on a manual clock.
class WorkerRig
{
public:
    explicit WorkerRig(const QByteArray &behaviour, bool installed = true, QString program = scriptedWorker())
        : http(clock)
    {
        QDir().mkpath(folder.filePath(u"package"_s));
        QFile file(folder.filePath(u"package/behaviour"_s));
        file.open(QIODevice::WriteOnly);
        file.write(behaviour + '\n');
        file.close();
        const QByteArray written = behaviour + '\n';
        const QJsonArray manifest{QJsonObject{
            {u"role"_s, u"cleanup"_s},
            {u"repository"_s, u"tessaline/test-cleanup"_s},
            {u"revision"_s, u"main"_s},
            {u"files"_s,
             QJsonArray{QJsonObject{
                 {u"path"_s, u"behaviour"_s},
                 {u"remotePath"_s, u"behaviour"_s},
                 {u"bytes"_s, qint64(written.size())},
                 {u"sha256"_s, QString::fromLatin1(QCryptographicHash::hash(written, QCryptographicHash::Sha256).toHex())},
             }}},
        }};
        QFile manifestFile(folder.filePath(u"manifest.json"_s));
        manifestFile.open(QIODevice::WriteOnly);
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();

        LocalSpeechModels::Locations locations;
        locations.manifest = folder.filePath(u"manifest.json"_s);
        locations.root = folder.filePath(u"LocalModels"_s);
        locations.temporary = folder.path();
        locations.packageFolder = [package = folder.filePath(u"package"_s)](const QString &) { return package; };
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations, [](const QString &) { return std::nullopt; });
        if (installed)
            QVERIFY(QCoro::waitFor(store->ensure(u"cleanup"_s)));
        runtime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{clock, *store, std::move(program)});
    }

    [[nodiscard]] QString file(const QString &name) const { return folder.filePath(u"LocalModels/cleanup-main/"_s + name); }
    void create(const QString &name) const
    {
        QFile marker(file(name));
        marker.open(QIODevice::WriteOnly);
    }
    [[nodiscard]] int launches() const { return int(contents(file(u"launches"_s)).count('\n')); }

    // Waits for the run to be ready; false when its start failed.
    bool ready()
    {
        const auto prepared = QCoro::waitFor(runtime->prepare());
        if (!prepared)
            qWarning("the start failed: %s", qPrintable(prepared.error().message));
        return bool(prepared);
    }

    QTemporaryDir folder;
    ManualClock clock;
    HttpSession http;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), u"com.marrowfinches.tessaline"_s};
    std::unique_ptr<LocalSpeechModels> store;
    std::unique_ptr<LocalCleanupRuntime> runtime;
};

using Answer = std::expected<QString, LocalSpeechError>;

Answer cleaned(LocalCleanupRuntime &runtime, const QString &text)
{
    return QCoro::waitFor(runtime.clean(text));
}

LocalSpeechError failure(const QString &sentence)
{
    return LocalSpeechError::unavailable(sentence);
}

} // namespace

class LocalCleanupRuntimeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(QFileInfo(scriptedWorker()).isExecutable(), qPrintable(scriptedWorker())); }

    // Callers before the ready line share one start and one worker; their
    // requests are written only after it.
    void earlyCallersShareOneStart()
    {
        WorkerRig rig("hold");
        TaskProbe first(rig.runtime->clean(u"first"_s));
        TaskProbe second(rig.runtime->clean(u"second"_s));
        QTRY_COMPARE(rig.launches(), 1);
        QTest::qWait(50);
        QVERIFY(!first.isDone() && !second.isDone());
        rig.create(u"release"_s);
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(first.value(), Answer(u"first"_s));
        QCOMPARE(second.value(), Answer(u"second"_s));
        QCOMPARE(rig.launches(), 1);
        QVERIFY(!QFile::exists(rig.file(u"early-input"_s)));
    }

    // What the worker answers, and what the caller gets; a reply that
    // fails its request leaves the worker serving.
    void replies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cleanedText");
        QTest::addColumn<QString>("error");
        QTest::newRow("echo") << u"Hello there."_s << u"Hello there."_s << QString();
        QTest::newRow("reasoning before the answer") << u"<think>\nsome reasoning\n</think>\n\nHello, this is a test."_s
                                                     << u"Hello, this is a test."_s << QString();
        QTest::newRow("only the first closing tag") << u"A</think>B</think>C"_s << u"B</think>C"_s << QString();
        QTest::newRow("an opening tag alone") << u"  <think>unclosed reasoning\n"_s << u"<think>unclosed reasoning"_s
                                              << QString();
        QTest::newRow("only white space") << u" \n\t "_s << QString() << LocalCleanupRuntime::returnedNoText;
        QTest::newRow("nothing after the reasoning") << u"<think>x</think>\n"_s << QString()
                                                     << LocalCleanupRuntime::returnedNoText;
        QTest::newRow("ended by CR LF") << u"crlf"_s << u"crlf"_s << QString();
        QTest::newRow("ended by U+2028") << u"separator"_s << u"separator"_s << QString();
        QTest::newRow("text and error") << u"both"_s << u"kept"_s << QString();
        QTest::newRow("a ready line with the id") << u"ready-and-id"_s << u"second"_s << QString();
        QTest::newRow("a text that is a number") << u"number"_s << QString() << LocalCleanupRuntime::couldNotFinish;
        QTest::newRow("the worker's failure reply") << u"error-reply"_s << QString() << LocalCleanupRuntime::couldNotFinish;
        QTest::newRow("a line of 999,999 bytes") << u"huge:999999"_s
                                                 << QString(999999 - 2 - int(qstrlen("{\"id\":\"\",\"text\":\"")) - 36, u'a')
                                                 << QString();
        QTest::newRow("a line of 1,000,000 bytes") << u"huge:1000000"_s << u"after"_s << QString();
        QTest::newRow("a line of 3,000,000 bytes") << u"huge:3000000"_s << u"after"_s << QString();
    }
    void replies()
    {
        QFETCH(QString, text);
        QFETCH(QString, cleanedText);
        QFETCH(QString, error);
        WorkerRig rig("ready");
        QVERIFY(rig.ready());
        const qint64 worker = rig.runtime->workerProcessId();
        const Answer answer = cleaned(*rig.runtime, text);
        if (error.isNull())
            QCOMPARE(answer, Answer(cleanedText));
        else
            QCOMPARE(answer, Answer(std::unexpected(failure(error))));
        QCOMPARE(cleaned(*rig.runtime, u"still here"_s), Answer(u"still here"_s));
        QCOMPARE(rig.runtime->workerProcessId(), worker);
        QCOMPARE(rig.launches(), 1);
    }

    // A request unanswered for 60 s fails every waiting request and the
    // run, whose worker is then gone; the next request starts a new run.
    void aSilentRequestEndsTheRun()
    {
        WorkerRig rig("ready");
        QVERIFY(rig.ready());
        const qint64 worker = rig.runtime->workerProcessId();
        TaskProbe first(rig.runtime->clean(u"silent"_s));
        rig.clock.advance(30s);
        TaskProbe second(rig.runtime->clean(u"wrong-id"_s));
        rig.clock.advance(29s);
        QTest::qWait(50);
        QVERIFY(!first.isDone() && !second.isDone());
        rig.clock.advance(1s);
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(first.value(), Answer(std::unexpected(failure(LocalCleanupRuntime::tookTooLong))));
        QCOMPARE(second.value(), Answer(std::unexpected(failure(LocalCleanupRuntime::tookTooLong))));
        QVERIFY(!rig.runtime->isReady());
        QCOMPARE(rig.runtime->workerProcessId(), 0);
        QTRY_VERIFY(!processExists(worker));

        QCOMPARE(cleaned(*rig.runtime, u"again"_s), Answer(u"again"_s));
        QCOMPARE(rig.launches(), 2);
        QVERIFY(rig.runtime->workerProcessId() != worker);
    }

    // The start limit: 180 s from the launch to the ready line.
    void aWorkerStillLoadingIsStopped()
    {
        WorkerRig rig("hold");
        TaskProbe prepared(rig.runtime->prepare());
        QTRY_COMPARE(rig.launches(), 1);
        const qint64 worker = rig.runtime->workerProcessId();
        rig.clock.advance(179s);
        QTest::qWait(50);
        QVERIFY(!prepared.isDone());
        rig.clock.advance(1s);
        QTRY_VERIFY(prepared.isDone());
        QCOMPARE(prepared.value(), (std::expected<void, LocalSpeechError>(std::unexpected(failure(LocalCleanupRuntime::setupTimedOut)))));
        QTRY_VERIFY(!processExists(worker));
    }

    void aRunReadyShortlyBeforeTheLimitStays()
    {
        WorkerRig rig("hold");
        TaskProbe prepared(rig.runtime->prepare());
        QTRY_COMPARE(rig.launches(), 1);
        rig.clock.advance(170s);
        rig.create(u"release"_s);
        QTRY_VERIFY(prepared.isDone());
        QVERIFY(prepared.value());
        const qint64 worker = rig.runtime->workerProcessId();
        rig.clock.advance(10s);
        QTest::qWait(50);
        QVERIFY(rig.runtime->isReady());
        QCOMPARE(cleaned(*rig.runtime, u"served"_s), Answer(u"served"_s));
        QCOMPARE(rig.runtime->workerProcessId(), worker);
        QVERIFY(processExists(worker));
    }

    // The worker ending, or writing an error for no request, fails the run
    // and every request waiting on it.
    void theRunFails_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("the worker exits") << u"exit"_s << LocalCleanupRuntime::workerStopped;
        QTest::newRow("an error for no request") << u"unmatched-error"_s << LocalCleanupRuntime::couldNotLoad;
    }
    void theRunFails()
    {
        QFETCH(QString, last);
        QFETCH(QString, sentence);
        WorkerRig rig("ready");
        QVERIFY(rig.ready());
        const qint64 worker = rig.runtime->workerProcessId();
        TaskProbe first(rig.runtime->clean(u"silent"_s));
        TaskProbe second(rig.runtime->clean(last));
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(first.value(), Answer(std::unexpected(failure(sentence))));
        QCOMPARE(second.value(), Answer(std::unexpected(failure(sentence))));
        QTRY_VERIFY(!processExists(worker));
        QCOMPARE(cleaned(*rig.runtime, u"next"_s), Answer(u"next"_s));
        QCOMPARE(rig.launches(), 2);
    }

    // Starts that fail, and a run that ends right after its ready line:
    // the request then fails as the worker's end.
    void startsThatFail_data()
    {
        QTest::addColumn<QByteArray>("behaviour");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("a start failure line") << QByteArray("error") << LocalCleanupRuntime::couldNotLoad;
        QTest::newRow("an exit before the ready line") << QByteArray("exit") << LocalCleanupRuntime::workerStopped;
        QTest::newRow("an exit right after it") << QByteArray("ready-exit") << LocalCleanupRuntime::workerStopped;
    }
    void startsThatFail()
    {
        QFETCH(QByteArray, behaviour);
        QFETCH(QString, sentence);
        WorkerRig rig(behaviour);
        QCOMPARE(cleaned(*rig.runtime, u"text"_s), Answer(std::unexpected(failure(sentence))));
        QTRY_COMPARE(rig.runtime->workerProcessId(), 0);
        // Nothing is left that blocks the next attempt.
        QCOMPARE(cleaned(*rig.runtime, u"text"_s), Answer(std::unexpected(failure(sentence))));
        QCOMPARE(rig.launches(), 2);
    }

    // Lines an old run writes after the runtime gave it up reach nobody:
    // its ready line does not make the new run ready, its error line does
    // not end it.
    void anOldRunNeverTouchesANewOne()
    {
        WorkerRig rig("stubborn");
        rig.create(u"release-1"_s);
        QVERIFY(rig.ready());
        const qint64 old = rig.runtime->workerProcessId();
        TaskProbe abandoned(rig.runtime->clean(u"silent"_s));
        rig.clock.advance(LocalCleanupRuntime::requestLimit);
        QTRY_VERIFY(abandoned.isDone());
        QVERIFY(processExists(old)); // it ignores SIGTERM

        TaskProbe next(rig.runtime->clean(u"new run"_s));
        QTRY_COMPARE(rig.launches(), 2);
        const qint64 current = rig.runtime->workerProcessId();
        QVERIFY(current != old);
        rig.create(u"release-late"_s);
        QTRY_VERIFY(QFile::exists(rig.file(u"late"_s)));
        QTRY_VERIFY(!processExists(old));
        QTest::qWait(100);
        QVERIFY(!next.isDone());
        QVERIFY(!rig.runtime->isReady());

        rig.create(u"release-2"_s);
        QTRY_VERIFY(next.isDone());
        QCOMPARE(next.value(), Answer(u"new run"_s));
        QCOMPARE(rig.runtime->workerProcessId(), current);
    }

    // A worker that ignores SIGTERM is killed a little later.
    void aStubbornWorkerIsKilled()
    {
        WorkerRig rig("stubborn");
        rig.create(u"release-1"_s);
        QVERIFY(rig.ready());
        const qint64 worker = rig.runtime->workerProcessId();
        TaskProbe abandoned(rig.runtime->clean(u"silent"_s));
        rig.clock.advance(LocalCleanupRuntime::requestLimit);
        QTRY_VERIFY(abandoned.isDone());
        QTest::qWait(100);
        QVERIFY(processExists(worker));
        rig.clock.advance(LocalCleanupRuntime::killDelay);
        QTRY_VERIFY(!processExists(worker));
    }

    // The program is checked once the model directory came.
    void aMissingProgram_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("absent") << u"absent/BrackwelCleanup"_s;
        QTest::newRow("not executable") << u"manifest.json"_s;
        QTest::newRow("a folder") << u"package"_s;
    }
    void aMissingProgram()
    {
        QFETCH(QString, program);
        WorkerRig rig("ready", false);
        rig.runtime = std::make_unique<LocalCleanupRuntime>(
            LocalCleanupRuntime::Services{rig.clock, *rig.store, rig.folder.filePath(program)});
        QVERIFY(!rig.store->isInstalled(u"cleanup"_s));
        const auto prepared = QCoro::waitFor(rig.runtime->prepare());
        QCOMPARE(prepared, (std::expected<void, LocalSpeechError>(std::unexpected(failure(LocalCleanupRuntime::missingWorker)))));
        QVERIFY(rig.store->isInstalled(u"cleanup"_s));
        QCOMPARE(rig.launches(), 0);
    }

    // An executable file the system can't run: its error, and no run is
    // left behind.
    void aProgramThatCannotRun()
    {
        WorkerRig rig("ready", false);
        const QString program = rig.folder.filePath(u"garbage"_s);
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\x7f\x45\x4c\x46\x02garbage", 12));
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        rig.runtime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{rig.clock, *rig.store, program});
        for (int attempt = 0; attempt < 2; ++attempt) {
            const auto prepared = QCoro::waitFor(rig.runtime->prepare());
            QVERIFY(!prepared);
            QCOMPARE(prepared.error().kind, LocalSpeechError::Kind::process);
            QCOMPARE(rig.runtime->workerProcessId(), 0);
            QVERIFY(!rig.runtime->isReady());
        }
    }

    // A clean-up never waits for the models to download: while they are not
    // installed it fails at once with the store's status, and starts nothing.
    void aCleanUpNeverWaitsForTheModels()
    {
        WorkerRig rig("ready", false);
        const Answer answer = cleaned(*rig.runtime, u"text"_s);
        QCOMPARE(answer, Answer(std::unexpected(failure(LocalSpeechModels::preparingStatus))));
        QVERIFY(!rig.store->isInstalled(u"cleanup"_s));
        QCOMPARE(rig.launches(), 0);
        QVERIFY(!QDir(rig.file({})).exists());
        // Once installed (by the set-up's preparation), it cleans.
        QVERIFY(rig.ready());
        QCOMPARE(cleaned(*rig.runtime, u"text"_s), Answer(u"text"_s));
    }

    void aCancelledCallSendsNothing()
    {
        WorkerRig rig("ready");
        QVERIFY(rig.ready());
        const CancellationHandle cancellation = CancellationHandle::create();
        cancellation.cancel();
        const Answer answer = QCoro::waitFor(rig.runtime->clean(u"exit"_s, cancellation));
        QVERIFY(!answer);
        QCOMPARE(answer.error().kind, LocalSpeechError::Kind::cancelled);
        // Had "exit" been written, the worker would be gone.
        QCOMPARE(cleaned(*rig.runtime, u"alive"_s), Answer(u"alive"_s));
        QCOMPARE(rig.launches(), 1);
    }

    // Whoever still waits when the runtime goes hears that the worker
    // stopped, and the worker goes with it.
    void goingAwayEndsTheWorker()
    {
        WorkerRig rig("ready");
        QVERIFY(rig.ready());
        const qint64 worker = rig.runtime->workerProcessId();
        TaskProbe waiting(rig.runtime->clean(u"silent"_s));
        rig.runtime.reset();
        QVERIFY(waiting.isDone());
        QCOMPARE(waiting.value(), Answer(std::unexpected(failure(LocalCleanupRuntime::workerStopped))));
        QVERIFY(!processExists(worker));
    }

    void theWorkerGetsNoSecrets()
    {
        qputenv("GOOGLE_CLIENT_SECRET", "secret");
        qputenv("MIXPANEL_PROJECT_TOKEN", "token");
        const QProcessEnvironment environment = LocalCleanupRuntime::workerEnvironment();
        qunsetenv("GOOGLE_CLIENT_SECRET");
        qunsetenv("MIXPANEL_PROJECT_TOKEN");
        QVERIFY(!environment.contains(u"GOOGLE_CLIENT_SECRET"_s));
        QVERIFY(!environment.contains(u"MIXPANEL_PROJECT_TOKEN"_s));
        QCOMPARE(environment.value(u"HOME"_s), qEnvironmentVariable("HOME"));
        QCOMPARE(environment.value(u"PATH"_s), qEnvironmentVariable("PATH"));
    }
};

QTEST_GUILESS_MAIN(LocalCleanupRuntimeTest)
#include "LocalCleanupRuntimeTest.moc"
