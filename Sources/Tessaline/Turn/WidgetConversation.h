#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Tessaline {

// What a widget under an answer uses of the conversation that shows it. The
// payload that makes the widget carries it; widgets reach it only on the main
// thread.
class WidgetConversation
{
public:
    virtual ~WidgetConversation() = default;

    // Every user action inside a widget counts as an interaction.
    virtual void markInteraction() = 0;
    // The id of the newest assistant message.
    [[nodiscard]] virtual std::optional<QUuid> currentResultID() const = 0;
    // After every save of a calendar card: `messageID` was the newest
    // assistant message when the user pressed Save.
    virtual void finishCalendarSave(const QString &result, const QUuid &messageID) = 0;
    // Counts as an interaction, then adds the local files among `urls` to
    // the attachments of the next question, in the background; what cannot
    // be read is left out.
    virtual void addDroppedFiles(const QList<QUrl> &urls) = 0;
};

} // namespace Tessaline
