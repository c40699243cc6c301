#include "FakeGoogleOAuth.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Platform/Linux/SecretServiceKeychain.h"
#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/Integrations/OAuthSession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// What the Secret Service holds for the store's service, read with
// libsecret's own tool rather than through our code.
QStringList storedAccounts()
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), KeychainStore::service});
    tool.waitForFinished(10000);
    QStringList accounts;
    const QString output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    for (const QString &line : output.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("attribute.user = ")))
            accounts << line.mid(17).trimmed();
    accounts.sort();
    return accounts;
}

OAuthCredentials credentials(const QString &access)
{
    OAuthCredentials c;
    c.accessToken = access;
    c.refreshToken = QStringLiteral("1//refresh");
    c.scopes = {QStringLiteral("openid")};
    c.expiresAt = StoredDate{86400.25};
    return c;
}

} // namespace

// The keychain store against a real GNOME Keyring on this test's own session
// bus, unlocked with a test password.
class SecretServiceKeychainTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        const QByteArray password = qgetenv("TESSALINE_TEST_KEYRING_PASSWORD");
        QVERIFY2(!password.isEmpty(), "TESSALINE_TEST_KEYRING_PASSWORD is not set");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus");
        m_daemon.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_daemon.setArguments({QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start();
        QVERIFY2(m_daemon.waitForStarted(10000), qPrintable(m_daemon.errorString()));
        m_daemon.write(password);
        m_daemon.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(
            QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")), 10000);
    }

    void cleanupTestCase()
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }

    void storesReplacesAndDeletes()
    {
        Platform::SecretServiceKeychain keychain;
        KeychainStore store(keychain);
        QVERIFY(QCoro::waitFor(store.saveCredentials(credentials(QStringLiteral("first")), QStringLiteral("google"))));
        QVERIFY(QCoro::waitFor(store.saveCredentials(credentials(QStringLiteral("second")), QStringLiteral("google"))));
        BackendSessionTokens tokens{QStringLiteral("acc"), QStringLiteral("ref"), std::nullopt, QStringLiteral("a@example.com")};
        QVERIFY(QCoro::waitFor(store.save(tokens, BackendSessionTokens::keychainAccount)));
        QCOMPARE(storedAccounts(), (QStringList{"backend-session", "google"}));

        const auto loaded = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(loaded && *loaded);
        QCOMPARE(**loaded, credentials(QStringLiteral("second")));
        QCOMPARE(**QCoro::waitFor(store.load<BackendSessionTokens>(BackendSessionTokens::keychainAccount)), tokens);
        const auto never = QCoro::waitFor(store.loadCredentials(QStringLiteral("google-login")));
        QVERIFY(never && !*never);

        QVERIFY(QCoro::waitFor(store.remove(QStringLiteral("google"))));
        QVERIFY(QCoro::waitFor(store.remove(QStringLiteral("google")))); // already gone
        QCOMPARE(storedAccounts(), QStringList{"backend-session"});
        QVERIFY(QCoro::waitFor(store.remove(BackendSessionTokens::keychainAccount)));
    }

    void aFullSignInEndsInTheKeychain()
    {
        ManualClock clock;
        HttpSession http(clock);
        Platform::SecretServiceKeychain keychain;
        KeychainStore store(keychain);
        FakeGoogleOAuth google(clock, QStringLiteral("client"));
        QVERIFY(google.listen());
        FakeBrowser browser;
        OAuthSession session(OAuthProviderConfig::googleSignIn(QStringLiteral("client"), std::nullopt, google.endpoints()),
                             store, http);
        session.openURL = [&browser](const QUrl &url) { browser.open(url); };
        TaskProbe probe(session.connect());
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 15000);
        QVERIFY2(probe.value(), probe.value() ? "" : qPrintable(OAuthSession::describe(probe.value().error())));
        QVERIFY(storedAccounts().contains(QStringLiteral("google-login")));
        const auto stored = QCoro::waitFor(store.loadCredentials(QStringLiteral("google-login")));
        QVERIFY(stored && *stored);
        QCOMPARE((*stored)->accountLabel, QStringLiteral("person@example.com"));
        QVERIFY((*stored)->idToken);
        QCOMPARE(QCoro::waitFor(session.accountLabel()), QStringLiteral("person@example.com"));
        QCoro::waitFor(session.disconnect());
        QVERIFY(!storedAccounts().contains(QStringLiteral("google-login")));
    }

private:
    QProcess m_daemon;
};

QTEST_GUILESS_MAIN(SecretServiceKeychainTest)
#include "SecretServiceKeychainTest.moc"
