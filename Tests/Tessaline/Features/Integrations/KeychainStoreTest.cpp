#include "FakeKeychain.h"

#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonArray>
#include <QTest>
#include <QTimeZone>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString service = QStringLiteral("com.tessaline.app.integrations");

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, ms), QTimeZone::utc());
}

OAuthCredentials full()
{
    OAuthCredentials c;
    c.accessToken = QStringLiteral("ya29.access");
    c.refreshToken = QStringLiteral("1//refresh");
    c.expiresAt = StoredDate::fromDateTime(utc(2001, 1, 2, 0, 0, 1, 500));
    c.scopes = {QStringLiteral("openid"), QStringLiteral("email")};
    c.accountLabel = QStringLiteral("person@example.com");
    c.idToken = QStringLiteral("id.token.here");
    return c;
}

} // namespace

class KeychainStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void credentialsAreStoredAsTheExactCompactRecord()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        QVERIFY(QCoro::waitFor(store.saveCredentials(full(), QStringLiteral("google"))).has_value());
        const QByteArray stored = keychain.item(service, QStringLiteral("google"));
        QVERIFY(!stored.contains(' ') && !stored.contains('\n'));
        const QJsonObject object = QJsonDocument::fromJson(stored).object();
        QCOMPARE(object.keys(), (QStringList{"accessToken", "accountLabel", "expiresAt", "idToken", "refreshToken", "scopes"}));
        // One day, one second and a half after 2001-01-01 00:00:00 UTC.
        QCOMPARE(object.value("expiresAt").toDouble(), 86401.5);
        QCOMPARE(object.value("scopes").toArray(), QJsonArray({"openid", "email"}));

        const auto loaded = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(loaded && *loaded);
        QCOMPARE(**loaded, full());
    }

    void absentOptionalsAreLeftOut()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        OAuthCredentials bare;
        bare.accessToken = QStringLiteral("a");
        QVERIFY(QCoro::waitFor(store.saveCredentials(bare, QStringLiteral("google-login"))).has_value());
        QCOMPARE(keychain.item(service, QStringLiteral("google-login")), QByteArray(R"({"accessToken":"a","scopes":[]})"));
    }

    void storedRecordsDecode_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QDateTime>("expiresAt");
        QTest::newRow("the 2001 epoch") << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":0})") << true
                                       << utc(2001, 1, 1);
        QTest::newRow("one day later") << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":86400})") << true
                                       << utc(2001, 1, 2);
        // Written elsewhere with a finer fraction than milliseconds: the
        // instant is kept to the last digit.
        QTest::newRow("four ten-thousandths past a day")
            << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":86400.0004})") << true << utc(2001, 1, 2);
        QTest::newRow("a microsecond after the epoch")
            << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":1e-6})") << true << utc(2001, 1, 1);
        QTest::newRow("a fraction of a second in 2026")
            << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":789300000.123456})") << true
            << utc(2026, 1, 5, 10, 0, 0, 123);
        QTest::newRow("before the epoch") << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":-0.0005})") << true
                                          << utc(2000, 12, 31, 23, 59, 59, 999);
        QTest::newRow("nulls are absent")
            << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":null,"refreshToken":null})") << true << QDateTime();
        QTest::newRow("an extra key is ignored") << QByteArray(R"({"accessToken":"a","scopes":[],"other":1})") << true
                                                 << QDateTime();
        QTest::newRow("no scopes") << QByteArray(R"({"accessToken":"a"})") << false << QDateTime();
        QTest::newRow("no access token") << QByteArray(R"({"scopes":[]})") << false << QDateTime();
        QTest::newRow("expiry as text") << QByteArray(R"({"accessToken":"a","scopes":[],"expiresAt":"soon"})") << false
                                        << QDateTime();
        QTest::newRow("a scope that is not text") << QByteArray(R"({"accessToken":"a","scopes":[1]})") << false
                                                  << QDateTime();
        QTest::newRow("not JSON") << QByteArray("plain text") << false << QDateTime();
    }

    void storedRecordsDecode()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(QDateTime, expiresAt);
        FakeKeychain keychain;
        keychain.items.insert({service, QStringLiteral("google")}, json);
        KeychainStore store(keychain);
        const auto loaded = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(loaded.has_value()); // undecodable data is "nothing stored", not an error
        QCOMPARE(loaded->has_value(), decodes);
        if (decodes) {
            QCOMPARE((*loaded)->expiresAt ? (*loaded)->expiresAt->toDateTime() : QDateTime(), expiresAt);
            QVERIFY(!(*loaded)->refreshToken && !(*loaded)->accountLabel && !(*loaded)->idToken);
            // Saved again, the record keeps its expiry exactly as it was stored.
            QVERIFY(QCoro::waitFor(store.saveCredentials(**loaded, QStringLiteral("google"))).has_value());
            const QJsonValue before = QJsonDocument::fromJson(json).object().value("expiresAt");
            const QJsonValue after = QJsonDocument::fromJson(keychain.item(service, QStringLiteral("google"))).object().value("expiresAt");
            if (before.isDouble())
                QCOMPARE(after, before); // exactly, not within a tolerance
            else
                QVERIFY(after.isUndefined());
        }
    }

    // An item is decoded up to the cap; one byte more is an error of its
    // own, for either record, and the item stays as it was.
    void itemsStopAtTheCap_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<qint64>("size");
        QTest::newRow("credentials at the cap") << QStringLiteral("google") << KeychainStore::maximumItemSize;
        QTest::newRow("credentials past the cap") << QStringLiteral("google") << KeychainStore::maximumItemSize + 1;
        QTest::newRow("session at the cap") << BackendSessionTokens::keychainAccount << KeychainStore::maximumItemSize;
        QTest::newRow("session past the cap") << BackendSessionTokens::keychainAccount << KeychainStore::maximumItemSize + 1;
    }
    void itemsStopAtTheCap()
    {
        QFETCH(QString, account);
        QFETCH(qint64, size);
        QCOMPARE(KeychainStore::maximumItemSize, qint64(1) << 20);
        const bool session = account == BackendSessionTokens::keychainAccount;
        QByteArray json = session ? R"({"accessToken":"a","refreshToken":"r"})" : R"({"accessToken":"a","scopes":[]})";
        json.append(QByteArray(qsizetype(size) - json.size(), ' '));
        FakeKeychain keychain;
        keychain.items.insert({service, account}, json);
        KeychainStore store(keychain);
        const auto said = [&]() -> QString {
            if (session) {
                const auto loaded = QCoro::waitFor(store.load<BackendSessionTokens>(account));
                return loaded ? (*loaded ? QStringLiteral("read") : QStringLiteral("nothing")) : loaded.error().description();
            }
            const auto loaded = QCoro::waitFor(store.loadCredentials(account));
            return loaded ? (*loaded ? QStringLiteral("read") : QStringLiteral("nothing")) : loaded.error().description();
        }();
        if (size <= KeychainStore::maximumItemSize) {
            QCOMPARE(said, QStringLiteral("read"));
        } else {
            QCOMPARE(said, QStringLiteral("Keychain error: the item is larger than 1048576 bytes."));
            QCOMPARE(keychain.item(service, account), json);
        }
    }

    void sessionRecordRoundTrip()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        BackendSessionTokens tokens{QStringLiteral("acc"), QStringLiteral("ref"), utc(2026, 1, 5, 10), std::nullopt};
        QVERIFY(QCoro::waitFor(store.save(tokens, BackendSessionTokens::keychainAccount)).has_value());
        const QJsonObject object = QJsonDocument::fromJson(keychain.item(service, "backend-session")).object();
        QCOMPARE(object.keys(), (QStringList{"accessToken", "expiresAt", "refreshToken"}));
        QCOMPARE(object.value("expiresAt").toDouble(), double(utc(2001, 1, 1).secsTo(utc(2026, 1, 5, 10))));
        const auto loaded = QCoro::waitFor(store.load<BackendSessionTokens>(BackendSessionTokens::keychainAccount));
        QVERIFY(loaded && *loaded);
        QCOMPARE(**loaded, tokens);

        keychain.items.insert({service, "backend-session"}, R"({"accessToken":"a","refreshToken":"r","email":"x@example.com"})");
        const auto withEmail = QCoro::waitFor(store.load<BackendSessionTokens>(BackendSessionTokens::keychainAccount));
        QCOMPARE((*withEmail)->email, QStringLiteral("x@example.com"));
        QVERIFY(!(*withEmail)->expiresAt);

        keychain.items.insert({service, "backend-session"}, R"({"accessToken":"a"})");
        QVERIFY(!*QCoro::waitFor(store.load<BackendSessionTokens>(BackendSessionTokens::keychainAccount)));
    }

    void accountsAreSeparateAndSavesReplace()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        QVERIFY(QCoro::waitFor(store.saveCredentials(full(), QStringLiteral("google-login"))).has_value());
        OAuthCredentials first = full();
        first.accessToken = QStringLiteral("first");
        OAuthCredentials second = full();
        second.accessToken = QStringLiteral("second");
        QVERIFY(QCoro::waitFor(store.saveCredentials(first, QStringLiteral("google"))).has_value());
        QVERIFY(QCoro::waitFor(store.saveCredentials(second, QStringLiteral("google"))).has_value());
        QCOMPARE(keychain.items.size(), 2);
        QCOMPARE((*QCoro::waitFor(store.loadCredentials(QStringLiteral("google"))))->accessToken, QStringLiteral("second"));
        QCOMPARE((*QCoro::waitFor(store.loadCredentials(QStringLiteral("google-login"))))->accessToken, full().accessToken);
        // A save is one replacing write: the old item is never removed first.
        QCOMPARE(keychain.removals, 0);
    }

    void aFailedSaveKeepsTheOldItem()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        QVERIFY(QCoro::waitFor(store.saveCredentials(full(), QStringLiteral("google"))).has_value());
        keychain.nextWriteFailure = Platform::KeychainFailure{5, QStringLiteral("The keyring is locked")};
        OAuthCredentials newer = full();
        newer.accessToken = QStringLiteral("newer");
        const auto saved = QCoro::waitFor(store.saveCredentials(newer, QStringLiteral("google")));
        QVERIFY(!saved);
        QCOMPARE(saved.error().description(), QStringLiteral("Keychain error: The keyring is locked"));
        QCOMPARE((*QCoro::waitFor(store.loadCredentials(QStringLiteral("google"))))->accessToken, full().accessToken);
    }

    void missingItemsAndErrors()
    {
        FakeKeychain keychain;
        KeychainStore store(keychain);
        const auto never = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(never && !*never);
        QVERIFY(QCoro::waitFor(store.remove(QStringLiteral("google"))).has_value());

        keychain.nextReadFailure = Platform::KeychainFailure{-25293, {}};
        const auto failed = QCoro::waitFor(store.loadCredentials(QStringLiteral("google")));
        QVERIFY(!failed);
        QCOMPARE(failed.error().description(), QStringLiteral("Keychain error: status -25293"));
        const KeychainStore::StoreError encoding{KeychainStore::StoreError::Kind::encoding, 0, {}};
        QCOMPARE(encoding.description(), QStringLiteral("Couldn't encode credentials."));
    }
};

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "KeychainStoreTest.moc"
