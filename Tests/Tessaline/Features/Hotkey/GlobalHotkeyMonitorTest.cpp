// The hold-key monitor over scripted global input on a manual clock: every
// state and event of a hold, the re-press gap, the release confirmation
// against the desktop's own key state, suppression, trigger changes and
// stopping.
#include "FakeGlobalInput.h"
#include "ManualClock.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"

#include <QTest>

using namespace Tessaline;
using Platform::ModifierKey;
using Platform::ModifierKeys;

namespace {

ModifierKey keyNamed(const QString &name)
{
    static const QHash<QString, ModifierKey> keys{
        {QStringLiteral("menu"), ModifierKey::menu},         {QStringLiteral("lshift"), ModifierKey::leftShift},
        {QStringLiteral("rshift"), ModifierKey::rightShift}, {QStringLiteral("lctrl"), ModifierKey::leftControl},
        {QStringLiteral("rctrl"), ModifierKey::rightControl}, {QStringLiteral("lalt"), ModifierKey::leftAlt},
        {QStringLiteral("ralt"), ModifierKey::rightAlt},     {QStringLiteral("lsuper"), ModifierKey::leftSuper},
        {QStringLiteral("rsuper"), ModifierKey::rightSuper},
    };
    return keys.value(name);
}

ModifierKeys keysNamed(const QString &names)
{
    ModifierKeys keys;
    for (const QString &name : names.split(QLatin1Char('+'), Qt::SkipEmptyParts))
        keys |= keyNamed(name);
    return keys;
}

} // namespace

class GlobalHotkeyMonitorTest : public QObject
{
    Q_OBJECT

    // Runs a script of steps against a started monitor (dictation on the
    // Menu key, voice search on Left Ctrl) and returns what it reported:
    //   down|up <key> <ms>     a modifier key goes down or up at a time
    //   held <keys> <ms> <key> one change of the held set (keys joined by +)
    //   stays <key>            the desktop reports the key down whatever the events say
    //   wait <ms>              the clock moves on
    //   count <n>              so many reports so far
    //   dictation|voice <trigger>, suppress on|off, stop, start
    QStringList run(const QStringList &script)
    {
        Testing::FakeGlobalInput input;
        Testing::ManualClock clock;
        GlobalHotkeyMonitor monitor(input, clock);
        QStringList reports;
        const auto report = [&reports](const char *what) {
            return [&reports, what](double time) { reports << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(time, 0, 'g', 12); };
        };
        monitor.onDictationPress = report("dictation press");
        monitor.onDictationRelease = report("dictation release");
        monitor.onVoiceSearchPress = report("voice press");
        monitor.onVoiceSearchRelease = report("voice release");
        bool suppressed = false;
        monitor.isSuppressed = [&suppressed] { return suppressed; };
        monitor.start();
        for (const QString &step : script) {
            const QStringList word = step.split(QLatin1Char(' '));
            const QString &verb = word.at(0);
            if (verb == QLatin1String("down"))
                input.pressModifier(keyNamed(word.at(1)), word.at(2).toULongLong());
            else if (verb == QLatin1String("up"))
                input.releaseModifier(keyNamed(word.at(1)), word.at(2).toULongLong());
            else if (verb == QLatin1String("held"))
                input.changeHeld(keysNamed(word.at(1)), word.at(2).toULongLong(), keyNamed(word.at(3)));
            else if (verb == QLatin1String("stays"))
                input.down |= keyNamed(word.at(1));
            else if (verb == QLatin1String("wait"))
                clock.advance(std::chrono::milliseconds(word.at(1).toInt()));
            else if (verb == QLatin1String("count"))
                [&] { QCOMPARE(reports.size(), word.at(1).toInt()); }();
            else if (verb == QLatin1String("dictation"))
                monitor.dictationTrigger = *HotkeyTriggers::fromRawValue(word.at(1));
            else if (verb == QLatin1String("voice"))
                monitor.voiceSearchTrigger = *HotkeyTriggers::fromRawValue(word.at(1));
            else if (verb == QLatin1String("suppress"))
                suppressed = word.at(1) == QLatin1String("on");
            else if (verb == QLatin1String("stop"))
                monitor.stop();
            else if (verb == QLatin1String("start"))
                monitor.start();
            else
                qFatal("unknown step %s", qPrintable(step));
            if (QTest::currentTestFailed())
                return {QStringLiteral("failed at: ") + step};
        }
        return reports;
    }

private Q_SLOTS:
    void holds_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("reports");

