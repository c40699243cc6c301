#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Tools/ToolRegistry.h"
#include "Tessaline/Turn/AgentTypes.h"

#include <QPointer>
#include <QString>

// What the tool files share: one tool made from its bundled
// definition, the time a widget is made at, and the trimming the argument
// rules ask for.
namespace Tessaline::ToolHandling {

[[nodiscard]] inline ToolSpec bundledTool(const QString &name, const QString &activityLabel, ToolSpec::Handler handler)
{
    ToolSpec tool;
    tool.name = name;
    tool.activityLabel = activityLabel;
    tool.definitionJSON = ToolRegistry::definition(name);
    tool.handler = std::move(handler);
    return tool;
}

// The moment of the call on the clock; a clock that is gone gives the
// wall time alone.
[[nodiscard]] inline WidgetStamp now(const QPointer<Clock> &clock)
{
    if (clock)
        return WidgetStamp::now(*clock);
    return {QDateTime::currentDateTimeUtc(), Duration::zero()};
}

// Without spaces and tabs at either end (line breaks stay).
[[nodiscard]] inline QString trimmedSpacesAndTabs(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(text.at(first)))
        ++first;
    while (last > first && blank(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

} // namespace Tessaline::ToolHandling

namespace Tessaline::ToolHandling {

// A result already known, as the handler's task.
[[nodiscard]] inline QCoro::Task<QString> ready(QString text)
{
    co_return text;
}

} // namespace Tessaline::ToolHandling
