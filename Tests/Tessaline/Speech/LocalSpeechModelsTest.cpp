#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString repository = QStringLiteral("tessaline/test-voice");
const QString commit = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator generator{quint32(size)};
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct ModelFile
{
    QString path;
    QByteArray content;
    bool published = true; // with "sha256" in the manifest
    bool sized = true;     // with "bytes" in the manifest
};

QJsonObject model(const QString &role, const QString &revision, const QList<ModelFile> &files)
{
    QJsonArray entries;
    for (const ModelFile &file : files) {
        QJsonObject entry{{"path", file.path}, {"remotePath", file.path}};
        if (file.sized)
            entry.insert("bytes", qint64(file.content.size()));
        entry.insert("sha256", file.published ? QJsonValue(sha256(file.content)) : QJsonValue(QJsonValue::Null));
        entries.append(entry);
    }
    return {{"role", role}, {"repository", repository}, {"revision", revision}, {"files", entries}};
}

// A model hub on loopback, a manifest, a root and a parking folder of the
// test's own, and a store over them (made afresh for each "run").
class Hub
{
public:
    const QList<ModelFile> dictation{{"encoder.bin", randomBytes(70000)}, {"tokens/vocab.txt", randomBytes(3001)}};
    const QList<ModelFile> cleanup{{"model.safetensors", randomBytes(40000), false}};

    Hub() : http(clock), server(clock)
    {
        QVERIFY(server.listen());
        writeManifest(QJsonArray{model("dictation", "main", dictation), model("cleanup", "main", cleanup)});
        for (const ModelFile &file : dictation)
            serve("main", file, FakeResponse::text(file.content, 200, "application/octet-stream"));
    }