        // Idle → Held → Pending → Idle, each with the time of its own event.
        QTest::newRow("menu held and let go")
            << QStringList{"down menu 1000", "count 1", "up menu 1250", "wait 44", "count 1", "wait 1"}
            << QStringList{"dictation press 1", "dictation release 1.25"};
        QTest::newRow("left ctrl held and let go")
            << QStringList{"down lctrl 2000", "up lctrl 2400", "wait 45"}
            << QStringList{"voice press 2", "voice release 2.4"};
        QTest::newRow("another key alone starts nothing")
            << QStringList{"down lshift 1000", "up lshift 1100", "wait 45"} << QStringList{};
        // Right Super chosen, Left Super pressed: the keys differ.
        QTest::newRow("the other side's key") << QStringList{"dictation rightCommand", "down lsuper 1000", "wait 45"}
                                              << QStringList{};
        QTest::newRow("two trigger keys in one change")
            << QStringList{"held menu+lshift 1000 menu", "wait 45"} << QStringList{};

        // Another modifier while the key stays down: pending, but the key is
        // still down 45 ms later, so the hold goes on; one hold in all.
        QTest::newRow("shift added during a dictation hold")
            << QStringList{"down menu 1000", "down lshift 1100", "wait 45", "count 1", "up lshift 1300",
                           "wait 45", "count 1", "up menu 1500", "wait 45"}
            << QStringList{"dictation press 1", "dictation release 1.5"};
        QTest::newRow("shift added during a voice hold")
            << QStringList{"down lctrl 1000", "down lshift 1100", "wait 45", "up lshift 1200", "up lctrl 1300",
                           "wait 45"}
            << QStringList{"voice press 1", "voice release 1.3"};
        // Pending, not active again: the first event that ended the hold
        // keeps its time.
        QTest::newRow("the first release event's time")
            << QStringList{"down menu 1000", "down lshift 1100", "up menu 1120", "wait 45"}
            << QStringList{"dictation press 1", "dictation release 1.1"};
        // The desktop still has the key down when asked: no release.
        QTest::newRow("the key is still down when asked")
            << QStringList{"down menu 1000", "up menu 1100", "stays menu", "wait 45"}
            << QStringList{"dictation press 1"};

        // The dictation key's re-press gap, in whole milliseconds.
        QTest::newRow("re-pressed after 5 ms")
            << QStringList{"down menu 1000", "up menu 1100", "down menu 1105", "wait 100"}
            << QStringList{"dictation press 1"};
        QTest::newRow("re-pressed after 7 ms")
            << QStringList{"down menu 1000", "up menu 1100", "down menu 1107", "wait 100"}
            << QStringList{"dictation press 1"};
        QTest::newRow("re-pressed after 8 ms")
            << QStringList{"down menu 1000", "up menu 1100", "down menu 1108", "count 3"}
            << QStringList{"dictation press 1", "dictation release 1.1", "dictation press 1.108"};
        QTest::newRow("re-pressed after 20 ms")
            << QStringList{"down menu 1000", "up menu 1100", "down menu 1120", "count 3", "up menu 1300", "wait 45"}
            << QStringList{"dictation press 1", "dictation release 1.1", "dictation press 1.12",
                           "dictation release 1.3"};
        // Only the trigger's own key pressed again counts: a change that
        // makes the set the trigger alone again is a bounce.
        QTest::newRow("the set comes back by another key")
            << QStringList{"down menu 1000", "down lshift 1100", "up lshift 1200", "wait 45"}
            << QStringList{"dictation press 1"};
        QTest::newRow("the voice key re-pressed within 45 ms")
            << QStringList{"down lctrl 1000", "up lctrl 1100", "down lctrl 1140", "wait 100"}
            << QStringList{"voice press 1"};
        // The desktop's times wrap at 2^32 ms.
        QTest::newRow("a re-press across the wrap")
            << QStringList{"down menu 4294967000", "up menu 4294967290", "down menu 14", "count 3"}
            << QStringList{"dictation press 4294967", "dictation release 4294967.29", "dictation press 0.014"};

