// Tessaline's own cards alone: when the weekly recap of dictation is due,
// from the baseline and totals as the preferences hold them.
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/ProactiveAppCards.h"

#include <QJsonObject>
#include <QtTest>

using namespace Tessaline;

class ProactiveAppCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recapCard_data()
    {
        QTest::addColumn<QJsonValue>("baseline");
        QTest::addColumn<int>("hour");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QJsonValue>("kept");

        const auto state = [](const QString &week, qint64 words, double seconds) {
            return QJsonValue(QJsonObject{{"weekStart", week}, {"words", words}, {"savedSeconds", seconds}});
        };
        const QString last = QStringLiteral("2026-W9");
        const QString week = QStringLiteral("2026-W10");
        QTest::newRow("no baseline: taken, no card") << QJsonValue() << 10 << qint64(500) << QString()
                                                     << state(week, 500, 900);
        QTest::newRow("a new week") << state(last, 100, 60) << 10 << qint64(2440)
                                    << "You dictated 2,340 words and saved about 14 minutes." << state(last, 100, 60);
        QTest::newRow("before nine: not yet") << state(last, 100, 60) << 8 << qint64(2440) << QString()
                                              << state(last, 100, 60);
        QTest::newRow("fewer than 100 words: the baseline moves")
            << state(last, 100, 60) << 10 << qint64(199) << QString() << state(week, 199, 900);
        QTest::newRow("exactly 100 words") << state(last, 100, 880) << 10 << qint64(200)
                                           << "You dictated 100 words and saved about 1 minutes." << state(last, 100, 880);
        QTest::newRow("this week's baseline: nothing") << state(week, 0, 0) << 10 << qint64(5000) << QString()
                                                       << state(week, 0, 0);
    }
    void recapCard()
    {
        QFETCH(QJsonValue, baseline);
        QFETCH(int, hour);
        QFETCH(qint64, words);
        QFETCH(QString, detail);
        QFETCH(QJsonValue, kept);
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        if (!baseline.isUndefined())
            defaults.setValue(ProactiveAppCards::recapKey, baseline);
        defaults.setInteger(ProactiveAppCards::dictatedWordsKey, words);
        defaults.setDouble(ProactiveAppCards::savedSecondsKey, 900);
        ProactiveAppCards cards(&defaults);
        const CalendarDates dates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc());
        const QDateTime now(QDate(2026, 3, 2), QTime(hour, 0), QTimeZone::utc());
        const auto card = cards.recapCard(now, dates, dates.dayKey(now));
        QCOMPARE(card ? card->detail : QString(), detail);
        if (card) {
            QCOMPARE(card->id, QStringLiteral("recap:2026-W10"));
            QCOMPARE(card->title, QStringLiteral("Last week with Brackwel"));
        }
        QCOMPARE(QJsonValue(defaults.objectValue(ProactiveAppCards::recapKey).value_or(QJsonObject())), kept);
    }
};

QTEST_GUILESS_MAIN(ProactiveAppCardsTest)
#include "ProactiveAppCardsTest.moc"
