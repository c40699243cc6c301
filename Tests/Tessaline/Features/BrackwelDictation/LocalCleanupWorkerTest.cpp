#include "ManualClock.h"
#include "ModelHub.h"

#include "../../../LanguageModel/Text/ReferencePython.h"

#include "BrackwelCleanup/CleanupWorker.h"
#include "LanguageModel/ModelContainer.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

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

const QString dictated = u"so the thing is that the page are loading very slow"_s;

// A model store that takes the clean-up model from the loopback hub.
struct Installation
{
    Installation(ModelHub &hub, Clock &clock, const QString &repository, const QString &root) : http(clock)
    {
        QDir().mkpath(root);
        QFile manifest(root + u"/manifest.json"_s);
        manifest.open(QIODevice::WriteOnly);
        manifest.write(QJsonDocument(QJsonArray{ModelHub::cleanupEntry(repository)}).toJson());
        manifest.close();
        LocalSpeechModels::Locations locations;
        locations.manifest = root + u"/manifest.json"_s;
        locations.root = root + u"/LocalModels"_s;
        locations.temporary = root;
        locations.hub = QUrl(hub.baseURL());
        store = std::make_unique<LocalSpeechModels>(http, defaults, locations, [](const QString &) { return std::nullopt; });
        runtime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{clock, *store});
    }

    HttpSession http;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), u"com.marrowfinches.tessaline"_s};
    std::unique_ptr<LocalSpeechModels> store;
    std::unique_ptr<LocalCleanupRuntime> runtime;
};

QString clip(const QString &answer)
{
    const qsizetype end = answer.indexOf(u"</think>"_s);
    return (end < 0 ? answer : answer.mid(end + 8)).trimmed();
}

} // namespace

// The runtime with the real worker program on a generated model (4-bit
// group-wise weights, a byte-level BPE tokenizer and a reasoning chat
// template) that the model store downloads from a loopback hub.
class LocalCleanupWorkerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_folder;
    ManualClock m_clock;
    std::unique_ptr<ModelHub> m_hub;

    QString modelFolder() const { return m_folder.filePath(u"published"_s); }
    QString silentFolder() const { return m_folder.filePath(u"silent"_s); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_folder.isValid());
        QVERIFY(ReferencePython::makeModel(modelFolder(), u"llama-q4"_s));
        // The same model, except that the first token it would answer the
        // dictation with ends its reply.
        QVERIFY(QDir().mkpath(silentFolder()));
        for (const QString &name : ModelHub::cleanupFiles)
            QVERIFY(QFile::copy(QDir(modelFolder()).filePath(name), QDir(silentFolder()).filePath(name)));
        auto container = LanguageModel::ModelContainer::load(modelFolder());
        QVERIFY(container);
        auto session = CleanupWorker::openSession(*container, 1);
        const auto generation = session.generate(CleanupWorker::prompt(dictated));
        QVERIFY(generation && generation->tokens.size() == 1);
        QFile generationConfig(QDir(silentFolder()).filePath(u"generation_config.json"_s));
        QVERIFY(generationConfig.open(QIODevice::ReadWrite));
        QJsonObject config = QJsonDocument::fromJson(generationConfig.readAll()).object();
        QJsonArray ends = config.value(u"eos_token_id"_s).toArray();
        ends.append(generation->tokens.front());
        config.insert(u"eos_token_id"_s, ends);
        generationConfig.resize(0);
        generationConfig.write(QJsonDocument(config).toJson());
        generationConfig.close();

        m_hub = std::make_unique<ModelHub>(m_clock);
        QVERIFY(m_hub->listening);
        m_hub->publish(u"tessaline/cleanup-test"_s, modelFolder());
        m_hub->publish(u"tessaline/silent-test"_s, silentFolder());
        qunsetenv("TESSALINE_CLEANUP_WORKER");
    }

    // The preparation downloads the model, verified by what the hub
    // reports, and starts the worker on it; a clean-up is then the worker's
    // answer, after the reasoning rule.
    void cleansWithTheDownloadedModel()
    {
        Installation installation(*m_hub, m_clock, u"tessaline/cleanup-test"_s, m_folder.filePath(u"run"_s));
        LocalCleanupRuntime &runtime = *installation.runtime;
        // Nothing is installed yet: a dictation does not wait for it.
        QCOMPARE(QCoro::waitFor(runtime.clean(dictated)).error(), LocalSpeechError::unavailable(LocalSpeechModels::preparingStatus));

        const auto prepared = QCoro::waitFor(runtime.prepare());
        QVERIFY2(prepared, prepared ? "" : qPrintable(prepared.error().message));
        const QString directory = m_folder.filePath(u"run/LocalModels/cleanup-main"_s);
        for (const QString &name : ModelHub::cleanupFiles) {
            QFile installed(QDir(directory).filePath(name));
            QFile published(QDir(modelFolder()).filePath(name));
            QVERIFY(installed.open(QIODevice::ReadOnly) && published.open(QIODevice::ReadOnly));
            QCOMPARE(installed.readAll(), published.readAll());
        }
        QCOMPARE(LocalSpeechModel::Marker::decode([&] {
                     QFile marker(directory + u"/.verified"_s);
                     return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
                 }()).commit,
                 ModelHub::commit);

        // The weights came by way of their blob address.
        QCOMPARE(m_hub->server.count("GET", u"/blobs/tessaline/cleanup-test/model.safetensors"_s), 1);

        // What the same model answers here.
        auto container = LanguageModel::ModelContainer::load(modelFolder());
        QVERIFY(container);
        const auto reply = CleanupWorker::openSession(*container, CleanupWorker::tokenBudget(dictated))
                               .respond(CleanupWorker::prompt(dictated));
        QVERIFY(reply);
        const QString expected = clip(*reply);
        QVERIFY2(!expected.isEmpty(), qPrintable(*reply));
        const qint64 worker = runtime.workerProcessId();
        QCOMPARE(QCoro::waitFor(runtime.clean(dictated)), (std::expected<QString, LocalSpeechError>(expected)));
        QCOMPARE(runtime.workerProcessId(), worker);

        // A later run finds the model installed and starts without the hub.
        m_hub->server.clearRequests();
        Installation later(*m_hub, m_clock, u"tessaline/cleanup-test"_s, m_folder.filePath(u"run"_s));
        QVERIFY(later.store->isInstalled(u"cleanup"_s));
        QCOMPARE(QCoro::waitFor(later.runtime->clean(dictated)), (std::expected<QString, LocalSpeechError>(expected)));
        QCOMPARE(m_hub->server.requests().size(), 0);
    }

    // A reply that ends at its first token is no text.
    void anEmptyReplyIsAFailure()
    {
        Installation installation(*m_hub, m_clock, u"tessaline/silent-test"_s, m_folder.filePath(u"silent-run"_s));
        QVERIFY(QCoro::waitFor(installation.runtime->prepare()));
        QCOMPARE(QCoro::waitFor(installation.runtime->clean(dictated)).error(),
                 LocalSpeechError::unavailable(LocalCleanupRuntime::returnedNoText));
        // The worker keeps serving.
        QVERIFY(installation.runtime->isReady());
    }
};

QTEST_GUILESS_MAIN(LocalCleanupWorkerTest)
#include "LocalCleanupWorkerTest.moc"
