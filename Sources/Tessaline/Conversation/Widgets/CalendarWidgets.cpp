#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"

#include "Tessaline/Conversation/Widgets/GoogleSurface.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include "Drawing/ReduceMotion.h"

#include <QQuickItem>

namespace Tessaline {

std::optional<QString> CalendarWidgetFormat::iso(const QString &text, const QDateTime &reference,
                                                 const QTimeZone &timeZone)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const auto instant = CalendarEventTiming::parse(trimmed, timeZone, false))
        return CalendarEventTiming::internetDateTime(*instant, timeZone);
    const CalendarEventTiming::Formatter display = CalendarEventTiming::formatter(displayPattern, timeZone);
    if (display.format(reference) == trimmed)
        return CalendarEventTiming::internetDateTime(reference, timeZone);
    // The display form has no year: it is always the reference's.
    const QDateTime yearStart(QDate(reference.toTimeZone(timeZone).date().year(), 1, 1), QTime(0, 0), timeZone);
    const std::optional<QDateTime> read = display.parse(trimmed, yearStart);
    if (!read || display.format(*read) != trimmed)
        return std::nullopt;
    return CalendarEventTiming::internetDateTime(*read, timeZone);
}

QString CalendarWidgetFormat::friendly(const QString &wire, const QTimeZone &timeZone)
{
    const auto instant = CalendarEventTiming::parse(wire, timeZone, false);
    if (!instant)
        return wire;
    return CalendarEventTiming::formatter(displayPattern, timeZone).format(*instant);
}

QString calendarLabel(const std::optional<QString> &calendarName, const WidgetIcon &icon)
{
    if (calendarName && !calendarName->isEmpty())
        return *calendarName;
    return icon.mark == WidgetIcon::Mark::googleCalendar ? QStringLiteral("Google Calendar")
                                                         : QStringLiteral("Local Calendar");
}

// The event draft.

QQuickItem *CalendarComposePayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    return WidgetDraftModel::makeView(parent, QStringLiteral("CalendarComposeWidget"),
                                      new CalendarComposeModel(*this, WidgetHost::enclosing(parent)));
}

CalendarComposeModel::CalendarComposeModel(CalendarComposePayload payload, WidgetHost *host, QObject *parent)
    : WidgetDraftModel(payload.conversation, host, parent), m_payload(std::move(payload))
{
    connect(this, &WidgetDraftModel::statusChanged, this, &CalendarComposeModel::canAddChanged);
    connect(this, &WidgetDraftModel::typingChanged, this, &CalendarComposeModel::canAddChanged);
    // The fields start empty; the proposed values, in the event's zone, are
    // typed in when the card is first shown.
    const QTimeZone &zone = m_payload.timing.timeZone;
    const auto field = [this](QString target, QString CalendarComposeModel::*member) {
        return DraftTyping::Field{std::move(target), [this, member] { return this->*member; },
                                  [this, member](const QString &text) { setField(this->*member, text); }};
    };
    setTypingFields(
        DraftTyping::Style::typing,
        {field(m_payload.title, &CalendarComposeModel::m_title),
         field(CalendarWidgetFormat::friendly(CalendarEventTiming::internetDateTime(m_payload.timing.start, zone), zone),
               &CalendarComposeModel::m_start),
         field(CalendarWidgetFormat::friendly(CalendarEventTiming::internetDateTime(m_payload.timing.end, zone), zone),
               &CalendarComposeModel::m_end),
         field(m_payload.notes, &CalendarComposeModel::m_notes)});
}

QString CalendarComposeModel::calendarLabel() const
{
    return Tessaline::calendarLabel(m_payload.calendarName, m_payload.icon);
}

QColor CalendarComposeModel::calendarColor() const
{
    return GSurface::eventColor(calendarLabel());
}

std::optional<CalendarEventTiming> CalendarComposeModel::editedTiming() const
{
    const QTimeZone &zone = m_payload.timing.timeZone;
    const auto start = CalendarWidgetFormat::iso(m_start, m_payload.timing.start, zone);
    const auto end = CalendarWidgetFormat::iso(m_end, m_payload.timing.end, zone);
    if (!start || !end)
        return std::nullopt;
    const auto timing = CalendarEventTiming::make(*start, *end, zone);
    if (!timing)
        return std::nullopt;
    return *timing;
}

