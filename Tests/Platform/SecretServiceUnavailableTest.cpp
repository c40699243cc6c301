#include "LogCapture.h"
#include "ManualClock.h"

#include "Platform/Linux/SecretServiceKeychain.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QDirIterator>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

// Without a Secret Service the store fails with its keychain sentence, and
// nothing is written anywhere else.
class SecretServiceUnavailableTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void failsWithoutAPlaintextFallback()
    {
        Platform::SecretServiceKeychain keychain;
        KeychainStore store(keychain);
        OAuthCredentials c;
        c.accessToken = QStringLiteral("secret-access-token-value");
        const auto saved = QCoro::waitFor(store.saveCredentials(c, QStringLiteral("google")));
        QVERIFY(!saved);
        QVERIFY2(saved.error().description().startsWith(QStringLiteral("Keychain error: ")),
                 qPrintable(saved.error().description()));
        qInfo() << "without a Secret Service:" << saved.error().description();
        const auto loaded = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(!loaded);

        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("secret-access-token-value"), qPrintable(file.fileName()));
        }
    }

    // The launch's restore cannot tell whether a session is stored: it says
    // so, in the log and in the account's state, instead of reading as
    // signed out.
    void theSessionRestoreSaysTheKeychainCannotBeRead()
    {
        ManualClock clock;
        HttpSession http(clock);
        Platform::SecretServiceKeychain keychain;
        KeychainStore store(keychain);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        ProductAnalytics analytics(defaults, clock);
        AuthStore auth(store, http, AppConfig(defaults, [](const QString &) { return std::optional<QString>(); }),
                       defaults, analytics);
        LogCapture logs;
        QCoro::waitFor(auth.restore());
        QCOMPARE(auth.state().kind, AuthStore::State::Case::failed);
        QVERIFY2(auth.state().message.startsWith(QStringLiteral("Keychain error: ")), qPrintable(auth.state().message));
        QVERIFY(auth.state().message.size() > 16);
        const QList<LogCapture::Line> lines = logs.linesIn(QStringLiteral("com.marrowfinches.tessaline.Auth"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.at(0).type, QtWarningMsg);
        QCOMPARE(lines.at(0).message,
                 QStringLiteral("the keychain could not be read, so no session was restored: ") + auth.state().message);
    }
};

int main(int argc, char *argv[])
{
    // No session bus to reach: no Secret Service, and none can be started.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tessaline-no-bus");
    QCoreApplication app(argc, argv);
    SecretServiceUnavailableTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SecretServiceUnavailableTest.moc"
