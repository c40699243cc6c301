// The user's dictionary and replacements: their stored form, the whole-word
// replacements and the recogniser's hints, with the exact strings; the
// app-aware writing switch.
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/DictationPreferences.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QJsonDocument>
#include <QTest>

using namespace Tessaline;

Q_DECLARE_METATYPE(std::vector<Tessaline::DictationReplacement>)

namespace {

Preferences makeDefaults()
{
    return Preferences(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
}

DictationReplacement replacement(const char *spoken, const char *written)
{
    return {QUuid::createUuid(), QString::fromUtf8(spoken), QString::fromUtf8(written)};
}

QJsonArray parsed(const char *json)
{
    return QJsonDocument::fromJson(json).array();
}

} // namespace

class DictationVocabularyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void replacements_data()
    {
        QTest::addColumn<std::vector<DictationReplacement>>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const std::vector<DictationReplacement> cities{replacement("new york", "New York City"),
                                                       replacement("new york city", "NYC")};
        QTest::newRow("longer spoken form first") << cities << QStringLiteral("new york city is big")
                                                  << QStringLiteral("NYC is big");
        QTest::newRow("shorter one still applies, also to written text")
            << std::vector{replacement("nyc", "New York"), replacement("new york city", "NYC")}
            << QStringLiteral("new york city and nyc") << QStringLiteral("New York and New York");
        const std::vector<DictationReplacement> ai{replacement("ai", "AI")};
        QTest::newRow("whole word") << ai << QStringLiteral("ai tools said") << QStringLiteral("AI tools said");
        QTest::newRow("underscore is a word character") << ai << QStringLiteral("ai_model") << QStringLiteral("ai_model");
        QTest::newRow("any case matches") << ai << QStringLiteral("AI and Ai") << QStringLiteral("AI and AI");
        QTest::newRow("written form is literal")
            << std::vector{replacement("price", "$1 \\0 each")} << QStringLiteral("the price")
            << QStringLiteral("the $1 \\0 each");
        QTest::newRow("metacharacters in the spoken form")
            << std::vector{replacement("c++ (lang)", "C++")} << QStringLiteral("I like c++ (lang) a lot")
            << QStringLiteral("I like C++ a lot");
        QTest::newRow("blank entries are ignored")
            << std::vector{replacement("   ", "x"), replacement("hello", ""), replacement(" hi ", " Hey ")}
            << QStringLiteral("hi there, hello") << QStringLiteral("Hey there, hello");
        QTest::newRow("inner spaces stay") << std::vector{replacement("my  address", "1 Main St")}
                                           << QStringLiteral("my address, my  address")
                                           << QStringLiteral("my address, 1 Main St");
        QTest::newRow("explicit empty list") << std::vector<DictationReplacement>{} << QStringLiteral("ai")
                                             << QStringLiteral("ai");
    }

    void replacements()
    {
        QFETCH(std::vector<DictationReplacement>, list);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Preferences defaults = makeDefaults();
        // An explicit list never reads the stored one.
        DictationVocabulary::encode(std::vector{replacement("hi", "STORED")}, DictationVocabulary::replacementsKey,
                                    defaults);
        QCOMPARE(DictationVocabulary::applyReplacements(text, list), expected);
    }

    void storedReplacementsApply()
    {
        Preferences defaults = makeDefaults();
        QCOMPARE(DictationVocabulary::applyReplacements(QStringLiteral("ai tools"), defaults), QStringLiteral("ai tools"));
        DictationVocabulary::encode(std::vector{replacement("ai", "AI")}, DictationVocabulary::replacementsKey, defaults);
        QCOMPARE(DictationVocabulary::applyReplacements(QStringLiteral("ai tools"), defaults), QStringLiteral("AI tools"));
    }

    void storedFormIsAJsonArrayWithUpperCaseIds()
    {
        Preferences defaults = makeDefaults();
        const QUuid id = QUuid::fromString(QStringLiteral("6f1c1a5e-0b1d-4a6e-9d3c-2b7f4e8a9c01"));
        DictationVocabulary::encode(std::vector{DictationReplacement{id, QStringLiteral("ai"), QStringLiteral("AI")}},
                                    DictationVocabulary::replacementsKey, defaults);
        QCOMPARE(defaults.value(DictationVocabulary::replacementsKey),
                 QJsonValue(parsed(R"([{"id":"6F1C1A5E-0B1D-4A6E-9D3C-2B7F4E8A9C01","spoken":"ai","written":"AI"}])")));
        const auto back = DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, defaults);
        QVERIFY(back);
        QCOMPARE(back->size(), std::size_t(1));
        QCOMPARE(back->front().id, id);

