#include "ManualClock.h"
#include "ModelHub.h"
#include "SpeechRig.h"

#include "../../../LanguageModel/Text/ReferencePython.h"

#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/TdtRuntime.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace Qt::StringLiterals;

namespace {

const QString repository = u"tessaline/cleanup-test"_s;

// What a set-up is made over: the recognisers from a speech rig's scripts,
// their models from a package folder, the clean-up model from the loopback
// hub (or nowhere), and the real worker program (or a missing one).
struct SetupRig
{
    struct Options
    {
        bool cleanupListed = true;
        bool hub = true;
        bool dictationListed = true;
        bool accurateFails = false;
        QString program = LocalCleanupRuntime::workerExecutable();
    };

    SetupRig(ManualClock &clock, ModelHub &hub, Options options) : rig(clock), http(clock)
    {
        QDir().mkpath(folder.filePath(u"package"_s));
        QFile model(folder.filePath(u"package/model.bin"_s));
        model.open(QIODevice::WriteOnly);
        model.write("weights");
        model.close();
        QJsonArray manifest;
        for (const QString &role : {u"listener"_s, u"dictation"_s}) {
            if (role == u"dictation"_s && !options.dictationListed)
                continue;
            manifest.append(QJsonObject{
                {u"role"_s, role},
                {u"repository"_s, u"tessaline/test"_s},
                {u"revision"_s, u"main"_s},
                {u"files"_s, QJsonArray{QJsonObject{{u"path"_s, u"model.bin"_s}, {u"remotePath"_s, u"model.bin"_s}, {u"bytes"_s, 7}}}},
            });
        }
        if (options.cleanupListed)
            manifest.append(ModelHub::cleanupEntry(repository));
        QFile manifestFile(folder.filePath(u"manifest.json"_s));
        manifestFile.open(QIODevice::WriteOnly);
        manifestFile.write(QJsonDocument(manifest).toJson());
        manifestFile.close();

        LocalSpeechModels::Locations locations;
        locations.manifest = folder.filePath(u"manifest.json"_s);
        locations.root = folder.filePath(u"LocalModels"_s);
        locations.temporary = folder.path();
        locations.packageFolder = [package = folder.filePath(u"package"_s)](const QString &role) {
            return role == u"cleanup"_s ? QString() : package;
        };
        if (options.hub)
            locations.hub = QUrl(hub.baseURL());
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations, [](const QString &) { return std::nullopt; });

        const SpeechPlatform platform = rig.platform();
        TdtRuntime::Loader accurateLoader = platform.accurateLoader;
        if (options.accurateFails)
            accurateLoader = [](const QString &) -> std::expected<std::unique_ptr<Platform::SpeechDecoder>, Platform::SpeechDecoderError> {
                return std::unexpected(Platform::SpeechDecoderError{u"The recogniser's files are damaged."_s});
            };
        accurate = std::make_unique<TdtRuntime>(*store, accurateLoader);
        streaming = std::make_unique<ParakeetRuntime>(*store, *accurate, platform.locale, platform.streamingLoader);
        cleanup = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{clock, *store, options.program});
        setup = std::make_unique<LocalDictationSetup>(
            LocalDictationSetup::Services{clock, *streaming, *accurate, *cleanup, *store});
    }

    SpeechRig rig;
    QTemporaryDir folder;
    HttpSession http;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), u"com.marrowfinches.tessaline"_s};
    std::unique_ptr<LocalSpeechModels> store;
    std::unique_ptr<TdtRuntime> accurate;
    std::unique_ptr<ParakeetRuntime> streaming;
    std::unique_ptr<LocalCleanupRuntime> cleanup;
    std::unique_ptr<LocalDictationSetup> setup;
};

// The set-up has ended (ready or failed).
bool settled(const LocalDictationSetup &setup)
{
    return !setup.isPreparing();
}

} // namespace

class LocalDictationSetupTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_models;
    ManualClock m_clock;
    std::unique_ptr<ModelHub> m_hub;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(ReferencePython::makeModel(m_models.filePath(u"cleanup"_s), u"llama-q4"_s));
        m_hub = std::make_unique<ModelHub>(m_clock);
        QVERIFY(m_hub->listening);
        m_hub->publish(repository, m_models.filePath(u"cleanup"_s));
    }
    void cleanup() { m_hub->blobAnswer = {}; }

    // Everything loads: the clean-up model comes from the hub while the
    // store's progress and status are published every 0.25 s on the clock,
    // then the ready sentence, which no late round overwrites.
    void readyWithTheCleanupModel()
    {
        m_hub->blobAnswer = [](const QByteArray &content) {
            const qsizetype half = content.size() / 2;
            return FakeResponse::inBlocks({content.left(half), content.mid(half)}, 1s);
        };
        SetupRig rig(m_clock, *m_hub, {});
        LocalDictationSetup &setup = *rig.setup;
        QCOMPARE(setup.message(), LocalDictationSetup::preparingMessage);
        setup.prepare();
        QVERIFY(setup.isPreparing());
        QVERIFY(!setup.isReady());
        QVERIFY(setup.errorMessage().isEmpty());
        // The store's own sentence from the first round on.
        QCOMPARE(setup.message(), LocalSpeechModels::preparingStatus);

        // Half of the weights arrive; the set-up tells only at its next round.
        const auto halfway = [&rig] {
            const LocalSpeechDownloadProgress progress = rig.store->progress();
            return progress.downloadedBytes > 0 && progress.downloadedBytes < progress.totalBytes;
        };
        // The hub sends the first block of a blob at once on its clock.
        // (The manifest and the first requests go over loopback first,
        // which a loaded machine can take seconds for.)
        // (Other files' first blocks may still come meanwhile: the store's
        // figures are read again below, never assumed to stand still.)
        QTRY_VERIFY_WITH_TIMEOUT((m_clock.runPending(), halfway()), 30000);
        QVERIFY(setup.downloadProgress() != rig.store->progress());
        m_clock.advance(LocalDictationSetup::pollInterval);
        QCOMPARE(setup.downloadProgress(), rig.store->progress());
        QCOMPARE(setup.message(), rig.store->status());

        // The rest of the blobs, a block a second, until the model is in
        // place; then the worker starts.
        const auto downloadsGoOn = [&] {
            if (!rig.store->isInstalled(u"cleanup"_s))
                m_clock.advance(250ms);
            return settled(setup);
        };
        QTRY_VERIFY_WITH_TIMEOUT(downloadsGoOn(), 60000);
        QVERIFY(setup.isReady());
        QCOMPARE(setup.message(), LocalDictationSetup::readyMessage);
        QVERIFY(setup.errorMessage().isEmpty());
        QCOMPARE(setup.downloadProgress(), rig.store->progress());
        QCOMPARE(setup.downloadProgress().downloadedBytes, setup.downloadProgress().totalBytes);
        QVERIFY(rig.cleanup->isReady());
        QCOMPARE(rig.rig.streaming->loads, 1);

        m_clock.advance(1s);
        QCOMPARE(setup.message(), LocalDictationSetup::readyMessage);
        // Ready for the rest of the run: nothing starts again.
        setup.prepare();
        QVERIFY(!setup.isPreparing());
        QCOMPARE(setup.message(), LocalDictationSetup::readyMessage);
    }

    // Without any source of the clean-up model (no hub, nothing installed)
    // dictation cleans by its rules: the set-up is ready once the
    // recognisers are, and no worker starts.
    void readyWithoutACleanupSource_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed, no hub") << true;
        QTest::newRow("not listed") << false;
    }
    void readyWithoutACleanupSource()
    {
        QFETCH(bool, listed);
        SetupRig rig(m_clock, *m_hub, {.cleanupListed = listed, .hub = false});
        rig.setup->prepare();
        rig.setup->prepare();
        QTRY_VERIFY(settled(*rig.setup));
        QVERIFY(rig.setup->isReady());
        QCOMPARE(rig.setup->message(), LocalDictationSetup::readyMessage);
        QCOMPARE(rig.cleanup->workerProcessId(), 0);
        QVERIFY(!rig.cleanup->isReady());
        QCOMPARE(rig.rig.streaming->loads, 1);
    }

    // Which sentence a failed preparation shows: the accurate recogniser's,
    // else the worker's, else the streaming recogniser's; the model store's
    // and the worker's sentences as they stand, anything else as the
    // connection sentence. A later preparation starts over.
    void failures_data()
    {
        QTest::addColumn<bool>("streamingFails");
        QTest::addColumn<bool>("dictationListed");
        QTest::addColumn<bool>("accurateFails");
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("the worker is missing") << false << true << false << u"missing"_s << LocalCleanupRuntime::missingWorker;
        QTest::newRow("the listener") << true << true << false << u"ok"_s << LocalDictationSetup::listenerFailed;
        QTest::newRow("the worker before the listener") << true << true << false << u"missing"_s
                                                        << LocalCleanupRuntime::missingWorker;
        QTest::newRow("the accurate models before the worker") << false << false << false << u"missing"_s
                                                               << LocalSpeechModels::configurationMissing;
        QTest::newRow("the accurate recogniser's own failure") << false << true << true << u"ok"_s
                                                               << LocalDictationSetup::preparationFailed;
        QTest::newRow("a download cut off") << false << true << false << u"dropped"_s
                                            << LocalDictationSetup::preparationFailed;
        QTest::newRow("a download that is not the model") << false << true << false << u"damaged"_s
                                                          << LocalSpeechModels::notVerified;
    }
    void failures()
    {
        QFETCH(bool, streamingFails);
        QFETCH(bool, dictationListed);
        QFETCH(bool, accurateFails);
        QFETCH(QString, worker);
        QFETCH(QString, sentence);
        if (worker == u"dropped"_s)
            m_hub->blobAnswer = [](const QByteArray &) { return FakeResponse::dropped(); };
        if (worker == u"damaged"_s)
            m_hub->blobAnswer = [](const QByteArray &content) {
                return FakeResponse::text(QByteArray(content.size(), 'x'), 200, "application/octet-stream");
            };
        SetupRig::Options options{.dictationListed = dictationListed, .accurateFails = accurateFails};
        if (worker == u"missing"_s)
            options.program = u"/nonexistent/BrackwelCleanup"_s;
        SetupRig rig(m_clock, *m_hub, options);
        if (streamingFails)
            rig.rig.streaming->failLoad = u"no decoder"_s;
        rig.setup->prepare();
        QTRY_VERIFY_WITH_TIMEOUT((m_clock.runPending(), settled(*rig.setup)), 60000);
        QVERIFY(!rig.setup->isReady());
        QCOMPARE(rig.setup->message(), sentence);
        QCOMPARE(rig.setup->errorMessage(), sentence);
        m_clock.advance(1s);
        QCOMPARE(rig.setup->message(), sentence);

        // The next preparation clears the error and runs everything again.
        QStringList errors;
        connect(rig.setup.get(), &LocalDictationSetup::errorMessageChanged, this,
                [&errors, &rig] { errors << rig.setup->errorMessage(); });
        rig.rig.streaming->failLoad.reset();
        rig.setup->prepare();
        QTRY_VERIFY_WITH_TIMEOUT(settled(*rig.setup), 60000);
        QVERIFY(!errors.isEmpty());
        QCOMPARE(errors.first(), QString());
        QCOMPARE(rig.rig.streaming->loads, streamingFails ? 2 : 1);
    }
};

QTEST_GUILESS_MAIN(LocalDictationSetupTest)
#include "LocalDictationSetupTest.moc"