    void writeManifest(const QJsonArray &models)
    {
        QFile file(folder.filePath("LocalSpeechModels.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(models).toJson());
    }

    QString remote(const QString &revision, const QString &path) const
    {
        return "/" + repository + "/resolve/" + revision + "/" + path;
    }
    void serve(const QString &revision, const ModelFile &file, FakeResponse response)
    {
        server.route("GET", remote(revision, file.path), [response](const RecordedRequest &) { return response; });
    }
    [[nodiscard]] int requests(const ModelFile &file) const { return server.count("GET", remote("main", file.path)); }

    std::unique_ptr<LocalSpeechModels> store(QString packageFolder = {})
    {
        LocalSpeechModels::Locations locations;
        locations.manifest = folder.filePath("LocalSpeechModels.json");
        locations.root = folder.filePath("LocalModels");
        locations.temporary = parking.path();
        locations.packageFolder = [packageFolder](const QString &) { return packageFolder; };
        const QString hub = server.baseURL().toString() + "/";
        return std::make_unique<LocalSpeechModels>(http, defaults, locations, [hub](const QString &name) {
            return name == LocalSpeechModels::modelHubBaseURLVariable ? std::optional<QString>(hub) : std::nullopt;
        });
    }

    [[nodiscard]] QString directory(const QString &role) const { return folder.filePath("LocalModels/" + role + "-main"); }
    [[nodiscard]] QStringList parked() const { return QDir(parking.path()).entryList({"brackwel-model-*"}, QDir::Files); }

    ManualClock clock;
    HttpSession http;
    FakeHttpServer server;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    QTemporaryDir folder;
    QTemporaryDir parking;
};

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class LocalSpeechModelsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void safePaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "model.bin" << true;
        QTest::newRow("nested") << "en-us/means" << true;
        QTest::newRow("two slashes in a row") << "en-us//means" << true;
        QTest::newRow("a parent piece") << "en-us/../../etc/passwd" << false;
        QTest::newRow("only a parent") << ".." << false;
        QTest::newRow("from the root") << "/etc/passwd" << false;
        QTest::newRow("a backslash") << "en-us\\means" << false;
        QTest::newRow("a current-folder piece") << "./means" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only slashes") << "//" << false;
        QTest::newRow("dots inside a name") << "model..bin" << true;
    }
    void safePaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(LocalSpeechModel::safeRelativePath(path), safe);
    }

    void revisionsAreOnePiece_data()
    {
        QTest::addColumn<QString>("revision");
        QTest::addColumn<bool>("safe");
        QTest::newRow("a branch") << "main" << true;
        QTest::newRow("a package version") << "0.8+5prealpha+1-15" << true;
        QTest::newRow("a path") << "refs/pr/1" << false;
        QTest::newRow("a parent") << ".." << false;
        QTest::newRow("empty") << "" << false;
    }
    void revisionsAreOnePiece()
    {
        QFETCH(QString, revision);
        QFETCH(bool, safe);
        QCOMPARE(LocalSpeechModel::safePathPiece(revision), safe);
    }

    void manifestDecoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        const QByteArray file = R"({"path": "a", "remotePath": "a", "bytes": 4)";
        QTest::newRow("complete") << "[{\"role\": \"dictation\", \"repository\": \"r\", \"revision\": \"main\", \"files\": ["
                                         + file + ", \"sha256\": null}], \"extra\": 1}]"
                                  << true;
        QTest::newRow("no sha256 at all") << "[{\"role\": \"x\", \"repository\": \"r\", \"revision\": \"v\", \"files\": [" + file
                                                 + "}]}]"
                                          << true;
        QTest::newRow("no bytes") << QByteArray(R"([{"role": "x", "repository": "r", "revision": "v", "files": [{"path": "a", "remotePath": "a"}]}])")
                                  << true;
        QTest::newRow("bytes null") << QByteArray(R"([{"role": "x", "repository": "r", "revision": "v", "files": [{"path": "a", "remotePath": "a", "bytes": null}]}])")
                                    << true;
        QTest::newRow("bytes negative") << QByteArray(R"([{"role": "x", "repository": "r", "revision": "v", "files": [{"path": "a", "remotePath": "a", "bytes": -1}]}])")
                                        << false;
        QTest::newRow("missing revision") << QByteArray(R"([{"role": "x", "repository": "r", "files": []}])") << false;
        QTest::newRow("bytes as text") << QByteArray(R"([{"role": "x", "repository": "r", "revision": "v", "files": [{"path": "a", "remotePath": "a", "bytes": "4"}]}])")
                                       << false;
        QTest::newRow("bytes not whole") << QByteArray(R"([{"role": "x", "repository": "r", "revision": "v", "files": [{"path": "a", "remotePath": "a", "bytes": 4.5}]}])")
                                         << false;
        QTest::newRow("sha256 a number") << "[{\"role\": \"x\", \"repository\": \"r\", \"revision\": \"v\", \"files\": [" + file
                                                + ", \"sha256\": 7}]}]"
                                         << false;
        QTest::newRow("not a list") << QByteArray(R"({"role": "x"})") << false;
        QTest::newRow("not JSON") << QByteArray("[{") << false;
    }
    void manifestDecoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        const auto models = LocalSpeechModel::decodeManifest(json);
        QCOMPARE(bool(models), decodes);
        if (!models)
            QCOMPARE(models.error().kind, LocalSpeechError::Kind::manifest);
    }

    void percentages_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<int>("percentage");
        QTest::newRow("nothing to download") << qint64(0) << qint64(0) << 0;
        QTest::newRow("rounded down") << qint64(999) << qint64(1000) << 99;
        QTest::newRow("half") << qint64(500) << qint64(1000) << 50;
        QTest::newRow("more than the total") << qint64(1500) << qint64(1000) << 100;
    }
    void percentages()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(int, percentage);
        QCOMPARE((LocalSpeechDownloadProgress{downloaded, total}.percentage()), percentage);
    }

    // Received bytes rise within a transfer and never pass the size; a
    // report or failure of a transfer that is no longer the file's own
    // changes nothing; the total covers every role of the manifest.
    void trackerArithmetic()
    {
        const QList<LocalSpeechModel> models{{"dictation", "r", "v", {{"a", "a", 1000, {}}, {"b", "b", 500, {}}}},
                                             {"cleanup", "r", "v", {{"c", "c", 2000, {}}}}};
        LocalSpeechDownloadTracker tracker(models);
        QCOMPARE(tracker.progress(), (LocalSpeechDownloadProgress{0, 3500}));
        const QUuid first = tracker.begin("dictation", "a");
        tracker.update("dictation", "a", first, 400);
        tracker.update("dictation", "a", first, 300); // late, out of order
        QCOMPARE(tracker.progress().downloadedBytes, 400);
        tracker.update("dictation", "a", first, 5000);
        QCOMPARE(tracker.progress().downloadedBytes, 1000);
        tracker.update("dictation", "a", first, -20);
        QCOMPARE(tracker.progress().downloadedBytes, 1000);

        const QUuid second = tracker.begin("dictation", "a");
        QCOMPARE(tracker.progress().downloadedBytes, 0);
        tracker.update("dictation", "a", first, 900); // the old transfer
        tracker.fail("dictation", "a", first);
        QCOMPARE(tracker.progress().downloadedBytes, 0);
        tracker.update("dictation", "a", second, 250);
        QCOMPARE(tracker.progress().downloadedBytes, 250);
        tracker.fail("dictation", "a", second);
        QCOMPARE(tracker.progress().downloadedBytes, 0);
        tracker.update("dictation", "a", second, 600); // after its failure
        QCOMPARE(tracker.progress().downloadedBytes, 0);

        tracker.complete("dictation", "b");
        tracker.complete("cleanup", "c");
        tracker.update("dictation", "unknown", tracker.begin("dictation", "unknown"), 10);
        QCOMPARE(tracker.progress(), (LocalSpeechDownloadProgress{2500, 3500}));
        tracker.complete("dictation", "unknown");
        QCOMPARE(tracker.progress().percentage(), 71);
    }

    // Everything from the hub: the files land in the role's directory,
    // verified, with the marker; the status tells each step in order; the
    // parking folder is empty again; the role is ready for the rest of the run.
    void fullInstall()
    {
        Hub hub;
        hub.serve("main", hub.dictation[0],
                  FakeResponse::text(hub.dictation[0].content, 200, "application/octet-stream")
                      .withHeader("X-Repo-Commit", commit.toLatin1()));
        auto store = hub.store();
        QCOMPARE(store->status(), LocalSpeechModels::preparingStatus);
        QStringList seen;
        connect(store.get(), &LocalSpeechModels::statusChanged, this, [&] { seen << store->status(); });

        const auto directory = QCoro::waitFor(store->ensure("dictation"));
        QVERIFY2(directory, directory ? "" : qPrintable(directory.error().message));
        QCOMPARE(*directory, hub.directory("dictation"));
        for (const ModelFile &file : hub.dictation) {
            QCOMPARE(contents(*directory + "/" + file.path), file.content);
            QCOMPARE(hub.requests(file), 1);
        }
        QCOMPARE(contents(*directory + "/.verified"), commit.toUtf8());
        QCOMPARE(seen, (QStringList{"Downloading dictation model (1/2)…", "Downloading dictation model (2/2)…",
                                    "Loading local voice models…"}));
        QCOMPARE(store->progress(), (LocalSpeechDownloadProgress{73001, 113001}));
        QVERIFY(hub.parked().isEmpty());

        QVERIFY(QDir(*directory).removeRecursively());
        QCOMPARE(QCoro::waitFor(store->ensure("dictation")), directory);
        QCOMPARE(hub.requests(hub.dictation[0]), 1);
    }

    // A later run finds the marker and every size as listed: nothing is
    // hashed (a changed byte goes unseen) or requested, and the status stays.
    // When a file's size differs, every file is verified by its digest and
    // only the damaged one is fetched again.
    void laterRuns()
    {
        Hub hub;
        QVERIFY(QCoro::waitFor(hub.store()->ensure("dictation")));
        const QString encoder = hub.directory("dictation") + "/encoder.bin";
        QByteArray flipped = hub.dictation[0].content;
        flipped[100] = char(flipped[100] ^ 0x5a);
        {
            QFile file(encoder);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(flipped);
        }
        hub.server.clearRequests();

        auto quick = hub.store();
        QSignalSpy statusChanges(quick.get(), &LocalSpeechModels::statusChanged);
        QCOMPARE(QCoro::waitFor(quick->ensure("dictation")), hub.directory("dictation"));
        QCOMPARE(hub.server.requests().size(), 0);
        QCOMPARE(contents(encoder), flipped);
        QCOMPARE(statusChanges.count(), 0);
        QCOMPARE(quick->progress().downloadedBytes, 73001);

        const QString vocabulary = hub.directory("dictation") + "/tokens/vocab.txt";
        QVERIFY(QFile::resize(vocabulary, 10));
        QVERIFY(QCoro::waitFor(hub.store()->ensure("dictation")));
        QCOMPARE(hub.requests(hub.dictation[0]), 1);
        QCOMPARE(hub.requests(hub.dictation[1]), 1);
        QCOMPARE(contents(encoder), hub.dictation[0].content);
        QCOMPARE(contents(vocabulary), hub.dictation[1].content);

        QVERIFY(QFile::resize(vocabulary, 10));
        hub.server.clearRequests();
        QVERIFY(QCoro::waitFor(hub.store()->ensure("dictation")));
        QCOMPARE(hub.requests(hub.dictation[0]), 0);
        QCOMPARE(hub.requests(hub.dictation[1]), 1);
    }

    // A file that does not arrive whole, or not as listed, fails the role:
    // that file's progress goes back to 0, the status says the download is
    // paused, nothing is left parked, and the next ensure starts again.
    void failedDownloads_data()
    {
        QTest::addColumn<FakeResponse>("response");
        QTest::addColumn<QString>("message");
        const QByteArray vocabulary = randomBytes(3001);
        const QString notVerified = LocalSpeechModels::notVerified;
        QByteArray wrong = vocabulary;
        wrong[7] = char(wrong[7] ^ 1);
        QTest::newRow("not on the hub") << FakeResponse::json(QJsonObject{}, 404) << notVerified;
        QTest::newRow("digest mismatch") << FakeResponse::text(wrong, 200, "application/octet-stream") << notVerified;
        QTest::newRow("too long") << FakeResponse::text(vocabulary + "more", 200, "application/octet-stream") << notVerified;
        QTest::newRow("cut short") << FakeResponse::inBlocks({vocabulary.left(1000)}, 0s)
                                          .endingWith(FakeResponse::Ending::closed, vocabulary.size())
                                   << QString();
        QTest::newRow("reset") << FakeResponse::inBlocks({vocabulary.left(1000)}, 0s)
                                      .endingWith(FakeResponse::Ending::reset, vocabulary.size())
                               << QString();
        QTest::newRow("redirected to plain http elsewhere")
            << FakeResponse::empty(302).withHeader("Location", "http://example.com/vocab.txt") << notVerified;
    }
    void failedDownloads()
    {
        QFETCH(FakeResponse, response);
        QFETCH(QString, message);
        Hub hub;
        hub.serve("main", hub.dictation[1], response);
        auto store = hub.store();
        const auto failed = QCoro::waitFor(store->ensure("dictation"));
        QVERIFY(!failed);
        if (message == LocalSpeechModels::notVerified) {
            QCOMPARE(failed.error(), LocalSpeechError::unavailable(message));
        } else {
            QCOMPARE(failed.error().kind, LocalSpeechError::Kind::transport);
        }
        QCOMPARE(store->status(), LocalSpeechModels::pausedStatus);
        QCOMPARE(store->progress().downloadedBytes, hub.dictation[0].content.size());
        QVERIFY(hub.parked().isEmpty());
        QVERIFY(!QFile::exists(hub.directory("dictation") + "/.verified"));
        QVERIFY(QFile::exists(hub.directory("dictation") + "/encoder.bin"));

        hub.serve("main", hub.dictation[1], FakeResponse::text(hub.dictation[1].content, 200, "application/octet-stream"));
        QVERIFY(QCoro::waitFor(store->ensure("dictation")));
        QCOMPARE(hub.requests(hub.dictation[0]), 1);
    }

    // A body that stops arriving ends at the inactivity time-out on the
    // clock, however long the gaps before it were.
    void stalledDownloadTimesOut()
    {
        Hub hub;
        const QByteArray content = hub.dictation[0].content;
        hub.serve("main", hub.dictation[0],
                  FakeResponse::inBlocks({content.left(10000), content.mid(10000, 10000)}, 200s)
                      .endingWith(FakeResponse::Ending::heldOpen, content.size()));
        auto store = hub.store();
        TaskProbe ensured(store->ensure("dictation"));
        QTRY_COMPARE(store->progress().downloadedBytes, 10000);
        hub.clock.advance(200s);
        QTRY_COMPARE(store->progress().downloadedBytes, 20000);
        hub.clock.advance(299s);
        QTest::qWait(30);
        QVERIFY(!ensured.isDone());
        hub.clock.advance(1s);
        QTRY_VERIFY(ensured.isDone());
        QCOMPARE(ensured.value().error().kind, LocalSpeechError::Kind::transport);
        QCOMPARE(store->progress().downloadedBytes, 0);
        QVERIFY(hub.parked().isEmpty());
    }

    // Callers asking for one role at once share one installation and its
    // result.
    void concurrentCallersShareOneInstall()
    {
        Hub hub;
        hub.serve("main", hub.dictation[0],
                  FakeResponse::text(hub.dictation[0].content, 200, "application/octet-stream").after(1s));
        auto store = hub.store();
        TaskProbe first(store->ensure("dictation"));
        TaskProbe second(store->ensure("dictation"));
        QTRY_COMPARE(hub.requests(hub.dictation[0]), 1);
        hub.clock.advance(1s);
        QTRY_VERIFY(first.isDone() && second.isDone());
        QCOMPARE(first.value(), second.value());
        QVERIFY(first.value());
        QCOMPARE(hub.requests(hub.dictation[0]), 1);
        QCOMPARE(hub.requests(hub.dictation[1]), 1);
    }

    // A file published without a digest in the manifest is verified against
    // what the hub reports for it at the resolved commit (also on the
    // redirect that leads to it), and the marker records that commit.
    void hubReportedDigests_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("linkedSize");
        QTest::addColumn<bool>("redirected");
        QTest::addColumn<bool>("installs");
        const QByteArray content = Hub().cleanup[0].content;
        const QByteArray digest = '"' + sha256(content).toLatin1() + '"';
        QTest::newRow("digest matches") << digest << QByteArray::number(content.size()) << false << true;
        QTest::newRow("digest on the redirect") << digest << QByteArray::number(content.size()) << true << true;
        QTest::newRow("digest differs") << '"' + sha256("other").toLatin1() + '"' << QByteArray() << true << false;
        QTest::newRow("size differs") << QByteArray() << QByteArray("12") << true << false;
        QTest::newRow("no digest: the size") << QByteArray("\"abc123\"") << QByteArray() << false << true;
    }
    void hubReportedDigests()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, linkedSize);
        QFETCH(bool, redirected);
        QFETCH(bool, installs);
        Hub hub;
        const ModelFile &file = hub.cleanup[0];
        FakeResponse hubAnswer = redirected ? FakeResponse::empty(302).withHeader("Location", "/cdn/blob")
                                            : FakeResponse::text(file.content, 200, "application/octet-stream");
        hubAnswer = hubAnswer.withHeader("X-Repo-Commit", commit.toLatin1());
        if (!tag.isEmpty())
            hubAnswer = hubAnswer.withHeader("X-Linked-Etag", tag);
        if (!linkedSize.isEmpty())
            hubAnswer = hubAnswer.withHeader("X-Linked-Size", linkedSize);
        hub.serve("main", file, hubAnswer);
        hub.server.route("GET", "/cdn/blob", [&file](const RecordedRequest &) {
            return FakeResponse::text(file.content, 200, "application/octet-stream").withHeader("ETag", "\"cdn\"");
        });
        auto store = hub.store();
        const auto directory = QCoro::waitFor(store->ensure("cleanup"));
        QCOMPARE(bool(directory), installs);
        if (installs) {
            QCOMPARE(contents(*directory + "/model.safetensors"), file.content);
            QCOMPARE(contents(*directory + "/.verified"), commit.toUtf8());
        } else {
            QCOMPARE(directory.error(), LocalSpeechError::unavailable(LocalSpeechModels::notVerified));
        }
        QVERIFY(hub.parked().isEmpty());
    }

    void unusableManifests_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("revision");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("role not listed") << "listener" << "main" << "a.bin" << LocalSpeechModels::configurationMissing;
        QTest::newRow("revision leaves the folder") << "dictation" << "../../outside" << "a.bin" << LocalSpeechModels::invalidPath;
        QTest::newRow("path leaves the folder") << "dictation" << "main" << "../a.bin" << LocalSpeechModels::invalidPath;
    }
    void unusableManifests()
    {
        QFETCH(QString, role);
        QFETCH(QString, revision);
        QFETCH(QString, path);
        QFETCH(QString, message);
        Hub hub;
        hub.writeManifest(QJsonArray{model("dictation", revision, {{path, "abc"}})});
        auto store = hub.store();
        const auto result = QCoro::waitFor(store->ensure(role));
        QVERIFY(!result);
        QCOMPARE(result.error(), LocalSpeechError::unavailable(message));
        QCOMPARE(store->status(), LocalSpeechModels::pausedStatus);
        QCOMPARE(hub.server.requests().size(), 0);
        QVERIFY(!QDir(hub.folder.filePath("outside")).exists());
    }

    // Without a hub, a file that is neither installed nor in the package
    // folder can't be had.
    void noHub()
    {
        Hub hub;
        LocalSpeechModels::Locations locations;
        locations.manifest = hub.folder.filePath("LocalSpeechModels.json");
        locations.root = hub.folder.filePath("LocalModels");
        locations.temporary = hub.parking.path();
        hub.defaults.setString(LocalSpeechModels::modelHubBaseURLKey, "http://example.com/");
        LocalSpeechModels store(hub.http, hub.defaults, locations, [](const QString &) { return std::nullopt; });
        QVERIFY(store.hubBaseURL().isEmpty());
        QCOMPARE(QCoro::waitFor(store.ensure("dictation")).error(),
                 LocalSpeechError::unavailable(LocalSpeechModels::configurationMissing));
        QCOMPARE(hub.server.requests().size(), 0);
    }

    // Files the speech package holds are copied from its folder, verified,
    // and the package keeps its copies.
    void copiesFromThePackageFolder()
    {
        Hub hub;
        QTemporaryDir package;
        for (const ModelFile &file : hub.dictation) {
            QVERIFY(QDir().mkpath(QFileInfo(package.filePath(file.path)).absolutePath()));
            QFile copy(package.filePath(file.path));
            QVERIFY(copy.open(QIODevice::WriteOnly));
            // The second file in the package is damaged: it comes from the hub.
            copy.write(&file == &hub.dictation[1] ? QByteArray(file.content.size(), 'x') : file.content);
        }
        const auto directory = QCoro::waitFor(hub.store(package.path())->ensure("dictation"));
        QVERIFY(directory);
        QCOMPARE(hub.requests(hub.dictation[0]), 0);
        QCOMPARE(hub.requests(hub.dictation[1]), 1);
        QCOMPARE(contents(*directory + "/encoder.bin"), hub.dictation[0].content);
        QCOMPARE(contents(package.filePath("encoder.bin")), hub.dictation[0].content);
        QCOMPARE(contents(*directory + "/.verified"), QByteArray("main"));
    }

    // Files listed without a size (the clean-up model's) take the size the
    // hub reports (X-Linked-Size on the way, else Content-Length) and its
    // SHA-256 when it reports one. The marker records those sizes, so a
    // later run checks them without hashing or asking; progress counts a
    // file once its size is known.
    void unsizedFilesTakeTheHubsReport()
    {
        Hub hub;
        const ModelFile weights{"model.safetensors", randomBytes(50000), false, false};
        const ModelFile config{"config.json", "{\"hidden_size\": 64}", false, false};
        hub.writeManifest(QJsonArray{model("cleanup", "main", {weights, config})});
        hub.serve("main", weights,
                  FakeResponse::empty(302)
                      .withHeader("Location", "/cdn/weights")
                      .withHeader("X-Repo-Commit", commit.toLatin1())
                      .withHeader("X-Linked-Size", QByteArray::number(weights.content.size()))
                      .withHeader("X-Linked-Etag", '"' + sha256(weights.content).toLatin1() + '"'));
        hub.server.route("GET", "/cdn/weights", [&weights](const RecordedRequest &) {
            return FakeResponse::text(weights.content, 200, "application/octet-stream");
        });
        hub.serve("main", config,
                  FakeResponse::text(config.content, 200, "application/json")
                      .withHeader("X-Repo-Commit", commit.toLatin1())
                      .withHeader("ETag", "\"2f1c\""));
        auto store = hub.store();
        QCOMPARE(store->progress(), (LocalSpeechDownloadProgress{0, 0}));
        QVERIFY(!store->isInstalled("cleanup"));
        QVERIFY(store->canProvide("cleanup"));
        QVERIFY(!store->canProvide("listener"));

        const auto directory = QCoro::waitFor(store->ensure("cleanup"));
        QVERIFY2(directory, directory ? "" : qPrintable(directory.error().message));
        QCOMPARE(contents(*directory + "/model.safetensors"), weights.content);
        QCOMPARE(contents(*directory + "/config.json"), config.content);
        const auto marker = LocalSpeechModel::Marker::decode(contents(*directory + "/.verified"));
        QCOMPARE(marker.commit, commit);
        QCOMPARE(marker.sizes, (QHash<QString, qint64>{{"model.safetensors", 50000}, {"config.json", config.content.size()}}));
        const LocalSpeechDownloadProgress whole{50000 + config.content.size(), 50000 + config.content.size()};
        QCOMPARE(store->progress(), whole);

        hub.server.clearRequests();
        auto later = hub.store();
        QVERIFY(later->isInstalled("cleanup"));
        QCOMPARE(QCoro::waitFor(later->ensure("cleanup")), directory);
        QCOMPARE(hub.server.requests().size(), 0);
        QCOMPARE(later->progress(), whole);

        QVERIFY(QFile::resize(*directory + "/config.json", 3));
        QVERIFY(!hub.store()->isInstalled("cleanup"));
    }

    // What can't be checked against the hub's report is not used.
    void unsizedFilesMustMatchTheReport_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<QByteArray>("linkedSize");
        QTest::addColumn<QByteArray>("configCommit");
        const QByteArray weights = randomBytes(30000);
        const QByteArray digest = '"' + sha256(weights).toLatin1() + '"';
        QTest::newRow("another digest") << QByteArray('"' + sha256("other").toLatin1() + '"') << QByteArray("30000")
                                        << commit.toLatin1();
        QTest::newRow("longer than reported") << digest << QByteArray("20000") << commit.toLatin1();
        QTest::newRow("shorter than reported") << digest << QByteArray("40000") << commit.toLatin1();
        QTest::newRow("a file of another commit") << digest << QByteArray("30000")
                                                  << QByteArray("89abcdef0123456789abcdef0123456789abcdef");
    }
    void unsizedFilesMustMatchTheReport()
    {
        QFETCH(QByteArray, tag);
        QFETCH(QByteArray, linkedSize);
        QFETCH(QByteArray, configCommit);
        Hub hub;
        const ModelFile weights{"model.safetensors", randomBytes(30000), false, false};
        const ModelFile config{"config.json", "{}", false, false};
        hub.writeManifest(QJsonArray{model("cleanup", "main", {config, weights})});
        hub.serve("main", config, FakeResponse::text(config.content, 200, "application/json").withHeader("X-Repo-Commit", configCommit));
        hub.serve("main", weights,
                  FakeResponse::text(weights.content, 200, "application/octet-stream")
                      .withHeader("X-Repo-Commit", commit.toLatin1())
                      .withHeader("X-Linked-Size", linkedSize)
                      .withHeader("X-Linked-Etag", tag));
        auto store = hub.store();
        const auto result = QCoro::waitFor(store->ensure("cleanup"));
        QVERIFY(!result);
        QCOMPARE(result.error(), LocalSpeechError::unavailable(LocalSpeechModels::notVerified));
        QVERIFY(!QFile::exists(hub.directory("cleanup") + "/.verified"));
        QVERIFY(!store->isInstalled("cleanup"));
        QVERIFY(hub.parked().isEmpty());
    }

    // Markers as a file may hold them: the plain commit of an older run, a
    // record with sizes, or anything else (then no sizes).
    void markers_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("commitRead");
        QTest::addColumn<int>("sizes");
        QTest::newRow("plain commit") << commit.toUtf8() + "\n" << commit << 0;
        QTest::newRow("with sizes") << QByteArray(R"({"commit":"c","sizes":{"a":1,"b/c":20}})") << "c" << 2;
        QTest::newRow("sizes that are not sizes") << QByteArray(R"({"commit":"c","sizes":{"a":-1,"b":1.5,"c":"3","d":4}})")
                                                  << "c" << 1;
        QTest::newRow("a list") << QByteArray("[1]") << "[1]" << 0;
        QTest::newRow("no commit") << QByteArray(R"({"sizes":{"a":1}})") << "" << 1;
    }
    void markers()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, commitRead);
        QFETCH(int, sizes);
        const auto marker = LocalSpeechModel::Marker::decode(bytes);
        QCOMPARE(marker.commit, commitRead);
        QCOMPARE(marker.sizes.size(), sizes);
        const auto again = LocalSpeechModel::Marker::decode(marker.encoded());
        QCOMPARE(again.commit, marker.commit);
        QCOMPARE(again.sizes, marker.sizes);
    }

    // The clean-up model is the fixed entry of the real manifest: the 4-bit
    // export of Qwen3-0.6B at "main", the loader's files, without sizes.
    // Downloads an earlier run left parked (quit, killed or gone with its
    // display in their middle) go when the store starts: only this user's
    // regular files of the parked name's shape that nothing has written for
    // longer than a download may wait.
    void parkedDownloadsOfAnEarlierRunGo()
    {
        Hub hub;
        const QDir parking(hub.parking.path());
        const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
        const QString left = "brackwel-model-" + uuid();
        const QString underWay = "brackwel-model-" + uuid();
        const QString link = "brackwel-model-" + uuid();
        // Names a person or another program may give.
        const QStringList others{"brackwel-model-" + uuid().toLower(), "brackwel-model-backup",
                                 "brackwel-model-" + uuid() + ".part"};
        QTemporaryDir elsewhere;
        const QString target = QDir(elsewhere.path()).filePath("checkpoint.nemo");
        QStringList written{parking.filePath(left), parking.filePath(underWay), target};
        for (const QString &name : others)
            written << parking.filePath(name);
        for (const QString &path : written) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.write("partial checkpoint") > 0);
        }
        QVERIFY(QFile::link(target, parking.filePath(link)));
        // An hour without a write, all but the one under way (links too).
        const ::timespec hourAgo{::time(nullptr) - 3600, 0};
        const ::timespec times[2]{hourAgo, hourAgo};
        const QStringList aged = QStringList(written) << parking.filePath(link);
        for (const QString &path : aged) {
            if (path != parking.filePath(underWay))
                QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
        }

        const auto store = hub.store();
        QStringList kept = QStringList{underWay, link} + others;
        kept.sort();
        QCOMPARE(parking.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name), kept);
        QVERIFY(QFile::exists(target));
    }

    void theRealManifestListsTheCleanupModel()
    {
        const auto models = LocalSpeechModels::manifest(qEnvironmentVariable("TESSALINE_SOURCE_DIR")
                                                        + "/Resources/Assets/LocalSpeechModels.json");
        QVERIFY(models);
        const auto cleanup = std::find_if(models->cbegin(), models->cend(),
                                          [](const LocalSpeechModel &m) { return m.role == "cleanup"; });
        QVERIFY(cleanup != models->cend());
        QCOMPARE(cleanup->repository, QStringLiteral("mlx-community/Qwen3-0.6B-4bit"));
        QCOMPARE(cleanup->revision, QStringLiteral("main"));
        QStringList paths;
        for (const LocalSpeechModel::File &file : cleanup->files) {
            paths << file.path;
            QCOMPARE(file.remotePath, file.path);
            QVERIFY(!file.bytes && !file.sha256);
        }
        QCOMPARE(paths, (QStringList{"config.json", "generation_config.json", "tokenizer.json", "tokenizer_config.json",
                                     "model.safetensors"}));
    }

    // The real manifest: both recognisers are NVIDIA's checkpoints, one
    // `.nemo` file each, from the hub only, verified against what the hub
    // reports of them; no role is taken from a package of the machine's.
    void theRealManifestNamesNVIDIAsCheckpoints_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QString>("file");
        QTest::newRow("streaming") << "listener" << "nvidia/parakeet_realtime_eou_120m-v1"
                                   << "parakeet_realtime_eou_120m-v1.nemo";
        QTest::newRow("accurate") << "dictation" << "nvidia/parakeet-tdt-0.6b-v2" << "parakeet-tdt-0.6b-v2.nemo";
    }
    void theRealManifestNamesNVIDIAsCheckpoints()
    {
        QFETCH(QString, role);
        QFETCH(QString, repository);
        QFETCH(QString, file);
        const LocalSpeechModels::Locations locations = LocalSpeechModels::defaultLocations();
        const auto models =
            LocalSpeechModels::manifest(qEnvironmentVariable("TESSALINE_SOURCE_DIR") + "/Resources/Assets/LocalSpeechModels.json");
        QVERIFY(models);
        const auto model =
            std::find_if(models->cbegin(), models->cend(), [&](const LocalSpeechModel &m) { return m.role == role; });
        QVERIFY(model != models->cend());
        QCOMPARE(model->repository, repository);
        QCOMPARE(model->files.size(), 1);
        QCOMPARE(model->files.first().path, file);
        QCOMPARE(model->files.first().remotePath, file);
        QVERIFY(!model->files.first().bytes && !model->files.first().sha256);
        QVERIFY(!locations.packageFolder || locations.packageFolder(role).isEmpty());
    }
};

QTEST_GUILESS_MAIN(LocalSpeechModelsTest)
#include "LocalSpeechModelsTest.moc"
