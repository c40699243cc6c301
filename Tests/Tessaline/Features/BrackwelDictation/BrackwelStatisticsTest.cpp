#include "Tessaline/Features/BrackwelDictation/BrackwelStatistics.h"
#include "Tessaline/Core/JsonFilePreferencesStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Tessaline;

class BrackwelStatisticsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void wordCounts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("words");
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("white space") << " \t\n " << qint64(0);
        QTest::newRow("punctuation never splits") << "Well, it's done." << qint64(3);
        QTest::newRow("line breaks and tabs") << "one\ntwo\tthree" << qint64(3);
        QTest::newRow("no-break and ideographic spaces") << QStringLiteral(u"a\u00A0b\u3000c\u2028d") << qint64(4);
    }
    void wordCounts()
    {
        QFETCH(QString, text);
        QFETCH(qint64, words);
        QCOMPARE(BrackwelStatistics::wordCount(text), words);
    }

    // Each delivered dictation adds its words, its speaking time, the time
    // typing them at 50 words a minute would have taken beyond it, and one.
    void recording_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("speaking");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<double>("spoken");
        QTest::addColumn<double>("saved");
        QTest::addColumn<qint64>("count");
        QTest::newRow("two words in a second") << "Hello there" << 1.0 << qint64(2) << 1.0 << 1.4 << qint64(1);
        QTest::newRow("slower than typing") << "one two three four five six seven eight nine ten" << 30.0 << qint64(10)
                                            << 30.0 << 0.0 << qint64(1);
        QTest::newRow("a negative duration") << "one two three" << -4.0 << qint64(3) << 0.0 << 3.6 << qint64(1);
        QTest::newRow("not a number") << "one two three" << std::nan("") << qint64(3) << 0.0 << 3.6 << qint64(1);
        QTest::newRow("infinite") << "one two" << std::numeric_limits<double>::infinity() << qint64(2) << 0.0 << 2.4
                                  << qint64(1);
        QTest::newRow("no words") << "  \n" << 5.0 << qint64(0) << 0.0 << 0.0 << qint64(0);
    }
    void recording()
    {
        QFETCH(QString, text);
        QFETCH(double, speaking);
        QFETCH(qint64, words);
        QFETCH(double, spoken);
        QFETCH(double, saved);
        QFETCH(qint64, count);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        DefaultsKey::registerDefaults(defaults);
        QCOMPARE(BrackwelStatistics::snapshot(defaults), BrackwelStatisticsSnapshot{});
        const BrackwelStatisticsSnapshot after = BrackwelStatistics::recordDictation(text, speaking, defaults);
        QCOMPARE(after.dictatedWords, words);
        QCOMPARE(after.speakingSeconds, spoken);
        QVERIFY(std::abs(after.savedSeconds - saved) < 1e-9);
        QCOMPARE(after.dictationCount, count);
        QCOMPARE(BrackwelStatistics::snapshot(defaults), after);
        QCOMPARE(defaults.contains(DefaultsKey::brackwelDictationCount), count > 0);
    }

    // The totals are the stored keys: they survive the program, and add up.
    void totalsLastInTheFile()
    {
        QTemporaryDir folder;
        const QString path = folder.path();
        {
            Preferences defaults(std::make_shared<JsonFilePreferencesStore>(path), QStringLiteral("com.marrowfinches.tessaline"));
            BrackwelStatistics::recordDictation(QStringLiteral("Hello there"), 1.0, defaults);
            BrackwelStatistics::recordDictation(QStringLiteral("one two three"), 0.5, defaults);
        }
        Preferences again(std::make_shared<JsonFilePreferencesStore>(path), QStringLiteral("com.marrowfinches.tessaline"));
        const BrackwelStatisticsSnapshot totals = BrackwelStatistics::snapshot(again);
        QCOMPARE(totals.dictatedWords, qint64(5));
        QCOMPARE(totals.speakingSeconds, 1.5);
        QVERIFY(std::abs(totals.savedSeconds - (1.4 + 3.1)) < 1e-9);
        QCOMPARE(totals.dictationCount, qint64(2));
        QCOMPARE(again.integerValue(QStringLiteral("Tessaline.brackwelDictatedWords")), qint64(5));
    }
};

QTEST_GUILESS_MAIN(BrackwelStatisticsTest)
#include "BrackwelStatisticsTest.moc"
