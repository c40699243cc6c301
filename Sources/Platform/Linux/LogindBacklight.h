#pragma once

#include "Platform/Backlight.h"

#include <QDBusConnection>
#include <QString>

namespace Tessaline::Platform {

// The first backlight under /sys/class/backlight (in name order): read from
// its "brightness" and "max_brightness" files, written through logind's
// Session.SetBrightness for the caller's own session, so no root is needed.
class LogindBacklight final : public Backlight
{
public:
    static constexpr auto defaultRoot = "/sys/class/backlight";

    explicit LogindBacklight(QDBusConnection systemBus = QDBusConnection::systemBus(),
                             QString root = QString::fromLatin1(defaultRoot));

    [[nodiscard]] std::optional<double> brightness() const override;
    bool setBrightness(double level) override;

    // The device's name, empty without a backlight.
    [[nodiscard]] QString device() const;

private:
    [[nodiscard]] std::optional<qint64> readNumber(const QString &device, const QString &file) const;

    QDBusConnection m_bus;
    QString m_root;
};

} // namespace Tessaline::Platform
