#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// The replacement volume and brightness display: while it shows, `reading`
// holds what it shows. Main thread only.
//
// The media-key watch fills the reading through setReading().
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

    [[nodiscard]] const std::optional<Reading> &reading() const { return m_reading; }
    void setReading(const std::optional<Reading> &reading);
    [[nodiscard]] bool hasReading() const { return m_reading.has_value(); }
    [[nodiscard]] double level() const { return m_reading ? m_reading->level : 0; }
    [[nodiscard]] bool muted() const { return m_reading && m_reading->muted; }

Q_SIGNALS:
    void readingChanged();

private:
    std::optional<Reading> m_reading;
};

} // namespace Tessaline
