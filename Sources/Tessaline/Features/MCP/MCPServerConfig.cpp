#include "Tessaline/Features/MCP/MCPServerConfig.h"

namespace Tessaline {

std::optional<MCPServerConfig> MCPServerConfig::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue name = object.value(QStringLiteral("name"));
    const QJsonValue command = object.value(QStringLiteral("command"));
    const QJsonValue arguments = object.value(QStringLiteral("arguments"));
    const QJsonValue environment = object.value(QStringLiteral("environment"));
    const QJsonValue enabled = object.value(QStringLiteral("enabled"));
    if (!id.isString() || !name.isString() || !command.isString() || !arguments.isArray() || !environment.isObject()
        || !enabled.isBool())
        return std::nullopt;
    MCPServerConfig config;
    config.id = QUuid::fromString(id.toString());
    if (config.id.isNull() || id.toString().size() != 36)
        return std::nullopt;
    config.name = name.toString();
    config.command = command.toString();
    for (const QJsonValue &argument : arguments.toArray()) {
        if (!argument.isString())
            return std::nullopt;
        config.arguments << argument.toString();
    }
    const QJsonObject variables = environment.toObject();
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        config.environment.insert(it.key(), it.value().toString());
    }
    config.enabled = enabled.toBool();
    return config;
}

QJsonObject MCPServerConfig::toJson() const
{
    QJsonObject variables;
    for (auto it = environment.begin(); it != environment.end(); ++it)
        variables.insert(it.key(), it.value());
    return {{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
            {QStringLiteral("name"), name},
            {QStringLiteral("command"), command},
            {QStringLiteral("arguments"), QJsonArray::fromStringList(arguments)},
            {QStringLiteral("environment"), variables},
            {QStringLiteral("enabled"), enabled}};
}

std::optional<QList<MCPServerConfig>> MCPServerConfig::listFromJson(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<MCPServerConfig> servers;
    for (const QJsonValue &entry : value.toArray()) {
        auto server = fromJson(entry);
        if (!server)
            return std::nullopt;
        servers << *server;
    }
    return servers;
}

QJsonArray MCPServerConfig::listToJson(const QList<MCPServerConfig> &servers)
{
    QJsonArray list;
    for (const MCPServerConfig &server : servers)
        list << server.toJson();
    return list;
}

} // namespace Tessaline
