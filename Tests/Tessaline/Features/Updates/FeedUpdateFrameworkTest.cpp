// The update feed of this system against a loopback HTTP server, with an
// Ed25519 key pair made by the test: the feed's document and its detached
// signature, read by the update controller's check, by scheduled checks and
// by the onboarding's forced check.
#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Updates/FeedUpdateFramework.h"
#include "Tessaline/Features/Updates/OnboardingUpdater.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Features/Updates/UpdateFeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

#include <sodium.h>

using namespace Tessaline;

namespace {

struct KeyPair
{
    QByteArray publicKey;
    QByteArray secretKey;

    static KeyPair make()
    {
        KeyPair pair;
        pair.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
        pair.secretKey.resize(crypto_sign_SECRETKEYBYTES);
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(pair.publicKey.data()),
                            reinterpret_cast<unsigned char *>(pair.secretKey.data()));
        return pair;
    }

    // The ".sig" file: the Base64 of the detached signature.
    [[nodiscard]] QByteArray sign(const QByteArray &document) const
    {
        QByteArray signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char *>(document.constData()),
                             static_cast<unsigned long long>(document.size()),
                             reinterpret_cast<const unsigned char *>(secretKey.constData()));
        return signature.toBase64() + '\n';
    }
};

QByteArray feedDocument(const QString &version, const QString &build)
{
    return QJsonDocument(QJsonObject{{"version", version},
                                     {"build", build},
                                     {"releasePage", "https://tessaline.example/releases/" + version}})
        .toJson();
}

// What the framework's window was asked to show, in order.
class RecordingWindow final : public UpdateWindow
{
public:
    struct Log
    {
        QStringList shown;
        std::function<void()> openReleasePage;
    };
    explicit RecordingWindow(std::shared_ptr<Log> log) : m_log(std::move(log)) {}

    void showChecking(std::function<void()>) override { m_log->shown << QStringLiteral("checking"); }
    void showUpdateFound(const UpdateFramework::Item &item, const std::optional<QString> &,
                         std::function<void()> openReleasePage, std::function<void()>) override
    {
        m_log->shown << QStringLiteral("found ") + item.displayVersion;
        m_log->openReleasePage = std::move(openReleasePage);
    }
    void showUpToDate(const std::optional<QString> &, std::function<void()>) override
    {
        m_log->shown << QStringLiteral("up to date");
    }
    void showError(const UpdateFramework::Error &error, std::function<void()>) override
    {
        m_log->shown << QStringLiteral("error: ") + error.localizedDescription;
    }
    void close() override { m_log->shown << QStringLiteral("closed"); }

private:
    std::shared_ptr<Log> m_log;
};

// The running build 1.2.0 (120), its feed on the loopback server.
struct World
{
    Testing::ManualClock serverClock;
    Testing::FakeHttpServer server{serverClock};
    Testing::ManualClock clock;
    HttpSession http{clock};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    KeyPair keys = KeyPair::make();
    std::shared_ptr<RecordingWindow::Log> window = std::make_shared<RecordingWindow::Log>();
    QList<QUrl> opened;
    std::unique_ptr<FeedUpdateFramework> framework;

    World() { server.listen(); }

    UpdateBundle bundle(QString feedURL = {}) const
    {
        UpdateBundle bundle;
        bundle.shortVersion = QStringLiteral("1.2.0");
        bundle.build = QStringLiteral("120");
        bundle.feedURL = feedURL.isEmpty() ? server.url(QStringLiteral("/tessaline/feed.json")).toString() : feedURL;
        bundle.publicKey = QString::fromLatin1(keys.publicKey.toBase64());
        return bundle;
    }

    void serve(const QByteArray &document, const QByteArray &signature)
    {
        server.route("GET", QStringLiteral("/tessaline/feed.json"),
                     [document](const Testing::RecordedRequest &) { return Testing::FakeResponse::text(document, 200, "application/json"); });
        server.route("GET", QStringLiteral("/tessaline/feed.json.sig"),
                     [signature](const Testing::RecordedRequest &) { return Testing::FakeResponse::text(signature); });
    }

