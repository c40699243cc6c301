#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QTest>

using namespace Tessaline;

namespace {
const QString current = QStringLiteral("com.marrowfinches.tessaline");
const QString former = QStringLiteral("com.tessaline.app");
} // namespace

class SettingsStoreTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshInstallationReadsEveryDefault_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("expected");
        const QList<std::pair<const char *, QJsonValue>> rows{
            {"Tessaline.notchEnabled", true},
            {"Tessaline.mediaEnabled", true},
            {"Tessaline.fileContextEnabled", true},
            {"Tessaline.speakResponses", true},
            {"Tessaline.ttsVoice", "Sulafat"},
            {"Tessaline.hotkeyEnabled", true},
            {"Tessaline.appAwareWritingStyle", true},
            {"Tessaline.brackwelDictatedWords", 0},
            {"Tessaline.brackwelSpeakingSeconds", 0.0},
            {"Tessaline.brackwelSavedSeconds", 0.0},
            {"Tessaline.brackwelDictationCount", 0},
            {"Tessaline.clickToOpen", true},
            {"Tessaline.selectionActions", true},
            {"Tessaline.compactVoice", false},
            {"Tessaline.volumeHUDEnabled", true},
            {"Tessaline.brightnessHUDEnabled", true},
            {"Tessaline.dictationTrigger", "fn"},
            {"Tessaline.voiceSearchTrigger", "leftControl"},
            {"Tessaline.preferBuiltInMicrophone", true},
            {"Tessaline.gmailSendEnabled", false},
            {"Tessaline.slackSendEnabled", false},
            {"Tessaline.obsidianEnabled", true},
            {"Tessaline.responseFont", "system"},
            {"Tessaline.responseFontSize", 19.0},
            {"Tessaline.imageProvider", "gemini"},
        };
        for (const auto &[key, value] : rows)
            QTest::newRow(key) << QString::fromLatin1(key) << value;
    }

    void freshInstallationReadsEveryDefault()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, expected);
        auto store = std::make_shared<MemoryPreferencesStore>();
        Preferences defaults(store, current);
        DefaultsKey::registerDefaults(defaults);
        QCOMPARE(defaults.value(key), expected);
        QCOMPARE(defaults.value(key).type(), expected.type());
        QVERIFY(!defaults.contains(key));
        // Registration writes nothing to the persistent domain.
        QVERIFY(!store->load(current).has_value());
    }

    void tableHasTheTwentyFiveKeysInOrder()
    {
        const QList<DefaultsKey::Default> &table = DefaultsKey::table();
        QCOMPARE(table.size(), 25);
        QCOMPARE(table.first().key, QStringLiteral("Tessaline.notchEnabled"));
        QCOMPARE(table.last().key, QStringLiteral("Tessaline.imageProvider"));
        QSet<QString> keys;
        for (const auto &entry : table)
            keys.insert(entry.key);
        QCOMPARE(keys.size(), 25);
    }

    void storedVoiceIsRewrittenWhenUnknown_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<QJsonValue>("after");
        QTest::newRow("older voice name") << QJsonValue("alloy") << QJsonValue("Sulafat");
        QTest::newRow("case name instead of raw value") << QJsonValue("onyx") << QJsonValue("Sulafat");
        QTest::newRow("wrong case") << QJsonValue("algenib") << QJsonValue("Sulafat");
        QTest::newRow("number") << QJsonValue(3) << QJsonValue("Sulafat");
        QTest::newRow("Algenib stays") << QJsonValue("Algenib") << QJsonValue("Algenib");
        QTest::newRow("Erinome stays") << QJsonValue("Erinome") << QJsonValue("Erinome");
        QTest::newRow("absent stays absent") << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined);
    }

    void storedVoiceIsRewrittenWhenUnknown()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(QJsonValue, after);
        auto store = std::make_shared<MemoryPreferencesStore>();
        Preferences defaults(store, current);
        defaults.setValue(DefaultsKey::ttsVoice, stored);
        DefaultsKey::registerDefaults(defaults);
        QCOMPARE(defaults.storedValues().value(DefaultsKey::ttsVoice), after);
    }

    void carryOverFromTheFormerIdentifier_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QJsonObject>("formerDomain");
        QTest::addColumn<QJsonObject>("currentDomain");
        QTest::addColumn<QJsonObject>("expected");
        QTest::addColumn<bool>("expectWrite");

        const QJsonObject formerValues{{"Tessaline.notchEnabled", false}, {"Tessaline.ttsVoice", "Algenib"}};
        QTest::newRow("current value stays, missing key copied")
            << current << formerValues << QJsonObject{{"Tessaline.notchEnabled", true}}
            << QJsonObject{{"Tessaline.notchEnabled", true}, {"Tessaline.ttsVoice", "Algenib"}} << true;
        QTest::newRow("empty current domain takes everything")
            << current << formerValues << QJsonObject{} << formerValues << true;
        QTest::newRow("other identifier copies nothing")
            << QStringLiteral("com.marrowfinches.tessaline.dev") << formerValues << QJsonObject{} << QJsonObject{} << false;
        QTest::newRow("no identifier copies nothing") << QString() << formerValues << QJsonObject{} << QJsonObject{} << false;
        QTest::newRow("empty former domain") << current << QJsonObject{} << QJsonObject{{"a", 1}} << QJsonObject{{"a", 1}}
                                             << false;
        QTest::newRow("nothing new to copy")
            << current << QJsonObject{{"a", 1}} << QJsonObject{{"a", 2}} << QJsonObject{{"a", 2}} << false;
    }

    void carryOverFromTheFormerIdentifier()
    {
        QFETCH(QString, bundleID);
        QFETCH(QJsonObject, formerDomain);
        QFETCH(QJsonObject, currentDomain);
        QFETCH(QJsonObject, expected);
        QFETCH(bool, expectWrite);

        auto store = std::make_shared<CountingStore>();
        store->memory.save(former, formerDomain);
        if (!currentDomain.isEmpty())
            store->memory.save(current, currentDomain);
        Preferences defaults(store, current);
        store->writes = 0;
        BundleIdentifierMigration::migratePreferences(
            defaults, bundleID.isNull() ? std::nullopt : std::optional(bundleID), former, current);
        QCOMPARE(defaults.storedValues(), expected);
        QCOMPARE(store->writes > 0, expectWrite);
        // The former domain is read only.
        QCOMPARE(store->load(former).value_or(QJsonObject()), formerDomain);
    }

    void carryOverRunsEveryLaunchButCopiesEachKeyOnce()
    {
        auto store = std::make_shared<MemoryPreferencesStore>();
        store->save(former, {{"Tessaline.clickToOpen", false}});
        {
            Preferences defaults(store, current);
            BundleIdentifierMigration::migratePreferences(defaults, current, former, current);
            QVERIFY(!defaults.boolValue(QStringLiteral("Tessaline.clickToOpen")));
            defaults.setBool(QStringLiteral("Tessaline.clickToOpen"), true); // the user changes it later
        }
        Preferences relaunched(store, current);
        BundleIdentifierMigration::migratePreferences(relaunched, current, former, current);
        QVERIFY(relaunched.boolValue(QStringLiteral("Tessaline.clickToOpen")));
    }

    void singleTrigger_data()
    {
        QTest::addColumn<quint64>("flags");
        QTest::addColumn<QString>("expected");
        QTest::newRow("right command only") << quint64(0x10) << QStringLiteral("rightCommand");
        QTest::newRow("right command and function key") << quint64(0x10 | 0x800000) << QString();
        QTest::newRow("no listed bit") << quint64(0x100 | 0x40000) << QString();
        QTest::newRow("nothing held") << quint64(0) << QString();
        QTest::newRow("function key") << quint64(0x800000) << QStringLiteral("fn");
        QTest::newRow("left control with unrelated bits") << quint64(0x1 | 0x40000 | 0x100) << QStringLiteral("leftControl");
        QTest::newRow("both command keys") << quint64(0x10 | 0x8) << QString();
        QTest::newRow("right control") << quint64(0x2000) << QStringLiteral("rightControl");
        QTest::newRow("left shift") << quint64(0x2) << QStringLiteral("leftShift");
        QTest::newRow("right shift") << quint64(0x4) << QStringLiteral("rightShift");
        QTest::newRow("left option") << quint64(0x20) << QStringLiteral("leftOption");
        QTest::newRow("right option") << quint64(0x40) << QStringLiteral("rightOption");
        QTest::newRow("left command") << quint64(0x8) << QStringLiteral("leftCommand");
    }

    void singleTrigger()
    {
        QFETCH(quint64, flags);
        QFETCH(QString, expected);
        const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::singleTrigger(flags);
        QCOMPARE(trigger ? HotkeyTriggers::rawValue(*trigger) : QString(), expected);
    }

    void rawValuesAreCaseSensitive_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<bool>("trigger");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("font");
        QTest::newRow("leftControl") << "leftControl" << true << false << false;
        QTest::newRow("LeftControl") << "LeftControl" << false << false << false;
        QTest::newRow("fn") << "fn" << true << false << false;
        QTest::newRow("Fn label is not a raw value") << "Fn" << false << false << false;
        QTest::newRow("Sulafat") << "Sulafat" << false << true << false;
        QTest::newRow("coral is a case name") << "coral" << false << false << false;
        QTest::newRow("rounded") << "rounded" << false << false << true;
        QTest::newRow("Mono") << "Mono" << false << false << false;
    }

    void rawValuesAreCaseSensitive()
    {
        QFETCH(QString, raw);
        QFETCH(bool, trigger);
        QFETCH(bool, voice);
        QFETCH(bool, font);
        QCOMPARE(HotkeyTriggers::fromRawValue(raw).has_value(), trigger);
        QCOMPARE(TTSVoices::fromRawValue(raw).has_value(), voice);
        QCOMPARE(ResponseFontStyles::fromRawValue(raw).has_value(), font);
    }

    // The hint names the key of this keyboard; an unknown stored text shows
    // the default trigger's key.
    void keyLabels_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("label");
        QTest::newRow("fn is the Menu key") << "fn" << "Menu";
        QTest::newRow("right command") << "rightCommand" << "Right Super";
        QTest::newRow("left command") << "leftCommand" << "Left Super";
        QTest::newRow("right option") << "rightOption" << "Right Alt";
        QTest::newRow("left option") << "leftOption" << "Left Alt";
        QTest::newRow("right control") << "rightControl" << "Right Ctrl";
        QTest::newRow("left control") << "leftControl" << "Left Ctrl";
        QTest::newRow("right shift") << "rightShift" << "Right Shift";
        QTest::newRow("left shift") << "leftShift" << "Left Shift";
        QTest::newRow("unknown") << "capsLock" << "Left Ctrl";
        QTest::newRow("wrong case") << "LeftShift" << "Left Ctrl";
    }

    void keyLabels()
    {
        QFETCH(QString, stored);
        QFETCH(QString, label);
        QCOMPARE(HotkeyTriggers::keyLabelForStored(stored), label);
    }

    void everyCaseRoundTrips()
    {
        for (HotkeyTrigger t : HotkeyTriggers::allCases)
            QCOMPARE(HotkeyTriggers::fromRawValue(HotkeyTriggers::rawValue(t)), t);
        QCOMPARE(TTSVoices::rawValue(TTSVoice::azure), QStringLiteral("Erinome"));
        QCOMPARE(TTSVoices::rawValue(TTSVoice::coral), QStringLiteral("Sulafat"));
        QCOMPARE(TTSVoices::rawValue(TTSVoice::onyx), QStringLiteral("Algenib"));
    }

private:
    // Remembers how often the current domain was written.
    struct CountingStore final : PreferencesStore
    {
        MemoryPreferencesStore memory;
        int writes = 0;
        std::optional<QJsonObject> load(const QString &domain) override { return memory.load(domain); }
        std::expected<void, PreferencesStoreError> save(const QString &domain, const QJsonObject &values) override
        {
            ++writes;
            return memory.save(domain, values);
        }
        void erase(const QString &domain) override { memory.erase(domain); }
    };
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
