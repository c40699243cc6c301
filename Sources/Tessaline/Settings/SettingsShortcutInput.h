#pragma once

#include "Tessaline/Settings/ApplicationKeyMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace Tessaline {

// Which trigger keys are down, and which shortcut of the settings page is
// being recorded.
struct SettingsShortcutState
{
    // The names the page gives its two shortcuts: the dictation key and the
    // assistant's (voice search) key.
    static inline const QString dictationKey = QStringLiteral("brackwelKey");
    static inline const QString assistantKey = QStringLiteral("assistantKey");

    // The trigger keys down at the last modifier change.
    QSet<HotkeyTrigger> held;
    // The shortcut being recorded, one of the two names.
    std::optional<QString> recordingKey;

    // Records `key`; the same key again turns recording off, the other one
    // takes over; any other text changes nothing.
    void begin(const QString &key);
    // A change of the held keys; `changed` is the key that moved. The
    // recorded shortcut and its key when the change is a trigger key going
    // down alone, which ends the recording.
    std::optional<std::pair<QString, HotkeyTrigger>> update(ModifierFlags flags, Platform::ModifierKeys changed);

    friend bool operator==(const SettingsShortcutState &, const SettingsShortcutState &) = default;
};

// The native side of the settings page's shortcuts: the page cannot see
// modifier keys, so this watches the keyboard inside the application while
// the page shows its shortcuts, reports every change of the state for the
// page to draw and the key captured for the shortcut being recorded. Escape
// cancels a recording (the key still reaches the page). The settings window
// owns one and wires it. Main thread only.
class SettingsShortcutInput : public QObject
{
    Q_OBJECT
public:
    explicit SettingsShortcutInput(Platform::GlobalInput &input, QObject *parent = nullptr);
    ~SettingsShortcutInput() override;

    [[nodiscard]] const SettingsShortcutState &state() const { return m_state; }

    // Whether keys count now: the settings window is the key window and it
    // records a shortcut or shows its shortcuts or dictation page. Absent
    // or false: keys are ignored.
    std::function<bool()> isActive;
    // Every change of the state, with the whole state.
    std::function<void(const SettingsShortcutState &state)> onChange;
    // A key captured for a shortcut (its name).
    std::function<void(const QString &shortcut, HotkeyTrigger trigger)> onCapture;

    // Watches once (nothing when watching).
    void start();
    // Stops watching and empties the state.
    void stop();
    [[nodiscard]] bool isWatching() const { return m_monitor.isInstalled(); }
    // The page's "record-shortcut", "cancel-shortcut" and "page" actions.
    void begin(const QString &key);
    void cancel();
    void reset();

private:
    void changed();
    void keyDown(const Platform::KeyEvent &event);
    void modifiersChanged(Platform::ModifierKeys held, Platform::ModifierKeys key);
    [[nodiscard]] bool active() const { return isActive && isActive(); }

    Platform::GlobalInput &m_input;
    ApplicationKeyMonitor m_monitor;
    SettingsShortcutState m_state;
};

} // namespace Tessaline
