#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/Preferences.h"

#include <QTest>

using namespace Tessaline;

namespace {

struct Fixture
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    QHash<QString, QString> environment;

    AppConfig config()
    {
        return AppConfig(defaults, [this](const QString &name) -> std::optional<QString> {
            if (!environment.contains(name))
                return std::nullopt;
            return environment.value(name);
        });
    }
};

} // namespace

class AppConfigTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void backendBaseURL_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QString>("expected");
        const QString builtIn = AppConfig::builtInBackendBaseURL().toString();
        QTest::newRow("nothing stored") << QJsonValue() << builtIn;
        QTest::newRow("https with spaces around") << QJsonValue(QStringLiteral("  https://api.example.com/api \n"))
                                                  << QStringLiteral("https://api.example.com/api");
        QTest::newRow("only spaces and line breaks") << QJsonValue(QStringLiteral(" \n\t ")) << builtIn;
        QTest::newRow("does not parse") << QJsonValue(QStringLiteral("https://exa mple.com")) << builtIn;
        QTest::newRow("relative text") << QJsonValue(QStringLiteral("backend")) << builtIn;
        QTest::newRow("not text") << QJsonValue(42) << builtIn;
        QTest::newRow("plain http to loopback") << QJsonValue(QStringLiteral("http://127.0.0.1:8765"))
                                                << QStringLiteral("http://127.0.0.1:8765");
        QTest::newRow("plain http to localhost") << QJsonValue(QStringLiteral("http://localhost:8765"))
                                                 << QStringLiteral("http://localhost:8765");
        QTest::newRow("plain http to IPv6 loopback") << QJsonValue(QStringLiteral("http://[::1]:8765"))
                                                     << QStringLiteral("http://[::1]:8765");
        // Tokens would travel in the clear.
        QTest::newRow("plain http elsewhere") << QJsonValue(QStringLiteral("http://api.example.com")) << builtIn;
        QTest::newRow("plain http to a LAN address") << QJsonValue(QStringLiteral("http://192.168.1.10")) << builtIn;
        QTest::newRow("another scheme") << QJsonValue(QStringLiteral("ftp://api.example.com")) << builtIn;
    }

    void backendBaseURL()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QString, expected);
        Fixture f;
        if (!stored.isUndefined())
            f.defaults.setValue(AppConfig::backendBaseURLKey, stored);
        QCOMPARE(f.config().backendBaseURL().toString(), expected);
    }

    void builtInAddressIsSecure()
    {
        QCOMPARE(AppConfig::builtInBackendBaseURL().scheme(), QStringLiteral("https"));
        QVERIFY(AppConfig::isUsableBaseURL(AppConfig::builtInBackendBaseURL()));
    }

    void aChangedPreferenceAppliesToTheNextLookup()
    {
        Fixture f;
        const AppConfig config = f.config();
        f.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("https://one.example.com"));
        QCOMPARE(config.backendBaseURL().host(), QStringLiteral("one.example.com"));
        f.defaults.setString(AppConfig::backendBaseURLKey, QStringLiteral("https://two.example.com"));
        QCOMPARE(config.backendBaseURL().host(), QStringLiteral("two.example.com"));
    }

    void googleClient_data()
    {
        QTest::addColumn<QString>("variable");
        QTest::addColumn<QString>("key");
        QTest::addRow("identifier") << AppConfig::googleClientIDVariable << AppConfig::googleClientIDKey;
        QTest::addRow("secret") << AppConfig::googleClientSecretVariable << AppConfig::googleClientSecretKey;
    }

    void googleClient()
    {
        QFETCH(QString, variable);
        QFETCH(QString, key);
        Fixture f;
        auto lookup = [&] {
            const AppConfig config = f.config();
            return variable == AppConfig::googleClientIDVariable ? config.googleClientID() : config.googleClientSecret();
        };
        QCOMPARE(lookup(), std::nullopt); // no built-in value

        f.defaults.setString(key, QStringLiteral("  from-preferences  "));
        QCOMPARE(lookup(), QStringLiteral("from-preferences"));

        f.environment.insert(variable, QStringLiteral(" \t "));
        QCOMPARE(lookup(), QStringLiteral("from-preferences")); // blank falls through

        f.environment.insert(variable, QStringLiteral(" from-environment\n"));
        QCOMPARE(lookup(), QStringLiteral("from-environment"));

        f.environment.remove(variable);
        f.defaults.setString(key, QStringLiteral("   "));
        QCOMPARE(lookup(), std::nullopt);
    }

    void endpointAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("chat");
        QTest::newRow("https") << "https://api.example.com" << "https://api.example.com/v1/auth/setup"
                               << "wss://api.example.com/v1/chat";
        QTest::newRow("base with a path") << "https://api.example.com/api" << "https://api.example.com/api/v1/auth/setup"
                                          << "wss://api.example.com/api/v1/chat";
        QTest::newRow("base path ending in a slash") << "https://api.example.com/api/"
                                                     << "https://api.example.com/api/v1/auth/setup"
                                                     << "wss://api.example.com/api/v1/chat";
        QTest::newRow("loopback http") << "http://127.0.0.1:8765" << "http://127.0.0.1:8765/v1/auth/setup"
                                       << "ws://127.0.0.1:8765/v1/chat";
    }

    void endpointAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, setup);
        QFETCH(QString, chat);
        const QUrl baseURL(base);
        QCOMPARE(BackendEndpoints::url(baseURL, BackendEndpoints::setupStatus.path).toString(), setup);
        QCOMPARE(BackendEndpoints::chatURL(baseURL).toString(), chat);
    }

    void bearerRequestsCarryTheTokenAndJSON()
    {
        const HttpRequest request = BackendEndpoints::request(QUrl(QStringLiteral("https://api.example.com")),
                                                              BackendEndpoints::setupStatus, "{}", QStringLiteral("tok"));
        QCOMPARE(request.method, QByteArray("PUT"));
        QCOMPARE(request.timeout, Duration(std::chrono::seconds(15)));
        QVERIFY(request.headers.contains(std::pair<QByteArray, QByteArray>("Authorization", "Bearer tok")));
        QVERIFY(request.headers.contains(std::pair<QByteArray, QByteArray>("Content-Type", "application/json")));
        // The token endpoints never carry a bearer token.
        const HttpRequest refresh = BackendEndpoints::request(QUrl(QStringLiteral("https://api.example.com")),
                                                              BackendEndpoints::authRefresh, "{}", QStringLiteral("tok"));
        for (const auto &header : refresh.headers)
            QVERIFY(header.first != "Authorization");
    }
};

QTEST_GUILESS_MAIN(AppConfigTest)
#include "AppConfigTest.moc"