        // Both bindings on one key: dictation first.
        QTest::newRow("both triggers on the Menu key")
            << QStringList{"voice fn", "down menu 1000", "up menu 1200", "wait 45"}
            << QStringList{"dictation press 1", "voice press 1", "dictation release 1.2", "voice release 1.2"};

        // Suppression stops new holds only.
        QTest::newRow("suppressed while not held")
            << QStringList{"suppress on", "down menu 1000", "up menu 1100", "wait 45", "down lctrl 1200", "wait 45"}
            << QStringList{};
        QTest::newRow("suppressed while held")
            << QStringList{"down menu 1000", "suppress on", "down lshift 1050", "up lshift 1060", "up menu 1100",
                           "wait 45"}
            << QStringList{"dictation press 1", "dictation release 1.1"};

        // A trigger change applies from the next event and keeps the hold;
        // a pending release of the old trigger ends without a report.
        QTest::newRow("trigger changed during a pending release")
            << QStringList{"down menu 1000", "up menu 1100", "dictation rightShift", "wait 45", "count 1",
                           "down rshift 1200", "count 1", "up rshift 1300", "wait 45"}
            << QStringList{"dictation press 1", "dictation release 1.3"};
        QTest::newRow("voice trigger changed during a pending release")
            << QStringList{"down lctrl 1000", "up lctrl 1100", "voice rightOption", "wait 45", "down ralt 1200",
                           "up ralt 1300", "wait 45"}
            << QStringList{"voice press 1", "voice release 1.3"};

        // Stopping forgets every hold without a report.
        QTest::newRow("stopped while held")
            << QStringList{"down menu 1000", "stop", "up menu 1100", "wait 45", "start", "down menu 1200"}
            << QStringList{"dictation press 1", "dictation press 1.2"};
        QTest::newRow("stopped while pending")
            << QStringList{"down lctrl 1000", "up lctrl 1100", "stop", "wait 45", "start", "down lctrl 1200"}
            << QStringList{"voice press 1", "voice press 1.2"};
    }

    void holds()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, reports);
        QCOMPARE(run(script), reports);
    }

    void theKeyStateIsAskedOnlyToConfirmARelease()
    {
        Testing::FakeGlobalInput input;
        Testing::ManualClock clock;
        GlobalHotkeyMonitor monitor(input, clock);
        monitor.start();
        input.pressModifier(ModifierKey::menu, 1000);
        input.pressModifier(ModifierKey::leftShift, 1010);
        input.releaseModifier(ModifierKey::leftShift, 1020);
        QCOMPARE(input.keyStateQueries, 0);
        input.releaseModifier(ModifierKey::menu, 1100);
        clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(input.keyStateQueries, 1);
        QVERIFY(!monitor.isDictationHeld());
    }

    void withoutGlobalInputNothingIsWatchedUntilItComes()
    {
        Testing::FakeGlobalInput input;
        input.available = false;
        Testing::ManualClock clock;
        GlobalHotkeyMonitor monitor(input, clock);
        int presses = 0;
        monitor.onDictationPress = [&presses](double) { ++presses; };
        monitor.start();
        QVERIFY(!monitor.isRunning());
        input.pressModifier(ModifierKey::menu, 1000);
        input.releaseModifier(ModifierKey::menu, 1100);
        QCOMPARE(presses, 0);
        input.available = true;
        monitor.start();
        monitor.start();
        QVERIFY(monitor.isRunning());
        input.pressModifier(ModifierKey::menu, 1200);
        QCOMPARE(presses, 1);
    }

    void aMonitorGoneDuringAConfirmationIsNotCalled()
    {
        Testing::FakeGlobalInput input;
        Testing::ManualClock clock;
        int releases = 0;
        {
            GlobalHotkeyMonitor monitor(input, clock);
            monitor.onDictationRelease = [&releases](double) { ++releases; };
            monitor.start();
            input.pressModifier(ModifierKey::menu, 1000);
            input.releaseModifier(ModifierKey::menu, 1100);
        }
        clock.advance(GlobalHotkeyMonitor::releaseConfirmation);
        QCOMPARE(releases, 0);
        QCOMPARE(input.keyStateQueries, 0);
    }
};

QTEST_GUILESS_MAIN(GlobalHotkeyMonitorTest)
#include "GlobalHotkeyMonitorTest.moc"
