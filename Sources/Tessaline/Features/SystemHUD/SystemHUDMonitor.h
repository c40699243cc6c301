#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace Tessaline {

// The replacement volume and brightness display: while it shows, `reading`
// holds what it shows. Main thread only.
//
// The media-key watch fills the reading through setReading(); start() and
// stop() switch it on and off.
class SystemHUDMonitor : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The display monitor is created by the application.")
    Q_PROPERTY(bool hasReading READ hasReading NOTIFY readingChanged)
    Q_PROPERTY(double level READ level NOTIFY readingChanged)
    Q_PROPERTY(bool muted READ muted NOTIFY readingChanged)
public:
    struct Reading
    {
        enum class Kind { volume, brightness };
        Kind kind = Kind::volume;
        double level = 0; // 0…1
        bool muted = false;
        friend bool operator==(const Reading &, const Reading &) = default;
    };

    explicit SystemHUDMonitor(QObject *parent = nullptr);
    ~SystemHUDMonitor() override;

    bool volumeEnabled = true;
    bool brightnessEnabled = true;

    // Asks the notch to show / hide the display; filled by the delegate.
    std::function<void()> onRequestShow;
    std::function<void()> onRequestHide;
    // Whether the display may take the notch now; unset: it may.
    std::function<bool()> canEngage;

    // Starts watching the volume and brightness keys.
    void start();
    // Stops watching; a display that shows goes, and the notch is asked to
    // hide it.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_running; }

    [[nodiscard]] const std::optional<Reading> &reading() const { return m_reading; }
    void setReading(const std::optional<Reading> &reading);
    [[nodiscard]] bool hasReading() const { return m_reading.has_value(); }
    [[nodiscard]] double level() const { return m_reading ? m_reading->level : 0; }
    [[nodiscard]] bool muted() const { return m_reading && m_reading->muted; }

Q_SIGNALS:
    void readingChanged();

private:
    std::optional<Reading> m_reading;
    bool m_running = false;
};

} // namespace Tessaline
