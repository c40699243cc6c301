// The hold keys' controls inside the application, over scripted global
// input: the recorder, the key probe and the settings page's shortcut
// capture, which see keys only while a window of the application has the
// keyboard; the triggers' key table and the recorder's and keycap's looks.
#include "FakeGlobalInput.h"
#include "Tessaline/Settings/HotkeyRecorder.h"
#include "Tessaline/Settings/SettingsChrome.h"
#include "Tessaline/Settings/SettingsShortcutInput.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <memory>

using namespace Tessaline;
using Platform::ModifierKey;
using Platform::ModifierKeys;
using State = SettingsShortcutState;

Q_DECLARE_METATYPE(Tessaline::HotkeyTrigger)

class HotkeyControlsTest : public QObject
{
    Q_OBJECT

    // A window of the application with the keyboard, for as long as it lives.
    static std::unique_ptr<QWindow> focusedWindow()
    {
        auto window = std::make_unique<QWindow>();
        window->resize(100, 100);
        window->show();
        window->requestActivate();
        if (!QTest::qWaitFor([&window] { return QGuiApplication::focusWindow() == window.get(); }))
            return nullptr;
        return window;
    }

private Q_SLOTS:
    void theTriggersKeysNameTheLinuxKey_data()
    {
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("glyph");
        QTest::addColumn<QString>("keycapWord");
        QTest::addColumn<QString>("recorderWord");
        QTest::addColumn<int>("key");
        QTest::addColumn<quint64>("flag");
        using T = HotkeyTrigger;
        QTest::newRow("fn") << T::fn << "Menu" << "Menu" << "menu" << "menu" << int(ModifierKey::menu) << 0x800000ull;
        QTest::newRow("right command") << T::rightCommand << "Right Super" << "Super" << "right" << "Right"
                                       << int(ModifierKey::rightSuper) << 0x10ull;
        QTest::newRow("left command") << T::leftCommand << "Left Super" << "Super" << "left" << "Left"
                                      << int(ModifierKey::leftSuper) << 0x8ull;
        QTest::newRow("right option") << T::rightOption << "Right Alt" << "Alt" << "right" << "Right"
                                      << int(ModifierKey::rightAlt) << 0x40ull;
        QTest::newRow("left option") << T::leftOption << "Left Alt" << "Alt" << "left" << "Left"
                                     << int(ModifierKey::leftAlt) << 0x20ull;
        QTest::newRow("right control") << T::rightControl << "Right Ctrl" << "Ctrl" << "right" << "Right"
                                       << int(ModifierKey::rightControl) << 0x2000ull;
        QTest::newRow("left control") << T::leftControl << "Left Ctrl" << "Ctrl" << "left" << "Left"
                                      << int(ModifierKey::leftControl) << 0x1ull;
        QTest::newRow("right shift") << T::rightShift << "Right Shift" << "⇧" << "right" << "Right"
                                     << int(ModifierKey::rightShift) << 0x4ull;
        QTest::newRow("left shift") << T::leftShift << "Left Shift" << "⇧" << "left" << "Left"
                                    << int(ModifierKey::leftShift) << 0x2ull;
    }

    void theTriggersKeysNameTheLinuxKey()
    {
        QFETCH(HotkeyTrigger, trigger);
        QFETCH(QString, label);
        QFETCH(QString, glyph);
        QFETCH(QString, keycapWord);
        QFETCH(QString, recorderWord);
        QFETCH(int, key);
        QFETCH(quint64, flag);
        const HotkeyTriggers::KeyNames &names = HotkeyTriggers::keyNames(trigger);
        QCOMPARE(names.label, label);
        QCOMPARE(HotkeyTriggers::shortLabel(trigger), label);
        QCOMPARE(HotkeyTriggers::keyLabel(trigger), label);
        QCOMPARE(names.glyph, glyph);
        QCOMPARE(names.keycapWord, keycapWord);
        QCOMPARE(names.recorderWord, recorderWord);
        QCOMPARE(int(HotkeyTriggers::modifierKey(trigger)), key);
        // The held key gives exactly the trigger's flag, and back.
        QCOMPARE(HotkeyTriggers::flags(ModifierKey(key)), flag);
        QCOMPARE(HotkeyTriggers::singleTrigger(HotkeyTriggers::flags(ModifierKey(key))), trigger);
    }

