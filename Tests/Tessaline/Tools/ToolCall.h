#pragma once

#include "Tessaline/Turn/AgentTypes.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace Tessaline::Testing {

// One call of a tool's handler as the backend client makes it: what it
// answered, the events it emitted in order and the image it attached.
struct ToolCall
{
    QString text;
    QList<AgentEvent> events;
    std::optional<std::pair<QString, QString>> image;

    [[nodiscard]] const NotchWidget *widget() const
    {
        if (events.size() != 1)
            return nullptr;
        const auto *event = events.first().as<AgentEvent::Widget>();
        return event ? &event->widget : nullptr;
    }

    static ToolCall run(const ToolSpec &tool, const QByteArray &arguments)
    {
        ToolCall call;
        ToolContext context;
        context.emit = [&call](AgentEvent event) { call.events << std::move(event); };
        context.attachImage = [&call](QString base64, QString mediaType) {
            call.image = std::pair(std::move(base64), std::move(mediaType));
        };
        call.text = QCoro::waitFor(tool.handler(arguments, context));
        return call;
    }

    static ToolCall run(const ToolSpec &tool, const QJsonObject &arguments)
    {
        return run(tool, QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    }
};

} // namespace Tessaline::Testing
