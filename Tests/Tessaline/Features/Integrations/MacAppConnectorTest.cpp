// Connecting the computer's own apps: the local calendar over the real .ics
// store with Tessaline's own consent, the local notes through the real notes
// program on a temporary notebook (or a runner that answers as the program
// does when it fails). Each row checks the sentence returned, the privacy
// place opened and the preference flags left behind.
#include "CalendarFolder.h"
#include "ManualClock.h"
#include "TaskProbe.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Kind = AppleNotesFailure::Kind;

Q_DECLARE_METATYPE(Tessaline::AppleNotesFailure::Kind)

namespace {

// The local apps of a user whose preferences and notebook are the test's.
struct Computer
{
    ManualClock clock;
    QTemporaryDir data;
    CalendarFolder calendarFolder;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<Platform::IcsCalendarStore> calendarStore =
        std::make_shared<Platform::IcsCalendarStore>(calendarFolder.path(), defaults, clock);
    CalendarService calendar{calendarStore, [] { return QTimeZone("Europe/London"); }};
    AppleNotesService notes{AppleNotesService::programRunner(clock, QStringLiteral(TESSALINE_NOTES_PROGRAM))};
    QStringList panes;
    int googleCalendarTurnedOff = 0;
    bool withStore = true;

    Computer() { qputenv("XDG_DATA_HOME", data.path().toUtf8()); }

    MacAppConnector::Services services(AppleNotesService &notesService)
    {
        MacAppConnector::Services made{defaults, calendar, notesService, {},
                                       [this](const QString &anchor) { panes << anchor; }};
        if (withStore)
            made.chooseAppleCalendar = [this] { return turnGoogleCalendarOff(); };
        return made;
    }

    QCoro::Task<void> turnGoogleCalendarOff()
    {
        ++googleCalendarTurnedOff;
        defaults.setBool(AppleCalendarPreference::enabledKey, true);
        co_return;
    }

    std::optional<QString> connect(MacApp app) { return connect(app, notes); }
    std::optional<QString> connect(MacApp app, AppleNotesService &notesService)
    {
        TaskProbe<std::optional<QString>> probe(MacAppConnector::connect(app, services(notesService)));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 20000))
            qFatal("the connector did not answer");
        return probe.value();
    }

    [[nodiscard]] std::optional<bool> flag(const QString &key) const
    {
        const QJsonValue value = defaults.value(key);
        return value.isBool() ? std::optional(value.toBool()) : std::nullopt;
    }
};

// A notes service whose program fails as the notes program does.
AppleNotesService failing(AppleNotesFailure failure)
{
    return AppleNotesService([failure](QString, QStringList, QByteArray,
                                       Duration) -> QCoro::Task<std::expected<QString, AppleNotesFailure>> {
        return [](AppleNotesFailure value) -> QCoro::Task<std::expected<QString, AppleNotesFailure>> {
            co_return std::unexpected(value);
        }(failure);
    });
}

// The consent prompt, answered at once; counts the times it was shown.
QCoro::Task<bool> answerThePrompt(int *asked, bool allow)
{
    ++*asked;
    co_return allow;
}

const QString deniedSentence = QStringLiteral("Allow Tessaline in Tessaline's Settings → Privacy → Calendars.");

} // namespace

class MacAppConnectorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The calendar's switch is on before any check, whatever follows; only a
    // granted access takes the place of a Google Calendar connection.
    void theCalendar_data()
    {
        QTest::addColumn<QString>("consent");  // stored answer: "", "granted", "refused"
        QTest::addColumn<QString>("answer");   // the prompt's answer while undecided
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<QString>("returned"); // empty: connected
        QTest::addColumn<QStringList>("panes");
        QTest::addColumn<int>("turnedOff");
        QTest::newRow("granted") << "granted" << "" << true << "" << QStringList() << 1;
        QTest::newRow("granted, no store") << "granted" << "" << false << "" << QStringList() << 0;
        QTest::newRow("asked, allowed") << "" << "allow" << true << "" << QStringList() << 1;
        QTest::newRow("asked, refused") << "" << "refuse" << true << "Calendar access wasn't allowed."
                                        << QStringList() << 0;
        QTest::newRow("refused before") << "refused" << "allow" << true << deniedSentence
                                        << QStringList{"Privacy_Calendars"} << 0;
    }
    void theCalendar()
    {
        QFETCH(QString, consent);
        QFETCH(QString, answer);
        QFETCH(bool, withStore);
        QFETCH(QString, returned);
        QFETCH(QStringList, panes);
        QFETCH(int, turnedOff);
        Computer c;
        c.withStore = withStore;
        c.defaults.setBool(AppleCalendarPreference::enabledKey, false);
        if (!consent.isEmpty())
            c.defaults.setBool(Platform::ConsentingCalendarStore::accessGrantedKey, consent == QLatin1String("granted"));
        int asked = 0;
        c.calendarStore->askForAccess = [&asked, answer] { return answerThePrompt(&asked, answer == QLatin1String("allow")); };

        QCOMPARE(c.connect(MacApp::applecalendar), returned.isEmpty() ? std::nullopt : std::optional(returned));
        QCOMPARE(c.panes, panes);
        QCOMPARE(c.googleCalendarTurnedOff, turnedOff);
        QCOMPARE(c.flag(AppleCalendarPreference::enabledKey), std::optional(true));
        // Only an undecided access is asked for.
        QCOMPARE(asked, consent.isEmpty() ? 1 : 0);
        // The notes are left alone.
        QCOMPARE(c.flag(AppleNotesPreference::enabledKey), std::nullopt);
    }

    // Notes that answer turn the notes on; asking again after that stores
    // the same again.
    void theNotesConnect()
    {
        Computer c;
        QCOMPARE(c.connect(MacApp::applenotes), std::nullopt);
        QCOMPARE(c.flag(AppleNotesPreference::enabledKey), std::optional(true));
        QVERIFY(QFile::exists(c.data.filePath(QStringLiteral("Tessaline/Notebook/Notes"))));
        QCOMPARE(c.connect(MacApp::applenotes), std::nullopt);
        QCOMPARE(c.flag(AppleNotesPreference::enabledKey), std::optional(true));
        QCOMPARE(c.panes, QStringList());
        // The calendar is left alone.
        QCOMPARE(c.flag(AppleCalendarPreference::enabledKey), std::nullopt);
    }

    // A notebook folder that cannot be made: the program's own failure.
    void unusableNotesFail()
    {
        Computer c;
        QFile blocker(c.data.filePath(QStringLiteral("Tessaline")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        c.defaults.setBool(AppleNotesPreference::enabledKey, false);
        QCOMPARE(c.connect(MacApp::applenotes), std::optional(QStringLiteral("Local Notes couldn't be opened on this computer.")));
        QCOMPARE(c.flag(AppleNotesPreference::enabledKey), std::optional(false));
        QCOMPARE(c.panes, QStringList());
    }

    // Every other failure of the notes: its sentence as it stands, the
    // flag as it was; only a refusal opens the place to allow them.
    void notesFailures_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("panes");
        QTest::newRow("not allowed")
            << Kind::notAllowed
            << "Tessaline isn't allowed to use Local Notes. Turn it on in Tessaline's Settings → Connections → Local Notes."
            << QStringList{"Privacy_Automation"};
        QTest::newRow("timed out") << Kind::timedOut << "Local Notes took too long to answer. Try a narrower search."
                                   << QStringList();
        QTest::newRow("missing") << Kind::notesMissing << "Local Notes couldn't be opened on this computer."
                                 << QStringList();
        QTest::newRow("other") << Kind::other << "Local Notes didn't respond as expected (status 3)." << QStringList();
    }
    void notesFailures()
    {
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        QFETCH(QStringList, panes);
        for (const bool before : {false, true}) {
            Computer c;
            c.defaults.setBool(AppleNotesPreference::enabledKey, before);
            AppleNotesService notes = failing({kind, message});
            QCOMPARE(c.connect(MacApp::applenotes, notes), std::optional(message));
            QCOMPARE(c.panes, panes);
            QCOMPARE(c.flag(AppleNotesPreference::enabledKey), std::optional(before));
        }
    }
};

QTEST_MAIN(MacAppConnectorTest)
#include "MacAppConnectorTest.moc"
