// The calendar cards alone: which meeting and wrap-up cards one pass offers
// from the events read, and what stops an offer.
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Proactive/ProactiveCalendarCards.h"

#include <QtTest>

using namespace Tessaline;

class ProactiveCalendarCardsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void offer_data()
    {
        QTest::addColumn<qint64>("startsIn");
        QTest::addColumn<qint64>("endsIn");
        QTest::addColumn<bool>("reading");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");

        QTest::newRow("starts in 150 s") << qint64(150) << qint64(1950) << false << false << "meeting" << "Design review"
                                         << "Starts in 3 minutes. Prepare a brief?";
        QTest::newRow("starts in 30 s") << qint64(30) << qint64(1830) << false << false << "meeting" << "Design review"
                                        << "Starts in 1 minute. Prepare a brief?";
        QTest::newRow("starts in six minutes") << qint64(360) << qint64(2160) << false << false << QString()
                                               << QString() << QString();
        QTest::newRow("ended two minutes ago") << qint64(-1800) << qint64(-120) << false << false << "wrapup"
                                               << "Design review just ended" << "Send everyone a quick follow-up?";
        QTest::newRow("ended 30 s ago") << qint64(-1800) << qint64(-30) << false << false << QString() << QString()
                                        << QString();
        QTest::newRow("while a read is under way") << qint64(150) << qint64(1950) << true << false << QString()
                                                   << QString() << QString();
        QTest::newRow("already shown") << qint64(150) << qint64(1950) << false << true << QString() << QString()
                                       << QString();
    }
    void offer()
    {
        QFETCH(qint64, startsIn);
        QFETCH(qint64, endsIn);
        QFETCH(bool, reading);
        QFETCH(bool, shown);
        QFETCH(QString, id);
        QFETCH(QString, title);
        QFETCH(QString, detail);

        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        ProactiveCardQueue queue(&defaults);
        queue.setStorageKey(QStringLiteral("Tessaline.proactive.sync.test"));
        const QDateTime now(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc());
        ProactiveEvent event;
        event.id = QStringLiteral("evt-1");
        event.source = QStringLiteral("Work");
        event.title = QStringLiteral("Design review");
        event.start = now.addSecs(startsIn);
        event.end = now.addSecs(endsIn);
        event.attendees = {QStringLiteral("Ada"), QStringLiteral("Grace")};
        if (shown) {
            queue.addShown({QStringLiteral("meeting:") + event.occurrenceID()});
            queue.addShown({QStringLiteral("wrapup:") + event.occurrenceID()});
        }
        QList<ProactiveCandidate> offered;
        ProactiveCalendarCards cards(&defaults, queue,
                                     {.isQueuedOrShown = [](const QString &) { return false; },
                                      .dayKey = [](const QDateTime &) { return QStringLiteral("2026-03-02"); },
                                      .enqueue = [&](const ProactiveCandidate &card) { offered.append(card); }});
        const QList<ProactiveEvent> events{event};
        cards.offer({.events = events,
                     .now = now,
                     .dates = CalendarDates(QLocale(QLocale::English, QLocale::UnitedStates), QTimeZone::utc()),
                     .storageKey = QStringLiteral("Tessaline.proactive.sync.test"),
                     .reading = reading,
                     .meetings = true});

        if (id.isEmpty()) {
            QCOMPARE(offered.size(), 0);
            return;
        }
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().id, id + QLatin1Char(':') + event.occurrenceID());
        QCOMPARE(offered.first().title, title);
        QCOMPARE(offered.first().detail, detail);
        QCOMPARE(offered.first().events, events);
    }
};

QTEST_GUILESS_MAIN(ProactiveCalendarCardsTest)
#include "ProactiveCalendarCardsTest.moc"
