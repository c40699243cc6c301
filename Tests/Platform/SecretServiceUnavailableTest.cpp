#include "Platform/Linux/SecretServiceKeychain.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QDirIterator>
#include <QTest>

using namespace Tessaline;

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