bool CalendarComposeModel::canAdd() const
{
    return !trimmedOfBlanks(m_title).isEmpty() && editedTiming() && !isLocked() && !isTyping();
}

void CalendarComposeModel::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
    Q_EMIT canAddChanged();
    markInteraction();
}

void CalendarComposeModel::add()
{
    markInteraction();
    const std::optional<CalendarEventTiming> timing = editedTiming();
    if (!timing || !canAdd() || !m_payload.create)
        return;
    const QTimeZone &zone = timing->timeZone;
    std::optional<QUuid> messageID;
    if (WidgetConversation *host = conversation())
        messageID = host->currentResultID();
    const QString start = CalendarEventTiming::internetDateTime(timing->start, zone);
    const QString end = CalendarEventTiming::internetDateTime(timing->end, zone);
    const std::optional<QString> notes = m_notes.isEmpty() ? std::nullopt : std::optional<QString>(m_notes);
    Write call = [create = m_payload.create, title = m_title, start, end, notes] {
        return create(title, start, end, notes);
    };
    const QPointer<QObject> reportTo = conversationObject();
    beginWrite(m_payload.workingLabel, std::move(call), {{m_payload.successPrefix}, m_payload.doneLabel},
               [reportTo, messageID](const QString &sentence) {
                   auto *host = reportTo ? dynamic_cast<WidgetConversation *>(reportTo.data()) : nullptr;
                   if (!host)
                       return;
                   host->markInteraction();
                   if (messageID)
                       host->finishCalendarSave(sentence, *messageID);
               });
}

// The delete confirmation.

QQuickItem *CalendarDeletePayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    return WidgetDraftModel::makeView(parent, QStringLiteral("CalendarDeleteWidget"),
                                      new CalendarDeleteModel(*this, WidgetHost::enclosing(parent)));
}

CalendarDeleteModel::CalendarDeleteModel(CalendarDeletePayload payload, WidgetHost *host, QObject *parent)
    : WidgetDraftModel(payload.conversation, host, parent), m_payload(std::move(payload))
{
}

QColor CalendarDeleteModel::calendarColor() const
{
    return GSurface::eventColor(m_payload.calendarName);
}

QColor CalendarDeleteModel::deleteTint()
{
    static const QColor tint = QColor::fromRgbF(0.85f, 0.25f, 0.22f, 1.0f);
    return tint;
}

void CalendarDeleteModel::remove()
{
    markInteraction();
    if (!canDelete() || !m_payload.deleteEvent)
        return;
    const QPointer<QObject> reportTo = conversationObject();
    beginWrite(QStringLiteral("Deleting"), m_payload.deleteEvent,
               {{CalendarDeletePayload::successPrefix}, QStringLiteral("Deleted")}, [reportTo](const QString &) {
                   if (auto *host = reportTo ? dynamic_cast<WidgetConversation *>(reportTo.data()) : nullptr)
                       host->markInteraction();
               });
}

// The event list.

QQuickItem *CalendarReadPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new CalendarReadModel(*this, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("CalendarReadWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    return item;
}

CalendarReadModel::CalendarReadModel(CalendarReadPayload payload, WidgetHost *host, QObject *parent)
    : QObject(parent), m_payload(std::move(payload)),
      m_rows(new WidgetRows({"eventId", "title", "day", "time", "calendar", "accent", "entryStep"}, this)),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled())
{
    QList<QVariantList> rows;
    int step = 1;
    for (const CalendarReadPayload::Event &event : std::as_const(m_payload.events))
        rows << QVariantList{event.id, event.title, event.day, event.time, event.calendar.value_or(QString()),
                             accent(event), step++};
    m_rows->reset(std::move(rows));
}

QString CalendarReadModel::countLine() const
{
    return WidgetCount::of(m_payload.events.size(), QStringLiteral("event")).value_or(QStringLiteral("No events"));
}

QColor CalendarReadModel::accent(const CalendarReadPayload::Event &event)
{
    return GSurface::eventColor(event.calendar ? *event.calendar : event.title);
}

} // namespace Tessaline
