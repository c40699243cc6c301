#pragma once

#include "Tessaline/Settings/SettingsStore.h"

#include <QObject>

#include <cstdint>
#include <functional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
}

// Watches the two single-modifier hold keys system-wide, the assistant's
// (voice search) and dictation's, and reports when each goes down and up;
// what a press means is the application delegate's. Main thread only.
class GlobalHotkeyMonitor : public QObject
{
    Q_OBJECT
public:
    explicit GlobalHotkeyMonitor(Platform::GlobalInput &input, QObject *parent = nullptr);
    ~GlobalHotkeyMonitor() override;

    // Each given the event's time.
    std::function<void(std::uint64_t time)> onDictationPress;
    std::function<void(std::uint64_t time)> onDictationRelease;
    std::function<void(std::uint64_t time)> onVoiceSearchPress;
    std::function<void(std::uint64_t time)> onVoiceSearchRelease;
    // Asked before a key is acted on; true: both keys are ignored.
    std::function<bool()> isSuppressed;

    // Settable while running.
    HotkeyTrigger dictationTrigger = HotkeyTrigger::fn;
    HotkeyTrigger voiceSearchTrigger = HotkeyTrigger::leftControl;

    // Starts watching when the desktop lets the application watch global
    // input; a second call does nothing.
    void start();
    // Stops watching and forgets what is held.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

private:
    Platform::GlobalInput &m_input;
    bool m_running = false;
};

} // namespace Tessaline
