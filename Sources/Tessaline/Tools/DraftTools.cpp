// The connected drafts: a new Gmail message and a new Google Calendar event
// shown as editable cards. Nothing is sent or created here: the card's
// button runs the reviewed write of the managed integrations, with one
// request id per card, so pressing it again repeats the same request.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"
#include "Tessaline/Conversation/Widgets/EmailComposePayload.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QUuid>

namespace Tessaline {

namespace {

using R = ToolRegistry;
using Managed = std::shared_ptr<ManagedIntegrations>;

QString emailResult(const Managed &managed, const QPointer<QObject> &conversation, const QByteArray &arguments,
                    const ToolContext &context)
{
    const auto subject = R::stringField(arguments, QStringLiteral("subject"));
    const auto body = R::stringField(arguments, QStringLiteral("body"));
    if (!subject || !body)
        return QStringLiteral("Missing subject or body.");
    const QString to = R::stringField(arguments, QStringLiteral("to")).value_or(QString());

    EmailComposePayload payload;
    if (!to.isEmpty())
        payload.to = QStringList{to};
    payload.subject = *subject;
    payload.body = *body;
    payload.isReply = false;
    payload.sendEnabled = true;
    payload.send = [managed, requestID = QUuid::createUuid()](QString cardTo, QString cardSubject, QString cardBody) {
        return managed->sendEmail(requestID, std::move(cardTo), std::move(cardSubject), std::move(cardBody));
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Gmail draft shown for review. Nothing has been sent; the user can edit it and press Send.");
}

QString eventResult(const Managed &managed, const QPointer<QObject> &conversation, const QByteArray &arguments,
                    const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    const auto start = R::stringField(arguments, QStringLiteral("start"));
    if (!title || !start)
        return QStringLiteral("Missing title or start time.");
    const QTimeZone zone = managed->currentTimeZone ? managed->currentTimeZone() : QTimeZone::systemTimeZone();
    const auto timing = CalendarEventTiming::make(*start, R::stringField(arguments, QStringLiteral("end")), zone);
    if (!timing)
        return CalendarEventTiming::description(timing.error());

    CalendarComposePayload payload;
    payload.icon = WidgetIcon::app(WidgetIcon::Mark::googleCalendar);
    payload.title = *title;
    payload.timing = *timing;
    payload.notes = R::stringField(arguments, QStringLiteral("notes")).value_or(QString());
    payload.heading = QStringLiteral("New event");
    payload.saveTitle = QStringLiteral("Save");
    payload.workingLabel = QStringLiteral("Adding");
    payload.doneLabel = QStringLiteral("Added");
    payload.successPrefix = QStringLiteral("Created \"");
    payload.create = [managed, requestID = QUuid::createUuid()](QString eventTitle, QString eventStart,
                                                                std::optional<QString> eventEnd,
                                                                std::optional<QString> eventNotes) {
        return managed->createCalendarEvent(requestID, std::move(eventTitle), std::move(eventStart),
                                            std::move(eventEnd), std::move(eventNotes));
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Google Calendar draft shown for review: ") + timing->reviewSummary()
        + QStringLiteral(". Use these exact local times in your reply. Nothing has been created; the user can edit it "
                         "and press Save.");
}

} // namespace

ToolSpec ToolRegistry::draftConnectedEmail(std::shared_ptr<ManagedIntegrations> managed, QPointer<QObject> conversation)
{
    if (!managed)
        return {};
    return ToolHandling::bundledTool(QStringLiteral("draft_connected_email"), QStringLiteral("Drafting the email…"),
                                     [managed, conversation](QByteArray arguments, ToolContext context) {
                                         return ToolHandling::ready(emailResult(managed, conversation, arguments, context));
                                     });
}

ToolSpec ToolRegistry::draftConnectedCalendarEvent(std::shared_ptr<ManagedIntegrations> managed,
                                                   QPointer<QObject> conversation)
{
    if (!managed)
        return {};
    return ToolHandling::bundledTool(QStringLiteral("draft_connected_calendar_event"),
                                     QStringLiteral("Drafting the event…"),
                                     [managed, conversation](QByteArray arguments, ToolContext context) {
                                         return ToolHandling::ready(eventResult(managed, conversation, arguments, context));
                                     });
}

} // namespace Tessaline
