#include "Platform/Linux/LogindBacklight.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>

namespace Tessaline::Platform {

LogindBacklight::LogindBacklight(QDBusConnection systemBus, QString root) : m_bus(std::move(systemBus)), m_root(std::move(root)) {}

QString LogindBacklight::device() const
{
    const QStringList devices = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : devices)
        if (readNumber(name, QStringLiteral("max_brightness")).value_or(0) > 0)
            return name;
    return {};
}

std::optional<qint64> LogindBacklight::readNumber(const QString &device, const QString &file) const
{
    QFile values(m_root + QLatin1Char('/') + device + QLatin1Char('/') + file);
    if (!values.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 number = values.read(64).trimmed().toLongLong(&ok);
    return ok && number >= 0 ? std::optional(number) : std::nullopt;
}

std::optional<double> LogindBacklight::brightness() const
{
    const QString name = device();
    if (name.isEmpty())
        return std::nullopt;
    const auto current = readNumber(name, QStringLiteral("brightness"));
    const auto maximum = readNumber(name, QStringLiteral("max_brightness"));
    if (!current || !maximum || *maximum <= 0)
        return std::nullopt;
    return std::clamp(double(*current) / double(*maximum), 0.0, 1.0);
}

bool LogindBacklight::setBrightness(double level)
{
    const QString name = device();
    if (name.isEmpty() || !std::isfinite(level))
        return false;
    const auto maximum = readNumber(name, QStringLiteral("max_brightness"));
    if (!maximum || *maximum <= 0 || *maximum > qint64(UINT32_MAX))
        return false;
    const auto value = quint32(std::llround(std::clamp(level, 0.0, 1.0) * double(*maximum)));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                       QStringLiteral("/org/freedesktop/login1/session/auto"),
                                                       QStringLiteral("org.freedesktop.login1.Session"),
                                                       QStringLiteral("SetBrightness"));
    call << QStringLiteral("backlight") << name << value;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

} // namespace Tessaline::Platform