    // Recording, with the control's own handler writing the selection.
    void theRecorderCapturesTheFirstSingleKey_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<bool>("recording");
        // Each step: "+key" / "-key" a modifier down or up, "held a+b" one
        // change to both, "letter" a letter typed, "escape", "click".
        QTest::newRow("left shift") << QStringList{"+lshift"} << "leftShift" << false;
        QTest::newRow("Super, then Alt: the first one") << QStringList{"+lsuper", "+ralt"} << "leftCommand" << false;
        QTest::newRow("two keys in one change") << QStringList{"held lsuper+ralt"} << "fn" << true;
        QTest::newRow("Escape") << QStringList{"escape", "+rshift"} << "fn" << false;
        QTest::newRow("a letter with shift already held")
            << QStringList{"before +lshift", "letter"} << "leftShift" << false;
        QTest::newRow("a letter alone") << QStringList{"letter"} << "fn" << true;
        QTest::newRow("clicked again") << QStringList{"click", "+rctrl"} << "fn" << false;
    }

    void theRecorderCapturesTheFirstSingleKey()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, selection);
        QFETCH(bool, recording);
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        HotkeyRecorderModel recorder(input);
        QStringList selected;
        connect(&recorder, &HotkeyRecorderModel::selected, this, [&selected](const QString &raw) { selected << raw; });
        const auto key = [](const QString &name) {
            static const QHash<QString, ModifierKey> keys{
                {"lshift", ModifierKey::leftShift}, {"rshift", ModifierKey::rightShift},
                {"lsuper", ModifierKey::leftSuper}, {"ralt", ModifierKey::rightAlt},
                {"rctrl", ModifierKey::rightControl}};
            return keys.value(name);
        };
        std::uint64_t time = 1000;
        bool begun = false;
        for (const QString &step : script) {
            if (step.startsWith(QLatin1String("before "))) {
                input.pressModifier(key(step.mid(8)), time += 10);
                continue;
            }
            if (!begun) {
                recorder.toggle();
                QVERIFY(recorder.isRecording());
                begun = true;
            }
            if (step.startsWith(QLatin1Char('+')))
                input.pressModifier(key(step.mid(1)), time += 10);
            else if (step.startsWith(QLatin1Char('-')))
                input.releaseModifier(key(step.mid(1)), time += 10);
            else if (step.startsWith(QLatin1String("held "))) {
                const QStringList both = step.mid(5).split(QLatin1Char('+'));
                input.changeHeld(key(both.at(0)) | key(both.at(1)), time += 10, key(both.at(0)));
            }
            else if (step == QLatin1String("letter"))
                input.pressKey(Qt::Key_A, time += 10);
            else if (step == QLatin1String("escape"))
                input.pressKey(Qt::Key_Escape, time += 10);
            else if (step == QLatin1String("click"))
                recorder.toggle();
        }
        QCOMPARE(recorder.selection(), selection);
        QCOMPARE(recorder.isRecording(), recording);
        QCOMPARE(selected, selection == QLatin1String("fn") ? QStringList{} : QStringList{selection});
    }

    void theRecorderEndsBeforeItsHandlerRuns()
    {
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        HotkeyRecorderModel recorder(input);
        std::optional<bool> recordingWhenCaptured;
        recorder.begin([&](HotkeyTrigger trigger) {
            QCOMPARE(trigger, HotkeyTrigger::rightOption);
            recordingWhenCaptured = recorder.isRecording();
        });
        input.pressModifier(ModifierKey::rightAlt, 1000);
        QCOMPARE(recordingWhenCaptured, false);
        // A new begin ends the old recording silently.
        int first = 0;
        int second = 0;
        recorder.begin([&first](HotkeyTrigger) { ++first; });
        recorder.begin([&second](HotkeyTrigger) { ++second; });
        input.releaseModifier(ModifierKey::rightAlt, 1100);
        input.pressModifier(ModifierKey::leftShift, 1200);
        QCOMPARE(first, 0);
        QCOMPARE(second, 1);
    }

    void keysOfOtherApplicationsAreNotSeen()
    {
        Testing::FakeGlobalInput input;
        HotkeyRecorderModel recorder(input);
        HotkeyKeyProbe probe(input);
        SettingsShortcutInput shortcuts(input);
        shortcuts.isActive = [] { return true; };
        int captures = 0;
        shortcuts.onCapture = [&captures](const QString &, HotkeyTrigger) { ++captures; };
        QVERIFY(!QGuiApplication::focusWindow());
        recorder.begin([](HotkeyTrigger) {});
        probe.start(HotkeyTrigger::leftShift);
        shortcuts.start();
        shortcuts.begin(State::dictationKey);
        input.pressModifier(ModifierKey::leftShift, 1000);
        input.pressKey(Qt::Key_Escape, 1010);
        QVERIFY(recorder.isRecording());
        QVERIFY(!probe.isHeld());
        QCOMPARE(captures, 0);
        QCOMPARE(shortcuts.state().recordingKey, State::dictationKey);
        QVERIFY(shortcuts.state().held.isEmpty());
    }

    void theProbeFollowsTheKeys_data()
    {
        QTest::addColumn<HotkeyTrigger>("expected");
        QTest::addColumn<int>("keys");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("fn");
        QTest::addColumn<bool>("control");
        QTest::newRow("right control expected, left control pressed")
            << HotkeyTrigger::rightControl << int(ModifierKey::leftControl) << false << false << true;
        QTest::newRow("fn with shift") << HotkeyTrigger::fn << int(ModifierKey::menu | ModifierKey::leftShift) << true
                                       << true << false;
        QTest::newRow("right control") << HotkeyTrigger::rightControl << int(ModifierKey::rightControl) << true << false
                                       << true;
        QTest::newRow("nothing") << HotkeyTrigger::leftShift << 0 << false << false << false;
    }

    void theProbeFollowsTheKeys()
    {
        QFETCH(HotkeyTrigger, expected);
        QFETCH(int, keys);
        QFETCH(bool, held);
        QFETCH(bool, fn);
        QFETCH(bool, control);
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        HotkeyKeyProbe probe(input);
        probe.start(expected);
        std::uint64_t time = 1000;
        for (ModifierKey key : {ModifierKey::menu, ModifierKey::leftShift, ModifierKey::leftControl,
                                ModifierKey::rightControl})
            if (ModifierKeys::fromInt(keys).testFlag(key))
                input.pressModifier(key, time += 10);
        QCOMPARE(probe.isHeld(), held);
        QCOMPARE(probe.isFnHeld(), fn);
        QCOMPARE(probe.isControlHeld(), control);
        // A key going up elsewhere carries the modifiers still held.
        input.pressKey(Qt::Key_A, time += 10);
        input.releaseKey(Qt::Key_A, time += 10);
        QCOMPARE(probe.isHeld(), held);
    }

    void theProbeStartsAfreshForEveryTrigger()
    {
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        HotkeyKeyProbe probe(input);
        probe.start(HotkeyTrigger::fn);
        input.pressModifier(ModifierKey::menu, 1000);
        QVERIFY(probe.isHeld() && probe.isFnHeld());
        probe.start(QStringLiteral("leftShift"));
        QCOMPARE(probe.expected(), HotkeyTrigger::leftShift);
        QVERIFY(!probe.isHeld() && !probe.isFnHeld());
        input.releaseModifier(ModifierKey::menu, 1100);
        input.pressModifier(ModifierKey::leftShift, 1200);
        QVERIFY(probe.isHeld());
        probe.stop();
        QVERIFY(!probe.isHeld());
        QVERIFY(!probe.expected());
        input.releaseModifier(ModifierKey::leftShift, 1300);
        input.pressModifier(ModifierKey::leftShift, 1400);
        QVERIFY(!probe.isHeld());
    }

    void theShortcutStateRecordsAKeyGoingDownAlone_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("captures");
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QStringList>("held");
        QTest::newRow("right Alt") << QStringList{"begin brackwelKey", "+ralt"} << QStringList{"brackwelKey rightOption"}
                                   << "" << QStringList{"rightOption"};
        // Shift, then Super: two keys. Letting go of Shift leaves Super alone,
        // but the key that moved is Shift. Super pressed again alone records.
        QTest::newRow("Super after Shift")
            << QStringList{"+lshift", "begin assistantKey", "+lsuper", "-lshift"} << QStringList{} << "assistantKey"
            << QStringList{"leftCommand"};
        QTest::newRow("Super pressed again alone")
            << QStringList{"+lshift", "begin assistantKey", "+lsuper", "-lshift", "-lsuper", "+lsuper"}
            << QStringList{"assistantKey leftCommand"} << "" << QStringList{"leftCommand"};
        QTest::newRow("Escape keeps the held keys")
            << QStringList{"+lshift", "begin brackwelKey", "escape"} << QStringList{} << ""
            << QStringList{"leftShift"};
        QTest::newRow("the same shortcut twice")
            << QStringList{"begin brackwelKey", "begin brackwelKey", "+ralt"} << QStringList{} << ""
            << QStringList{"rightOption"};
        QTest::newRow("the other shortcut takes over")
            << QStringList{"begin brackwelKey", "begin assistantKey", "+ralt"} << QStringList{"assistantKey rightOption"}
            << "" << QStringList{"rightOption"};
        QTest::newRow("another name") << QStringList{"begin somethingElse", "+ralt"} << QStringList{} << ""
                                      << QStringList{"rightOption"};
        QTest::newRow("cancelled") << QStringList{"begin brackwelKey", "cancel", "+ralt"} << QStringList{} << ""
                                   << QStringList{"rightOption"};
        QTest::newRow("another page") << QStringList{"+lshift", "begin brackwelKey", "reset"} << QStringList{} << ""
                                      << QStringList{};
        QTest::newRow("inactive") << QStringList{"begin brackwelKey", "inactive", "+ralt", "escape"} << QStringList{}
                                  << "brackwelKey" << QStringList{};
    }

    void theShortcutStateRecordsAKeyGoingDownAlone()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, captures);
        QFETCH(QString, recording);
        QFETCH(QStringList, held);
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        SettingsShortcutInput shortcuts(input);
        bool active = true;
        shortcuts.isActive = [&active] { return active; };
        QStringList captured;
        QList<State> changes;
        shortcuts.onCapture = [&](const QString &key, HotkeyTrigger trigger) {
            captured << key + QLatin1Char(' ') + HotkeyTriggers::rawValue(trigger);
            // The capture comes before the change that shows it.
            QVERIFY(changes.isEmpty() || changes.last().recordingKey.has_value());
        };
        shortcuts.onChange = [&changes](const State &state) { changes << state; };
        shortcuts.start();
        const QHash<QString, ModifierKey> keys{{"lshift", ModifierKey::leftShift},
                                               {"lsuper", ModifierKey::leftSuper},
                                               {"ralt", ModifierKey::rightAlt}};
        std::uint64_t time = 1000;
        for (const QString &step : script) {
            const int changesBefore = int(changes.size());
            if (step.startsWith(QLatin1String("begin ")))
                shortcuts.begin(step.mid(6));
            else if (step == QLatin1String("cancel"))
                shortcuts.cancel();
            else if (step == QLatin1String("reset"))
                shortcuts.reset();
            else if (step == QLatin1String("inactive"))
                active = false;
            else if (step == QLatin1String("escape"))
                input.pressKey(Qt::Key_Escape, time += 10);
            else if (step.startsWith(QLatin1Char('+')))
                input.pressModifier(keys.value(step.mid(1)), time += 10);
            else if (step.startsWith(QLatin1Char('-')))
                input.releaseModifier(keys.value(step.mid(1)), time += 10);
            // Every operation and every key seen reports the whole state.
            if (active && step != QLatin1String("inactive"))
                QCOMPARE(changes.size(), changesBefore + 1);
            else
                QCOMPARE(changes.size(), changesBefore);
        }
        QCOMPARE(captured, captures);
        QCOMPARE(shortcuts.state().recordingKey.value_or(QString()), recording);
        QStringList heldNames;
        for (HotkeyTrigger trigger : HotkeyTriggers::allCases)
            if (shortcuts.state().held.contains(trigger))
                heldNames << HotkeyTriggers::rawValue(trigger);
        QCOMPARE(heldNames, held);
        QCOMPARE(changes.last(), shortcuts.state());
    }

    void theShortcutInputStartsEmptyAfterAStop()
    {
        const auto window = focusedWindow();
        QVERIFY(window);
        Testing::FakeGlobalInput input;
        SettingsShortcutInput shortcuts(input);
        shortcuts.isActive = [] { return true; };
        shortcuts.start();
        shortcuts.start();
        shortcuts.begin(State::assistantKey);
        input.pressModifier(ModifierKey::leftShift, 1000);
        QCOMPARE(shortcuts.state().held, QSet<HotkeyTrigger>{HotkeyTrigger::leftShift});
        shortcuts.stop();
        QVERIFY(!shortcuts.isWatching());
        QCOMPARE(shortcuts.state(), State{});
        input.pressModifier(ModifierKey::rightAlt, 1100);
        QCOMPARE(shortcuts.state(), State{});
        shortcuts.start();
        QCOMPARE(shortcuts.state(), State{});
        input.releaseModifier(ModifierKey::rightAlt, 1200);
        QCOMPARE(shortcuts.state().held, QSet<HotkeyTrigger>{HotkeyTrigger::leftShift});
    }

    void theRecorderLooks_data()
    {
        QTest::addColumn<bool>("square");
        QTest::addColumn<bool>("glass");
        QTest::addColumn<QString>("idleLabel");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QVariantMap>("expected");
        const QColor accent = SettingsTheme::accent();
        const auto faded = [](QColor color, double opacity) {
            color.setAlphaF(float(opacity));
            return color;
        };
        QTest::newRow("square") << true << false << "" << false
                                << QVariantMap{{"glyph", "⇧"}, {"word", "Right"}, {"wordBold", false},
                                               {"width", 62.0}, {"height", 62.0}, {"cornerRadius", 8.0},
                                               {"foreground", SettingsTheme::title()},
                                               {"fill", QColor::fromRgbF(1, 1, 1, 0.58f)},
                                               {"border", QColor::fromRgbF(0, 0, 0, 0.13f)},
                                               {"help", "Click, then press one modifier key"}};
        QTest::newRow("square, recording")
            << true << false << "" << true
            << QVariantMap{{"showsDot", true}, {"dotSize", 7.0}, {"word", "press"}, {"wordBold", true},
                           {"foreground", accent}, {"fill", faded(accent, 0.1)}, {"border", faded(accent, 0.72)},
                           {"help", "Press Esc to cancel"}};
        QTest::newRow("pill") << false << false << "" << false
                              << QVariantMap{{"text", "Right Shift"}, {"monospaced", true}, {"height", 30.0},
                                             {"cornerRadius", 7.0}, {"fill", QColor::fromRgbF(0, 0, 0, 0.055f)},
                                             {"border", QColor::fromRgbF(0, 0, 0, 0.1f)}, {"showsDot", false}};
        QTest::newRow("pill, recording")
            << false << false << "" << true
            << QVariantMap{{"text", "Press a modifier…"}, {"showsDot", true}, {"dotSize", 6.0},
                           {"fill", faded(accent, 0.1)}, {"border", faded(accent, 0.65)}};
        QTest::newRow("glass pill with its own label")
            << false << true << "Reassign to another button" << false
            << QVariantMap{{"text", "Reassign to another button"}, {"monospaced", false}, {"height", 42.0},
                           {"cornerRadius", 11.0}, {"glass", true}, {"fill", QColor(Qt::transparent)}};
    }

    void theRecorderLooks()
    {
        QFETCH(bool, square);
        QFETCH(bool, glass);
        QFETCH(QString, idleLabel);
        QFETCH(bool, recording);
        QFETCH(QVariantMap, expected);
        HotkeyRecorderModel::LookInput input;
        input.selection = HotkeyTrigger::rightShift;
        input.squareKeycap = square;
        input.usesLiquidGlass = glass;
        if (!idleLabel.isEmpty())
            input.idleLabel = idleLabel;
        input.isRecording = recording;
        const QVariantMap look = HotkeyRecorderModel::look(input);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(look.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    void theKeycapSaysWhetherItIsPressed()
    {
        const QVariantMap active = HotkeyKeys::keycapLook(QStringLiteral("leftOption"), true, Qt::blue, Qt::gray);
        QCOMPARE(active.value("accessibleName").toString(), QStringLiteral("Left Alt, pressed"));
        QCOMPARE(active.value("glyph").toString(), QStringLiteral("Alt"));
        QCOMPARE(active.value("word").toString(), QStringLiteral("left"));
        QCOMPARE(active.value("scale").toDouble(), 1.055);
        QCOMPARE(active.value("foreground").value<QColor>(), QColor(Qt::white));
        const QVariantMap rest = HotkeyKeys::keycapLook(QStringLiteral("fn"), false, Qt::blue, Qt::gray);
        QCOMPARE(rest.value("accessibleName").toString(), QStringLiteral("Menu"));
        QCOMPARE(rest.value("word").toString(), QStringLiteral("menu"));
        QCOMPARE(rest.value("foreground").value<QColor>(), QColor(Qt::gray));
        QCOMPARE(rest.value("shadowRadius").toDouble(), 10.0);
    }
};

QTEST_MAIN(HotkeyControlsTest)
#include "HotkeyControlsTest.moc"
