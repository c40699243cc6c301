#include "Tessaline/Settings/Window/SettingsMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace Tessaline {

std::optional<SettingsMessage> SettingsMessage::read(const QByteArray &utf8)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue action = object.value(QLatin1String("action"));
    if (!action.isString())
        return std::nullopt;
    return SettingsMessage{action.toString(), object};
}

} // namespace Tessaline
