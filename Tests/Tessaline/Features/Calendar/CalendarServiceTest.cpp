#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/CalendarService.h"

#include "CalendarFolder.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include <QTest>
#include <QUuid>

#include <unicode/locid.h>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Platform::IcsCalendarStore;

namespace {

const QTimeZone london("Europe/London");

// A calendar service over a calendars folder, with the user's zone London
// and Tessaline's calendar consent as the test sets it.
struct Fixture
{
    CalendarFolder folder;
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<IcsCalendarStore> store = std::make_shared<IcsCalendarStore>(folder.path(), defaults, clock);
    CalendarService service{store, [] { return london; }};

    explicit Fixture(std::optional<bool> consent = true)
    {
        if (consent)
            defaults.setBool(IcsCalendarStore::accessGrantedKey, *consent);
    }

    QString create(const QString &title, const QString &start, const std::optional<QString> &end = std::nullopt,
                   const std::optional<QString> &notes = std::nullopt,
                   const std::optional<QString> &calendar = std::nullopt)
    {
        TaskProbe<QString> probe(service.createEvent(title, start, end, notes, calendar));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }))
            return QStringLiteral("(no answer)");
        return probe.value();
    }
};

} // namespace

class CalendarServiceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The sentence's day and month names follow the user's language.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
    }

    void createWritesTheEventIntoTheDefaultCalendar()
    {
        Fixture f;
        f.folder.addCalendar(QStringLiteral("home.ics"), QStringLiteral("Home"));
        f.folder.addCalendar(QStringLiteral("work.ics"), QStringLiteral("Work"));

        QCOMPARE(f.create(QStringLiteral("Stand-up"), QStringLiteral("2026-10-26T06:00:00"),
                          QStringLiteral("2026-10-26T06:30:00+00:00"), QStringLiteral("Room 4")),
                 QStringLiteral("Created \"Stand-up\" on Mon 26 Oct, 06:00."));

        const auto events = f.folder.events(QStringLiteral("home.ics"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].summary, QStringLiteral("Stand-up"));
        QCOMPARE(events[0].description, std::optional<QString>(QStringLiteral("Room 4")));
        QCOMPARE(events[0].start, QDateTime(QDate(2026, 10, 26), QTime(6, 0), QTimeZone::utc()));
        QCOMPARE(events[0].end, QDateTime(QDate(2026, 10, 26), QTime(6, 30), QTimeZone::utc()));
        QVERIFY(!QUuid::fromString(events[0].uid).isNull());
        QCOMPARE(events[0].uid, events[0].uid.toUpper());
        QVERIFY(f.folder.events(QStringLiteral("work.ics")).isEmpty());

        // A second event joins the first; the calendar keeps its title.
        QCOMPARE(f.create(QStringLiteral("Lunch"), QStringLiteral("2026-07-01 12:00")),
                 QStringLiteral("Created \"Lunch\" on Wed 1 Jul, 12:00."));
        const auto both = f.folder.events(QStringLiteral("home.ics"));
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[1].start, QDateTime(QDate(2026, 7, 1), QTime(11, 0), QTimeZone::utc()));
        QCOMPARE(both[1].end, both[1].start.addSecs(3600));
        QCOMPARE(both[1].description, std::nullopt);
        QVERIFY(f.folder.readFile(QStringLiteral("home.ics")).contains("X-WR-CALNAME:Home"));
        QCOMPARE(f.service.defaultCalendarName(), std::optional<QString>(QStringLiteral("Home")));
    }

    void createChoosesTheNamedCalendarIgnoringCase()
    {
        Fixture f;
        f.folder.addCalendar(QStringLiteral("a.ics"), QStringLiteral("Home"));
        f.folder.addCalendar(QStringLiteral("b.ics"), QStringLiteral("Work"));
        QCOMPARE(f.create(QStringLiteral("Review"), QStringLiteral("2026-10-26T09:00"), std::nullopt, std::nullopt,
                          QStringLiteral(" work ")),
                 QStringLiteral("Created \"Review\" on Mon 26 Oct, 09:00."));
        QCOMPARE(f.folder.events(QStringLiteral("b.ics")).size(), 1);
        QCOMPARE(f.create(QStringLiteral("Review"), QStringLiteral("2026-10-26T09:00"), std::nullopt, std::nullopt,
                          QStringLiteral("Gym")),
                 QStringLiteral("There's no calendar called \"Gym\" that can be changed. Calendars: Home, Work."));
    }

    void createRefuses_data()
    {
        QTest::addColumn<std::optional<bool>>("consent");
        QTest::addColumn<bool>("withCalendar");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer");

        const QString notGranted = QStringLiteral("Calendar access is not granted, so the event was not created.");
        QTest::newRow("consent refused") << std::optional<bool>(false) << true << "2026-10-26T09:00" << notGranted;
        QTest::newRow("consent never asked") << std::optional<bool>() << true << "2026-10-26T09:00" << notGranted;
        QTest::newRow("no calendar")
            << std::optional<bool>(true) << false << "2026-10-26T09:00"
            << QStringLiteral("There's no default calendar to add events to. Pick one in the Calendar app's settings.");
        // The time is read before the calendar is chosen.
        QTest::newRow("unreadable start before missing calendar")
            << std::optional<bool>(true) << false << "next week"
            << QStringLiteral("Couldn't read the event start time. Use a date and time such as 2026-10-26T06:00:00.");
    }

    void createRefuses()
    {
        QFETCH(std::optional<bool>, consent);
        QFETCH(bool, withCalendar);
        QFETCH(QString, start);
        QFETCH(QString, answer);
        Fixture f(consent);
        if (withCalendar)
            f.folder.addCalendar(QStringLiteral("home.ics"), QStringLiteral("Home"));
        QCOMPARE(f.create(QStringLiteral("Review"), start), answer);
        if (withCalendar)
            QVERIFY(f.folder.events(QStringLiteral("home.ics")).isEmpty());
    }

    void accessIsAskedOnceAndRemembered()
    {
        Fixture f(std::nullopt);
        f.folder.addCalendar(QStringLiteral("home.ics"), QStringLiteral("Home"));
        int asked = 0;
        f.store->askForAccess = [&asked]() -> QCoro::Task<bool> {
            ++asked;
            return []() -> QCoro::Task<bool> { co_return true; }();
        };
        // Reading the default calendar never asks.
        QCOMPARE(f.service.defaultCalendarName(), std::nullopt);
        QCOMPARE(asked, 0);
        QCOMPARE(f.create(QStringLiteral("Review"), QStringLiteral("2026-10-26T09:00")),
                 QStringLiteral("Created \"Review\" on Mon 26 Oct, 09:00."));
        QCOMPARE(f.create(QStringLiteral("Again"), QStringLiteral("2026-10-26T10:00")),
                 QStringLiteral("Created \"Again\" on Mon 26 Oct, 10:00."));
        QCOMPARE(asked, 1);
        QCOMPARE(f.defaults.value(IcsCalendarStore::accessGrantedKey), QJsonValue(true));
    }

    void defaultCalendarName_data()
    {
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QStringList>("files"); // "file.ics=Title", or "file.ics!" for a broken file
        QTest::addColumn<std::optional<QString>>("expected");

        QTest::newRow("no calendars") << true << QStringList() << std::optional<QString>();
        QTest::newRow("first in file order") << true << QStringList{"b.ics=Work", "a.ics=Home"}
                                             << std::optional<QString>("Home");
        QTest::newRow("untitled uses the file name") << true << QStringList{"family.ics="}
                                                     << std::optional<QString>("family");
        QTest::newRow("broken file is not a calendar") << true << QStringList{"a.ics!", "b.ics=Work"}
                                                       << std::optional<QString>("Work");
        QTest::newRow("without access") << false << QStringList{"a.ics=Home"} << std::optional<QString>();
    }

    void defaultCalendarName()
    {
        QFETCH(bool, consent);
        QFETCH(QStringList, files);
        QFETCH(std::optional<QString>, expected);
        Fixture f(consent);
        for (const QString &file : files) {
            if (file.endsWith(QLatin1Char('!')))
                f.folder.writeFile(file.chopped(1), "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:garbage\r\n");
            else
                f.folder.addCalendar(file.section(QLatin1Char('='), 0, 0), file.section(QLatin1Char('='), 1));
        }
        QCOMPARE(f.service.defaultCalendarName(), expected);
    }

    void aBrokenCalendarFileIsNeverWritten()
    {
        Fixture f;
        const QByteArray broken = "BEGIN:VCALENDAR\r\nX-WR-CALNAME:Home\r\nBEGIN:VEVENT\r\n";
        f.folder.writeFile(QStringLiteral("home.ics"), broken);
        QCOMPARE(f.create(QStringLiteral("Review"), QStringLiteral("2026-10-26T09:00")),
                 QStringLiteral("There's no default calendar to add events to. Pick one in the Calendar app's settings."));
        // Named explicitly it is not offered either.
        QCOMPARE(f.create(QStringLiteral("Review"), QStringLiteral("2026-10-26T09:00"), std::nullopt, std::nullopt,
                          QStringLiteral("Home")),
                 QStringLiteral("There's no calendar called \"Home\" that can be changed. Calendars: ."));
        QCOMPARE(f.folder.readFile(QStringLiteral("home.ics")), broken);
    }
};

QTEST_GUILESS_MAIN(CalendarServiceTest)
#include "CalendarServiceTest.moc"
