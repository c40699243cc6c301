#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Tools/ToolRegistry.h"
#include "Tessaline/Turn/AgentTypes.h"

#include <QPointer>
#include <QString>

// What the tool files share: one tool made from its bundled
// definition (and one that draws a widget at once), the time a widget is
// made at, and the trimming the argument rules ask for.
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

// Draws a widget from the call's arguments on the clock of the call; the
// model's answer, known at once.
using DrawingHandler = QString (*)(const QPointer<Clock> &, const QByteArray &, const ToolContext &);

// The bundled tool of that name whose call a drawing handler answers.
[[nodiscard]] inline ToolSpec drawingTool(const QString &name, const QString &label, Clock &clock,
                                          DrawingHandler handler)
{
    return bundledTool(name, label, [clock = QPointer<Clock>(&clock), handler](QByteArray arguments, ToolContext context) {
        return ready(handler(clock, arguments, context));
    });
}

} // namespace Tessaline::ToolHandling
