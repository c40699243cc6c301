#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tessaline {

// One MCP server the user configured: the program to run (found through the
// child's PATH by /usr/bin/env), its arguments, variables added to its
// environment, and whether it should run. Two records are equal when all
// six fields are.
struct MCPServerConfig
{
    QUuid id = QUuid::createUuid();
    QString name;
    QString command;
    QStringList arguments;
    QMap<QString, QString> environment;
    bool enabled = true;

    // Exactly "id" (upper-case UUID text), "name", "command", "arguments",
    // "environment" and "enabled", each of its type; nothing otherwise.
    [[nodiscard]] static std::optional<MCPServerConfig> fromJson(const QJsonValue &value);
    [[nodiscard]] QJsonObject toJson() const;
    // A whole list or nothing: one bad record spoils it.
    [[nodiscard]] static std::optional<QList<MCPServerConfig>> listFromJson(const QJsonValue &value);
    [[nodiscard]] static QJsonArray listToJson(const QList<MCPServerConfig> &servers);

    friend bool operator==(const MCPServerConfig &, const MCPServerConfig &) = default;
};

} // namespace Tessaline