    FeedUpdateFramework &make(UpdateBundle settings)
    {
        const auto log = window;
        framework = std::make_unique<FeedUpdateFramework>(
            std::move(settings),
            FeedUpdateFramework::Services{http, clock, defaults,
                                          [log] { return std::make_unique<RecordingWindow>(log); },
                                          [this](const QUrl &url) { opened << url; }});
        return *framework;
    }
};

} // namespace

Q_DECLARE_METATYPE(UpdateController::Status)

class FeedUpdateFrameworkTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(sodium_init() >= 0); }

    void aUserCheckReadsTheSignedFeed_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<bool>("signedCorrectly");
        QTest::addColumn<UpdateController::Status>("status");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a newer release") << "1.3.0" << "130" << true
                                         << UpdateController::Status(UpdateController::Found{"1.3.0"}) << "found 1.3.0";
        QTest::newRow("the same release") << "1.2.0" << "120" << true
                                          << UpdateController::Status(UpdateController::UpToDate{}) << "up to date";
        QTest::newRow("an older release") << "1.1.0" << "110" << true
                                          << UpdateController::Status(UpdateController::UpToDate{}) << "up to date";
        QTest::newRow("a newer release, badly signed")
            << "1.3.0" << "130" << false
            << UpdateController::Status(UpdateController::Failed{"The update information isn’t signed correctly."})
            << "error: The update information isn’t signed correctly.";
    }

    void aUserCheckReadsTheSignedFeed()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(bool, signedCorrectly);
        QFETCH(UpdateController::Status, status);
        QFETCH(QString, shown);
        World w;
        const QByteArray document = feedDocument(version, build);
        // A signature of other bytes: one changed character is enough.
        QByteArray other = document;
        other.replace("releases", "releaseZ");
        w.serve(document, w.keys.sign(signedCorrectly ? document : other));
        UpdateController updates(w.make(w.bundle()), w.analytics, w.clock, false);
        QVERIFY(updates.isConfigured());

        updates.checkForUpdates();
        QCOMPARE(updates.status(), UpdateController::Status(UpdateController::Checking{}));
        QTRY_COMPARE(updates.status(), status);
        QTRY_COMPARE(w.window->shown, (QStringList{"checking", shown}));
        QCOMPARE(updates.lastChecked(), std::optional(w.clock.wallNow()));
        QCOMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json")), 1);
        QCOMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json.sig")), 1);
        if (!std::holds_alternative<UpdateController::Found>(status))
            return;
        // The framework's window shows the release itself, so no reminder
        // waits; its button opens the release page.
        QVERIFY(!updates.available());
        w.window->openReleasePage();
        QCOMPARE(w.opened, QList<QUrl>{QUrl(QStringLiteral("https://tessaline.example/releases/1.3.0"))});
    }

    void aFeedIsReadOnlyOnceItsSignatureHolds()
    {
        // Text that is no feed at all, signed by another key: the signature
        // fails first, before the document would be found unreadable.
        World w;
        const KeyPair stranger = KeyPair::make();
        w.serve("not a feed", stranger.sign("not a feed"));
        UpdateController updates(w.make(w.bundle()), w.analytics, w.clock, false);
        updates.checkForUpdates();
        QTRY_COMPARE(updates.status(),
                     UpdateController::Status(UpdateController::Failed{"The update information isn’t signed correctly."}));

        // Signed by the right key but unreadable: now it is read, and fails.
        w.serve("not a feed", w.keys.sign("not a feed"));
        updates.checkForUpdates();
        QTRY_COMPARE(updates.status(),
                     UpdateController::Status(UpdateController::Failed{"The update information couldn’t be read."}));
        // A release page that is not https is no release.
        const QByteArray plain = QJsonDocument(QJsonObject{{"version", "1.3.0"}, {"build", "130"},
                                                           {"releasePage", "http://tessaline.example/releases"}})
                                     .toJson();
        w.serve(plain, w.keys.sign(plain));
        updates.checkForUpdates();
        QTRY_VERIFY(w.server.count("GET", QStringLiteral("/tessaline/feed.json")) == 3);
        QTRY_COMPARE(updates.status(),
                     UpdateController::Status(UpdateController::Failed{"The update information couldn’t be read."}));
    }

    void anUnreachableFeedFails()
    {
        World w;
        // A port that nothing listens on any more.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        const QString address = QStringLiteral("http://127.0.0.1:%1/tessaline/feed.json").arg(port);
        UpdateController updates(w.make(w.bundle(address)), w.analytics, w.clock, false);
        updates.checkForUpdates();
        QTRY_COMPARE(updates.status(),
                     UpdateController::Status(UpdateController::Failed{"The update server couldn’t be reached."}));
        QTRY_COMPARE(w.window->shown, (QStringList{"checking", "error: The update server couldn’t be reached."}));
    }

    void plainHttpElsewhereIsNoFeed()
    {
        World w;
        UpdateController updates(w.make(w.bundle(QStringLiteral("http://updates.example.com/feed.json"))), w.analytics,
                                 w.clock, false);
        QVERIFY(!updates.isConfigured());
        QVERIFY(!updates.controller());
        updates.checkForUpdates();
        QCOMPARE(updates.status(), UpdateController::Status(UpdateController::Idle{}));
        QVERIFY(w.window->shown.isEmpty());
    }

    void scheduledChecksRunOnlyWhenTheUserTurnsThemOn()
    {
        World w;
        const QByteArray document = feedDocument(QStringLiteral("1.3.0"), QStringLiteral("130"));
        w.serve(document, w.keys.sign(document));
        UpdateController updates(w.make(w.bundle()), w.analytics, w.clock, false);
        updates.start();
        UpdateFramework::Updater &updater = updates.controller()->updater();
        QVERIFY(!updater.automaticallyChecksForUpdates());
        w.clock.advance(std::chrono::days(3));
        QCoreApplication::processEvents();
        QCOMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json")), 0);

        // Turned on: a day after the last check (there was none, so a day
        // from now), and every day after it.
        updater.setAutomaticallyChecksForUpdates(true);
        w.clock.advance(std::chrono::hours(23));
        QCoreApplication::processEvents();
        QCOMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json")), 0);
        w.clock.advance(std::chrono::hours(1));
        QTRY_COMPARE(updates.status(), UpdateController::Status(UpdateController::Found{"1.3.0"}));
        // Found in the background: not shown by the framework, offered as
        // a reminder.
        QVERIFY(updates.available());
        QVERIFY(w.window->shown.isEmpty());
        w.clock.advance(std::chrono::days(1));
        QTRY_COMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json")), 2);
    }

    void theOnboardingsForcedCheckEndsInDone()
    {
        // Every release is information only here: nothing is installed.
        World w;
        const QByteArray document = feedDocument(QStringLiteral("1.3.0"), QStringLiteral("130"));
        w.serve(document, w.keys.sign(document));
        FeedUpdateFramework &framework = w.make(w.bundle());
        OnboardingUpdater updater(framework, w.clock);
        updater.start();
        QCOMPARE(updater.phase(), OnboardingUpdater::Phase(OnboardingUpdater::Checking{}));
        QTRY_COMPARE(updater.phase(), OnboardingUpdater::Phase(OnboardingUpdater::Done{}));
        QCOMPARE(w.server.count("GET", QStringLiteral("/tessaline/feed.json")), 1);
        QVERIFY(w.window->shown.isEmpty());
    }
};

QTEST_MAIN(FeedUpdateFrameworkTest)
#include "FeedUpdateFrameworkTest.moc"
