#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tessaline {

namespace Platform {
class Backlight;
class MediaKeys;
class OutputVolume;
struct SystemMediaKey;
} // namespace Platform

// The replacement volume and brightness display: while it shows, `reading`
// holds what it shows. Main thread only.
//
// Tap mode takes the volume, mute and brightness keys: it changes the level
// itself (1/16 a step, 1/64 with Shift and Alt) and keeps the key from the
// desktop. Observer mode, while the keys cannot be taken, only watches them
// and shows the level the desktop set; every 3 s it tries to take them. The
// display shows from the first handled key (when it may engage) and goes
// 1.2 s after the last.
class SystemHUDMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The display monitor is created by the application.")
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY readingChanged)
    Q_PROPERTY(double level READ level NOTIFY readingChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY readingChanged)
    Q_PROPERTY(bool isBrightness READ isBrightness NOTIFY readingChanged)
    Q_PROPERTY(QString symbol READ symbol NOTIFY readingChanged)
public:
    struct Reading
    {
        enum class Kind { volume, brightness };
        Kind kind = Kind::volume;
        double level = 0; // 0…1; 0 while muted
        bool muted = false;
        friend bool operator==(const Reading &, const Reading &) = default;
    };
    using Kind = Reading::Kind;

    static constexpr Duration lingerAfterLastChange = std::chrono::milliseconds(1200);
    static constexpr Duration refinedReadDelay = std::chrono::milliseconds(60);
    static constexpr Duration trustPollInterval = std::chrono::seconds(3);

    // Any collaborator may be absent: without keys nothing is handled,
    // without an output or a backlight that level cannot be read or set.
    explicit SystemHUDMonitor(Clock *clock = nullptr, Platform::OutputVolume *output = nullptr,
                              Platform::Backlight *backlight = nullptr, Platform::MediaKeys *keys = nullptr,
                              QObject *parent = nullptr);
    ~SystemHUDMonitor() override;

    bool volumeEnabled = true;
    bool brightnessEnabled = true;

    // Asks the notch to show / hide the display; filled by the delegate.
    std::function<void()> onRequestShow;
    std::function<void()> onRequestHide;
    // Whether the display may take the notch now; unset: it may not.
    std::function<bool()> canEngage;

    // Takes the keys (tap mode) or, when they cannot be taken, watches them.
    void start();
    // Leaves either mode; a display that shows goes, and the notch is asked
    // to hide it.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] bool isTapMode() const { return m_tapMode; }
    [[nodiscard]] bool isObserving() const { return m_observing; }

    // The tap's decision for one key: true keeps it from the desktop.
    bool consume(const Platform::SystemMediaKey &key);
    // Observer mode's handling of one watched key.
    void observe(const Platform::SystemMediaKey &key);

    [[nodiscard]] const std::optional<Reading> &reading() const { return m_reading; }
    void setReading(const std::optional<Reading> &reading);
    [[nodiscard]] bool hasReading() const { return m_reading.has_value(); }
    [[nodiscard]] double level() const { return m_reading ? m_reading->level : 0; }
    [[nodiscard]] bool muted() const { return m_reading && m_reading->muted; }
    [[nodiscard]] bool isBrightness() const { return m_reading && m_reading->kind == Kind::brightness; }
    // The symbol for a reading: "sun.max.fill", "speaker.slash.fill" (muted
    // or at most 0.001), "speaker.wave.1.fill" (below 0.34), ".2" (below
    // 0.67), ".3".
    [[nodiscard]] static QString symbolName(const Reading &reading);
    // Without a reading, that of an empty volume (the view keeps drawing its
    // last reading while it folds away).
    [[nodiscard]] QString symbol() const { return symbolName(m_reading.value_or(Reading{})); }

    // Where the desktop keeps the keys, its own display shows too: it is
    // drawn by the desktop's shell, panel or notification daemon, which
    // cannot be ended without breaking the desktop, so nothing is done to
    // it. A hook only.
    void suppressSystemOverlay() {}

Q_SIGNALS:
    void readingChanged();

private:
    bool apply(const Platform::SystemMediaKey &key);
    void handle(Kind kind);
    void refresh(Kind kind);
    void scheduleClose();
    void pollTrust();
    [[nodiscard]] bool enabled(Kind kind) const { return kind == Kind::volume ? volumeEnabled : brightnessEnabled; }
    [[nodiscard]] bool mayEngage() const { return canEngage && canEngage(); }
    bool installTap();
    void removeTap();
    void removeMonitors();

    Clock *m_clock;
    Platform::OutputVolume *m_output;
    Platform::Backlight *m_backlight;
    Platform::MediaKeys *m_keys;
    std::optional<Reading> m_reading;
    bool m_running = false;
    bool m_tapMode = false;
    bool m_observing = false;
    QSet<int> m_swallowedKeys;
    ScheduledWork m_closeTask;
    ScheduledWork m_trustPoll;
    QMetaObject::Connection m_watch;
};

} // namespace Tessaline
