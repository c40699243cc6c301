#pragma once

#include "Platform/GlobalInput.h"
#include "Platform/KeyGrab.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

namespace Tessaline {

// Watches the two single-modifier hold keys system-wide, the assistant's
// (voice search) and dictation's, and reports when a hold of each begins
// and ends; what a press means is the application delegate's. Main thread
// only.
//
// The desktop's global input is the only source: its changes of the held
// modifier keys are the monitor's events. A binding is active while its
// trigger's key is the only one of the nine trigger keys held. A hold ends
// 45 ms after the event that ended it, once the key is up in the desktop's
// own key state; the release carries the time of that event. A dictation
// key let go and pressed again within 8 ms is a bounce, one pressed again
// later is a release at once and a new press.
class GlobalHotkeyMonitor : public QObject
{
    Q_OBJECT
public:
    // How long after a hold's last event its release is confirmed.
    static constexpr Duration releaseConfirmation = std::chrono::milliseconds(45);
    // A dictation key pressed again this many milliseconds (of the
    // desktop's event time) or more after it went up is pressed anew.
    static constexpr std::uint64_t repressGap = 8;

    GlobalHotkeyMonitor(Platform::GlobalInput &input, Clock &clock, QObject *parent = nullptr);
    ~GlobalHotkeyMonitor() override;

    // Each given the time of the key event that caused it, in seconds of the
    // desktop's event clock. Absent ones are skipped.
    std::function<void(double time)> onDictationPress;
    std::function<void(double time)> onDictationRelease;
    std::function<void(double time)> onVoiceSearchPress;
    std::function<void(double time)> onVoiceSearchRelease;
    // Asked once per event; true: no hold can begin (one under way goes on).
    std::function<bool()> isSuppressed;

    // Written directly; a change applies from the next event and keeps the
    // holds.
    HotkeyTrigger dictationTrigger = HotkeyTrigger::fn;
    HotkeyTrigger voiceSearchTrigger = HotkeyTrigger::leftControl;

    // Where the hold keys are taken from the applications while the
    // monitor watches (the Menu key would open their context menus); none:
    // nothing is taken.
    Platform::KeyGrab *keyGrab = nullptr;

    // Starts watching when the desktop lets the application watch global
    // input; without it nothing happens and a later call tries again. A
    // second call while watching only takes the keys of the triggers now
    // set.
    void start();
    // Stops watching and forgets every hold, reporting no release; the keys
    // go back to the applications.
    void stop();
    [[nodiscard]] bool isRunning() const { return bool(m_watch); }

    // A binding's hold as the monitor tracks it.
    [[nodiscard]] bool isDictationHeld() const { return m_dictationHeld; }
    [[nodiscard]] bool isVoiceSearchHeld() const { return m_voiceSearchHeld; }

    // The desktop's event times are milliseconds; the callbacks get seconds.
    [[nodiscard]] static double secondsOf(std::uint64_t time) { return double(time) / 1000.0; }

private:
    void holdTriggerKeys();
    // One change of the held keys: `changed` is the key that moved.
    void handle(Platform::ModifierKeys held, std::uint64_t time, Platform::ModifierKeys changed);
    void updateDictation(bool active, std::uint64_t time, Platform::ModifierKeys changed);
    void updateVoiceSearch(bool active, std::uint64_t time);
    void confirmDictationRelease(HotkeyTrigger trigger, std::uint64_t time);
    void confirmVoiceSearchRelease(HotkeyTrigger trigger, std::uint64_t time);
    void resetHolds();

    Platform::GlobalInput &m_input;
    Clock &m_clock;
    QMetaObject::Connection m_watch;
    bool m_dictationHeld = false;
    bool m_voiceSearchHeld = false;
    ScheduledWork m_dictationRelease;
    ScheduledWork m_voiceSearchRelease;
    // The time of the dictation event whose release is being confirmed.
    std::optional<std::uint64_t> m_dictationPendingReleaseAt;
};

} // namespace Tessaline
