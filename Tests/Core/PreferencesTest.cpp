#include "Tessaline/Core/JsonFilePreferencesStore.h"
#include "Tessaline/Core/Preferences.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Tessaline;

namespace {
const QString domain = QStringLiteral("com.marrowfinches.tessaline");
}

class PreferencesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valuesKeepTheirTypesAcrossRuns()
    {
        QTemporaryDir folder;
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        {
            Preferences defaults(store, domain);
            defaults.setBool(QStringLiteral("Tessaline.notchEnabled"), false);
            defaults.setInteger(QStringLiteral("Tessaline.brackwelDictatedWords"), 42);
            defaults.setDouble(QStringLiteral("Tessaline.responseFontSize"), 21.5);
            defaults.setString(QStringLiteral("Tessaline.ttsVoice"), QStringLiteral("Algenib"));
            defaults.setValue(QStringLiteral("Tessaline.mcpServers"), QJsonArray{QJsonObject{{"name", "files"}}});
            // Keys are verbatim: an e-mail address and a slash are not groups.
            defaults.setBool(QStringLiteral("Tessaline.profile.ada@example.com/firstName"), true);
        }
        Preferences reopened(store, domain);
        QCOMPARE(reopened.value(QStringLiteral("Tessaline.notchEnabled")), QJsonValue(false));
        QVERIFY(reopened.value(QStringLiteral("Tessaline.notchEnabled")).isBool());
        QCOMPARE(reopened.integerValue(QStringLiteral("Tessaline.brackwelDictatedWords")), 42);
        QCOMPARE(reopened.doubleValue(QStringLiteral("Tessaline.responseFontSize")), 21.5);
        QCOMPARE(reopened.stringValue(QStringLiteral("Tessaline.ttsVoice")), QStringLiteral("Algenib"));
        QCOMPARE(reopened.arrayValue(QStringLiteral("Tessaline.mcpServers"))->first().toObject().value("name"),
                 QJsonValue("files"));
        QVERIFY(reopened.boolValue(QStringLiteral("Tessaline.profile.ada@example.com/firstName")));

        // The file on disk is plain JSON with native types.
        QFile file(store->pathForDomain(domain));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject onDisk = QJsonDocument::fromJson(file.readAll()).object();
        QVERIFY(onDisk.value(QStringLiteral("Tessaline.notchEnabled")).isBool());
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{domain + ".json"});
    }

    void registeredDefaultsStayApart()
    {
        auto store = std::make_shared<MemoryPreferencesStore>();
        Preferences defaults(store, domain);
        defaults.registerDefaults({{QStringLiteral("Tessaline.clickToOpen"), true}});
        QVERIFY(defaults.boolValue(QStringLiteral("Tessaline.clickToOpen")));
        QVERIFY(!defaults.contains(QStringLiteral("Tessaline.clickToOpen")));
        QVERIFY(!store->load(domain).has_value());

        defaults.setBool(QStringLiteral("Tessaline.clickToOpen"), false);
        QVERIFY(defaults.contains(QStringLiteral("Tessaline.clickToOpen")));
        QVERIFY(!defaults.boolValue(QStringLiteral("Tessaline.clickToOpen")));

        defaults.remove(QStringLiteral("Tessaline.clickToOpen"));
        QVERIFY(!defaults.contains(QStringLiteral("Tessaline.clickToOpen")));
        QVERIFY(defaults.boolValue(QStringLiteral("Tessaline.clickToOpen")));
        QVERIFY(defaults.value(QStringLiteral("Tessaline.unknown")).isUndefined());
    }

    void numbersReadAlike_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<double>("real");
        QTest::addColumn<bool>("flag");
        QTest::newRow("integer") << QJsonValue(qint64(7)) << qint64(7) << 7.0 << true;
        QTest::newRow("whole double") << QJsonValue(19.0) << qint64(19) << 19.0 << true;
        QTest::newRow("fraction truncates") << QJsonValue(2.75) << qint64(2) << 2.75 << true;
        QTest::newRow("negative fraction") << QJsonValue(-2.75) << qint64(-2) << -2.75 << true;
        QTest::newRow("zero") << QJsonValue(0) << qint64(0) << 0.0 << false;
        QTest::newRow("bool") << QJsonValue(true) << qint64(1) << 1.0 << true;
        QTest::newRow("numeric text") << QJsonValue("12.5") << qint64(12) << 12.5 << true;
        QTest::newRow("other text") << QJsonValue("left") << qint64(0) << 0.0 << false;
        QTest::newRow("list") << QJsonValue(QJsonArray{1}) << qint64(0) << 0.0 << false;
    }

    void numbersReadAlike()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(qint64, integer);
        QFETCH(double, real);
        QFETCH(bool, flag);
        QTemporaryDir folder;
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        Preferences(store, domain).setValue(QStringLiteral("k"), stored);
        Preferences defaults(store, domain); // read back from the file
        QCOMPARE(defaults.integerValue(QStringLiteral("k")), integer);
        QCOMPARE(defaults.doubleValue(QStringLiteral("k")), real);
        QCOMPARE(defaults.boolValue(QStringLiteral("k")), flag);
    }

    // A stored number no typed read can give reads as the key's registered
    // default: past the range of an integer, infinite, or not a number.
    void numbersNoReadCanGiveReadAsTheDefault_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QJsonValue>("registered");
        QTest::addColumn<qint64>("integer");
        QTest::addColumn<double>("real");
        QTest::addColumn<bool>("flag");
        const QJsonValue five(5);
        const QJsonValue none(QJsonValue::Undefined);
        QTest::newRow("1e300") << QByteArray("1e300") << five << qint64(5) << 1e300 << true;
        QTest::newRow("-1e300") << QByteArray("-1e300") << five << qint64(5) << -1e300 << true;
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << five << qint64(5) << 9223372036854775808.0 << true;
        QTest::newRow("the largest integer") << QByteArray("9223372036854775807") << five
                                             << std::numeric_limits<qint64>::max() << 9223372036854775807.0 << true;
        QTest::newRow("the smallest integer") << QByteArray("-9223372036854775808") << five
                                              << std::numeric_limits<qint64>::min() << -9223372036854775808.0 << true;
        QTest::newRow("1e300 without a default") << QByteArray("1e300") << none << qint64(0) << 1e300 << true;
        QTest::newRow("text past a double's range") << QByteArray("\"1e400\"") << five << qint64(5) << 5.0 << true;
        QTest::newRow("infinite text") << QByteArray("\"-inf\"") << five << qint64(5) << 5.0 << true;
        QTest::newRow("not-a-number text") << QByteArray("\"nan\"") << five << qint64(5) << 5.0 << true;
        QTest::newRow("not-a-number text without a default") << QByteArray("\"nan\"") << none << qint64(0) << 0.0
                                                             << false;
    }
    void numbersNoReadCanGiveReadAsTheDefault()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QJsonValue, registered);
        QFETCH(qint64, integer);
        QFETCH(double, real);
        QFETCH(bool, flag);
        QTemporaryDir folder;
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        {
            QFile file(store->pathForDomain(domain));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"Tessaline.brackwelDictatedWords\": " + stored + "}");
        }
        Preferences defaults(store, domain);
        QVERIFY(defaults.contains(QStringLiteral("Tessaline.brackwelDictatedWords")));
        if (!registered.isUndefined())
            defaults.registerDefaults({{QStringLiteral("Tessaline.brackwelDictatedWords"), registered}});
        QCOMPARE(defaults.integerValue(QStringLiteral("Tessaline.brackwelDictatedWords")), integer);
        QCOMPARE(defaults.doubleValue(QStringLiteral("Tessaline.brackwelDictatedWords")), real);
        QCOMPARE(defaults.boolValue(QStringLiteral("Tessaline.brackwelDictatedWords")), flag);
    }

    // A save killed in its middle leaves a copy of the preferences beside
    // the file; the first load of the domain removes it once it is a minute
    // old, and nothing of other programs or domains, nor the user's own
    // copies.
    void leftoversOfInterruptedSavesAreRemoved()
    {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        const auto write = [&dir](const QString &name, const QByteArray &bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(bytes);
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-120), QFileDevice::FileModificationTime));
        };
        const QString leftover = domain + QStringLiteral(".json.tessaline-save-5e884898da280471");
        write(domain + QStringLiteral(".json"), R"({"Tessaline.notchEnabled": false})");
        write(leftover, R"({"Tessaline.notchEnabled": true})");
        write(QStringLiteral("com.other.app.json.tessaline-save-5e884898da280471"), "another program's");
        write(domain + QStringLiteral(".json.unreadable-20260105T090000Z"), "kept aside");
        write(domain + QStringLiteral(".json.backup"), "the user's copy");
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        Preferences defaults(store, domain);
        QCOMPARE(defaults.value(QStringLiteral("Tessaline.notchEnabled")), QJsonValue(false));
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name),
                 (QStringList{"com.marrowfinches.tessaline.json", "com.marrowfinches.tessaline.json.backup",
                              "com.marrowfinches.tessaline.json.unreadable-20260105T090000Z",
                              "com.other.app.json.tessaline-save-5e884898da280471"}));
    }

    void changedArrivesFromTheEventLoopAfterTheWrite()
    {
        QTemporaryDir folder;
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        Preferences defaults(store, domain);
        QStringList seenOnDisk;
        connect(&defaults, &Preferences::changed, this, [&](const QString &key) {
            // By the time the signal arrives the value is already in the file.
            seenOnDisk << key + u'=' + QString::number(store->load(domain)->value(key).toInt());
        });
        QSignalSpy spy(&defaults, &Preferences::changed);
        defaults.setInteger(QStringLiteral("Tessaline.a"), 1);
        defaults.setInteger(QStringLiteral("Tessaline.b"), 2);
        defaults.setInteger(QStringLiteral("Tessaline.b"), 2); // unchanged: no signal
        QCOMPARE(spy.count(), 0);                             // not synchronously
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("Tessaline.a"));
        QCOMPARE(seenOnDisk, (QStringList{"Tessaline.a=1", "Tessaline.b=2"}));
    }

    void unreadableFileIsKeptAside()
    {
        QTemporaryDir folder;
        auto store = std::make_shared<JsonFilePreferencesStore>(folder.path());
        const QString path = store->pathForDomain(domain);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"Tessaline.notchEnabled\": fal");
        }
        Preferences defaults(store, domain);
        QVERIFY(!defaults.contains(QStringLiteral("Tessaline.notchEnabled")));
        defaults.setBool(QStringLiteral("Tessaline.notchEnabled"), true);
        const QStringList aside = QDir(folder.path()).entryList({domain + ".json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QDir(folder.path()).filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("{\"Tessaline.notchEnabled\": fal"));

        // Another unreadable file within the same second is kept beside the first.
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write("[2]");
        }
        QVERIFY(!store->load(domain));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(folder.path()).entryList({domain + ".json.unreadable-*"}, QDir::Files).size(), 2);
    }

    // Keys and texts that begin with a byte order mark, raw or escaped: read
    // without the mark, so the values read write back and read again.
    void textsBeginningWithAByteOrderMarkReadBackAsRead()
    {
        QTemporaryDir folder;
        JsonFilePreferencesStore store(folder.path());
        {
            QFile file(store.pathForDomain(domain));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("{\"\xEF\xBB\xBFTessaline.count\": 19, \"Tessaline.name\": \"\xEF\xBB\xBF" "Ada\","
                       " \"Tessaline.nested\": {\"\xEF\xBB\xBFkey\": [\"\xEF\xBB\xBFx\"]},"
                       " \"\\ufeffTessaline.escaped\\u0001\": \"\\ufeff\\ufeffy\"}");
        }
        const std::optional<QJsonObject> values = store.load(domain);
        QVERIFY(values);
        QCOMPARE(values->value(QStringLiteral("Tessaline.count")).toInt(), 19);
        QCOMPARE(values->value(QStringLiteral("Tessaline.name")).toString(), QStringLiteral("Ada"));
        QCOMPARE(values->value(QStringLiteral("Tessaline.nested")).toObject().value(QStringLiteral("key")).toArray(),
                 QJsonArray{QStringLiteral("x")});
        QCOMPARE(values->value(QStringLiteral("Tessaline.escaped\u0001")).toString(), QStringLiteral("y"));
        QVERIFY(store.save(domain, *values));
        QCOMPARE(store.load(domain), values);
    }

    void persistentDomainsOfOtherIdentifiers()
    {
        auto store = std::make_shared<MemoryPreferencesStore>();
        Preferences defaults(store, domain);
        QVERIFY(!defaults.persistentDomain(QStringLiteral("com.tessaline.app")).has_value());
        defaults.setPersistentDomain({{QStringLiteral("x"), 1}}, QStringLiteral("com.tessaline.app"));
        QCOMPARE(defaults.persistentDomain(QStringLiteral("com.tessaline.app"))->value("x"), QJsonValue(1));
        QVERIFY(!defaults.contains(QStringLiteral("x")));

        QSignalSpy spy(&defaults, &Preferences::changed);
        defaults.setPersistentDomain({{QStringLiteral("y"), true}}, domain);
        QVERIFY(defaults.boolValue(QStringLiteral("y")));
        QTRY_COMPARE(spy.count(), 1);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "PreferencesTest.moc"
