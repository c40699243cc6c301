#include "Tessaline/Conversation/Widgets/CalendarWidgets.h"

#include "Tessaline/Turn/WidgetConversation.h"
#include "Tessaline/Core/Logging.h"

#include <QQuickItem>

TESSALINE_LOGGING_CATEGORY(lcCalendarWidgets, "CalendarWidgets")

namespace Tessaline {

namespace {

// Spaces and tabs only; line breaks stay.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

} // namespace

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

QQuickItem *CalendarComposePayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new CalendarComposeModel(*this);
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("CalendarComposeWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    return item;
}

CalendarComposeModel::CalendarComposeModel(CalendarComposePayload payload, QObject *parent)
    : QObject(parent), m_payload(std::move(payload))
{
    if (m_payload.conversation && !dynamic_cast<WidgetConversation *>(m_payload.conversation.data()))
        TESSALINE_LOG_ERROR(lcCalendarWidgets, "the card's conversation does not take widget calls");
    // The proposed values, in the event's zone.
    const QTimeZone &zone = m_payload.timing.timeZone;
    m_title = m_payload.title;
    m_start = CalendarWidgetFormat::friendly(CalendarEventTiming::internetDateTime(m_payload.timing.start, zone), zone);
    m_end = CalendarWidgetFormat::friendly(CalendarEventTiming::internetDateTime(m_payload.timing.end, zone), zone);
    m_notes = m_payload.notes;
}

WidgetConversation *CalendarComposeModel::conversation() const
{
    return m_payload.conversation ? dynamic_cast<WidgetConversation *>(m_payload.conversation.data()) : nullptr;
}

QString CalendarComposeModel::calendarLabel() const
{
    if (m_payload.calendarName && !m_payload.calendarName->isEmpty())
        return *m_payload.calendarName;
    return m_payload.icon.mark == WidgetIcon::Mark::googleCalendar ? QStringLiteral("Google Calendar")
                                                                   : QStringLiteral("Apple Calendar");
}

bool CalendarComposeModel::isLocked() const
{
    return m_status.kind == WidgetStatus::Kind::working || m_status.kind == WidgetStatus::Kind::done;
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
    return !trimmedOfBlanks(m_title).isEmpty() && editedTiming() && !isLocked();
}

void CalendarComposeModel::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    Q_EMIT fieldsChanged();
    Q_EMIT canAddChanged();
    if (auto *host = conversation())
        host->markInteraction();
}

void CalendarComposeModel::setStatus(WidgetStatus status)
{
    if (m_status == status)
        return;
    m_status = std::move(status);
    Q_EMIT statusChanged();
    Q_EMIT canAddChanged();
}

void CalendarComposeModel::add()
{
    if (auto *host = conversation())
        host->markInteraction();
    const std::optional<CalendarEventTiming> timing = editedTiming();
    if (!timing || !m_payload.create)
        return;
    // Locked before anything else, so a second press cannot start a second write.
    setStatus({WidgetStatus::Kind::working, m_payload.workingLabel});
    const QTimeZone &zone = timing->timeZone;
    std::optional<QUuid> messageID;
    if (auto *host = conversation())
        messageID = host->currentResultID();
    write(this, m_payload, m_payload.conversation, m_title, CalendarEventTiming::internetDateTime(timing->start, zone),
          CalendarEventTiming::internetDateTime(timing->end, zone),
          m_notes.isEmpty() ? std::nullopt : std::optional<QString>(m_notes), messageID);
}

QCoro::Task<void> CalendarComposeModel::write(QPointer<CalendarComposeModel> card, CalendarComposePayload payload,
                                              QPointer<QObject> conversation, QString title, QString start,
                                              QString end, std::optional<QString> notes,
                                              std::optional<QUuid> messageID)
{
    const QString result = co_await payload.create(title, start, end, notes);
    // The outcome is applied even when the card has left the view meanwhile.
    if (card) {
        if (result.startsWith(payload.successPrefix))
            card->setStatus({WidgetStatus::Kind::done, payload.doneLabel});
        else
            card->setStatus({WidgetStatus::Kind::failed, result});
    }
    auto *host = conversation ? dynamic_cast<WidgetConversation *>(conversation.data()) : nullptr;
    if (!host)
        co_return;
    host->markInteraction();
    if (messageID)
        host->finishCalendarSave(result, *messageID);
}

} // namespace Tessaline
