#include "Tessaline/Tools/ToolRegistry.h"

#include <QFile>

namespace Tessaline {

void ToolRegistry::add(const QString &name, Builder builder)
{
    m_builders.insert(name, std::move(builder));
}

ToolSpec ToolRegistry::make(const QString &name, const QString &activityLabel, const ToolTurn &turn) const
{
    ToolSpec tool;
    if (const auto builder = m_builders.constFind(name); builder != m_builders.constEnd() && *builder)
        tool = (*builder)(turn);
    tool.name = name;
    if (tool.activityLabel.isEmpty())
        tool.activityLabel = activityLabel;
    return tool;
}

QString ToolRegistry::definition(const QString &name)
{
    // Compiled into the library from Resources/Assets/ToolDefinitions.
    QFile file(QStringLiteral(":/tessaline/tool-definitions/") + name + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool BrowserOpenIntent::isExplicit(const QString &request)
{
    Q_UNUSED(request);
    return false;
}

} // namespace Tessaline