        const std::vector terms{PersonalDictionaryTerm{id, QStringLiteral("Zoë")}};
        DictationVocabulary::encode(terms, DictationVocabulary::personalDictionaryKey, defaults);
        QCOMPARE(DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey, defaults),
                 std::optional(terms));
    }

    void aListDecodesWholeOrNotAtAll_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        const auto row = [](const char *name, const char *json) {
            QTest::newRow(name) << QJsonValue(parsed(json));
        };
        row("missing key", R"([{"id":"6F1C1A5E-0B1D-4A6E-9D3C-2B7F4E8A9C01","spoken":"ai"}])");
        row("not a uuid", R"([{"id":"nope","spoken":"ai","written":"AI"}])");
        row("braced uuid", R"([{"id":"{6F1C1A5E-0B1D-4A6E-9D3C-2B7F4E8A9C01}","spoken":"ai","written":"AI"}])");
        row("wrong type", R"([{"id":"6F1C1A5E-0B1D-4A6E-9D3C-2B7F4E8A9C01","spoken":1,"written":"AI"}])");
        row("one bad element among good ones",
            R"([{"id":"6F1C1A5E-0B1D-4A6E-9D3C-2B7F4E8A9C01","spoken":"ai","written":"AI"},{"spoken":"x"}])");
        QTest::newRow("not an array") << QJsonValue(QStringLiteral("ai=AI"));
    }

    void aListDecodesWholeOrNotAtAll()
    {
        QFETCH(QJsonValue, stored);
        Preferences defaults = makeDefaults();
        defaults.setValue(DictationVocabulary::replacementsKey, stored);
        QVERIFY(!DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, defaults));
        // It counts as no list, and the stored value is left as it was.
        QCOMPARE(DictationVocabulary::applyReplacements(QStringLiteral("ai"), defaults), QStringLiteral("ai"));
        QCOMPARE(DictationVocabulary::contextualStrings(defaults), QStringList{});
        QCOMPARE(defaults.value(DictationVocabulary::replacementsKey), stored);
    }

    void contextualStrings()
    {
        Preferences defaults = makeDefaults();
        DictationVocabulary::encode(std::vector{PersonalDictionaryTerm{QUuid::createUuid(), QStringLiteral("Zoë")},
                                                PersonalDictionaryTerm{QUuid::createUuid(), QStringLiteral("  ")},
                                                PersonalDictionaryTerm{QUuid::createUuid(), QStringLiteral(" Brackwel ")}},
                                    DictationVocabulary::personalDictionaryKey, defaults);
        DictationVocabulary::encode(std::vector{replacement("zoe", "ZOË"), replacement("my address", "1 Main St")},
                                    DictationVocabulary::replacementsKey, defaults);
        QCOMPARE(DictationVocabulary::contextualStrings(defaults),
                 (QStringList{QStringLiteral("Zoë"), QStringLiteral("Brackwel"), QStringLiteral("my address"),
                              QStringLiteral("1 Main St")}));
    }

    void contextualStringsStopAtAHundred()
    {
        Preferences defaults = makeDefaults();
        std::vector<PersonalDictionaryTerm> terms;
        for (int i = 0; i < 150; ++i)
            terms.push_back({QUuid::createUuid(), QStringLiteral("term %1").arg(i)});
        DictationVocabulary::encode(terms, DictationVocabulary::personalDictionaryKey, defaults);
        const QStringList hints = DictationVocabulary::contextualStrings(defaults);
        QCOMPARE(hints.size(), 100);
        QCOMPARE(hints.front(), QStringLiteral("term 0"));
        QCOMPARE(hints.back(), QStringLiteral("term 99"));
    }

    void appAwareWriting_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("fresh install") << QJsonValue(QJsonValue::Undefined) << true;
        QTest::newRow("false stored") << QJsonValue(false) << false;
        QTest::newRow("true stored") << QJsonValue(true) << true;
        QTest::newRow("another kind of value") << QJsonValue(QStringLiteral("no")) << true;
    }

    void appAwareWriting()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(bool, expected);
        Preferences defaults = makeDefaults();
        DefaultsKey::registerDefaults(defaults);
        defaults.setValue(DefaultsKey::appAwareWritingStyle, stored);
        QCOMPARE(DictationPreferences::isAppAwareWritingEnabled(defaults), expected);
    }
};

QTEST_GUILESS_MAIN(DictationVocabularyTest)
#include "DictationVocabularyTest.moc"
