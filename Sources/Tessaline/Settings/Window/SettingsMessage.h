#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace Tessaline {

// One message of the settings page as the bridge receives it: JSON text of
// one flat object whose "action" is text; the other members are the
// action's payload.
struct SettingsMessage
{
    QString action;
    QJsonObject payload;

    // Nothing for text that is not JSON, not an object, or whose "action"
    // is missing or not text.
    [[nodiscard]] static std::optional<SettingsMessage> read(const QByteArray &utf8);
    [[nodiscard]] static std::optional<SettingsMessage> read(const QString &text) { return read(text.toUtf8()); }
};

} // namespace Tessaline
