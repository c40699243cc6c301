// The managed integrations' actions under review and the writes of
// widgets: operations, account choice, execution, calendar events and mail.
#include "Tessaline/Backend/ManagedIntegrations.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Backend/ManagedIntegrationsSupport.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QUrlQuery>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace Tessaline {

using namespace ManagedIntegrationsSupport;

QCoro::Task<std::expected<ManagedIntegrations::Operation, ManagedIntegrations::Error>>
ManagedIntegrations::operation(QString id)
{
    co_return decodedReply<Operation>(co_await requestFor(QStringLiteral("operations/"), QStringList(id), {}, "GET", {}));
}

QCoro::Task<std::expected<ManagedIntegrations::Operation, ManagedIntegrations::Error>>
ManagedIntegrations::selectAccount(QString id, QString accountID)
{
    const QJsonObject body{{QStringLiteral("account_id"), accountID}};
    co_return decodedReply<Operation>(co_await requestFor(QStringLiteral("operations/"), QStringList(id),
                                                          QStringLiteral("/account"), "POST",
                                                          QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::expected<ManagedIntegrations::Result, ManagedIntegrations::Error>>
ManagedIntegrations::execute(Operation operation)
{
    const QJsonObject body{{QStringLiteral("approval_token"),
                            operation.approvalToken ? QJsonValue(*operation.approvalToken) : QJsonValue(QJsonValue::Null)}};
    co_return decodedReply<Result>(co_await requestFor(QStringLiteral("operations/"), QStringList(operation.id),
                                                       QStringLiteral("/execute"), "POST",
                                                       QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

QCoro::Task<void> ManagedIntegrations::cancel(QString id)
{
    const auto reply = co_await requestFor(QStringLiteral("operations/"), QStringList(id), QStringLiteral("/cancel"), "POST",
                                           QByteArrayLiteral("{}"));
    if (!reply)
        qCInfo(lcManaged) << "cancelling an app action did not reach the backend";
}

QUuid ManagedIntegrations::widgetRequestID(const QUuid &base, const ManagedValue::Object &arguments)
{
    // The object keeps its keys sorted, at every depth.
    const QByteArray bytes = base.toString(QUuid::WithoutBraces).toUpper().toUtf8()
        + ManagedValue(arguments).compactJSON().value_or(QByteArray());
    return QUuid::fromRfc4122(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).left(16));
}

QCoro::Task<QString> ManagedIntegrations::createCalendarEvent(QUuid requestID, QString title, QString start,
                                                              std::optional<QString> end, std::optional<QString> notes)
{
    const QString summary = title.trimmed();
    if (summary.isEmpty())
        co_return QStringLiteral("Add an event title and start time.");
    const QTimeZone zone = currentTimeZone ? currentTimeZone() : QTimeZone::systemTimeZone();
    const auto timing = CalendarEventTiming::make(start, end, zone);
    if (!timing)
        co_return CalendarEventTiming::description(timing.error());
    ManagedValue::Object arguments{
        {QStringLiteral("summary"), ManagedValue(summary)},
        {QStringLiteral("start_datetime"), ManagedValue(CalendarEventTiming::internetDateTime(timing->start, zone))},
        {QStringLiteral("end_datetime"), ManagedValue(CalendarEventTiming::internetDateTime(timing->end, zone))},
        {QStringLiteral("timezone"), ManagedValue(QString::fromUtf8(zone.id()))},
        {QStringLiteral("calendar_id"), ManagedValue(QStringLiteral("primary"))},
        {QStringLiteral("create_meeting_room"), ManagedValue(false)},
    };
    if (notes && !notes->isEmpty())
        arguments.insert(QStringLiteral("description"), ManagedValue(*notes));
    co_return co_await performWidgetWrite(QStringLiteral("googlecalendar"), QStringLiteral("GOOGLECALENDAR_CREATE_EVENT"),
                                          requestID, arguments,
                                          QStringLiteral("Created \"") + summary + QStringLiteral("\" in Google Calendar."),
                                          QStringLiteral("Google Calendar"));
}

QCoro::Task<std::expected<QString, ManagedIntegrations::Error>>
ManagedIntegrations::prepare(QUuid requestID, QString tool, QString accountID, ManagedValue::Object arguments)
{
    const QJsonObject review{{QStringLiteral("request_id"), requestID.toString(QUuid::WithoutBraces).toUpper()},
                             {QStringLiteral("tool"), tool},
                             {QStringLiteral("account_id"), accountID},
                             {QStringLiteral("arguments"), ManagedValue::toJson(arguments)}};
    const auto prepared = co_await request(QStringLiteral("review"), "POST", QJsonDocument(review).toJson(QJsonDocument::Compact));
    if (!prepared)
        co_return std::unexpected(prepared.error());
    const QJsonValue operationID = prepared->toObject().value(QStringLiteral("operation_id"));
    if (!operationID.isString())
        co_return std::unexpected(decodingError(QStringLiteral("operation_id")));
    co_return operationID.toString();
}

QCoro::Task<std::expected<ManagedIntegrations::Operation, ManagedIntegrations::Error>>
ManagedIntegrations::preparedOperation(QUuid requestID, QString tool, QString accountID, ManagedValue::Object arguments)
{
    const QPointer<ManagedIntegrations> self(this);
    const Error gone{Error::Kind::transport, TransportError::cancelled, refusedText()};
    const auto operationID = co_await prepare(requestID, tool, accountID, arguments);
    if (!operationID)
        co_return std::unexpected(operationID.error());
    if (!self)
        co_return std::unexpected(gone);
    auto fetched = co_await operation(*operationID);
    if (fetched && !self)
        co_return std::unexpected(gone);
    co_return fetched;
}

QCoro::Task<QString> ManagedIntegrations::performWidgetWrite(QString toolkit, QString tool, QUuid baseRequestID,
                                                             ManagedValue::Object arguments, QString success,
                                                             QString destination)
{
    const QPointer<ManagedIntegrations> self(this);
    const QString notConnected =
        QStringLiteral("Connect or choose a ") + destination + QStringLiteral(" account in Settings first.");
    if (!m_accounts.contains(toolkit)) {
        co_await refresh();
        if (!self)
            co_return notConnected;
    }
    const std::optional<Account> account = selectedAccount(toolkit);
    if (!account)
        co_return notConnected;

    auto unconfirmed = [&destination](const Error &error) {
        return QStringLiteral("Couldn't confirm the action: ") + error.message + QStringLiteral(". Check ") + destination
            + QStringLiteral(" before trying again.");
    };
    const auto fetched =
        co_await preparedOperation(widgetRequestID(baseRequestID, arguments), tool, account->id, arguments);
    if (!fetched)
        co_return unconfirmed(fetched.error());
    if (fetched->tool != tool || !(ManagedValue(fetched->arguments) == ManagedValue(arguments))
        || fetched->accountID != account->id || !fetched->canExecute()) {
        TESSALINE_LOG_ERROR(lcManaged, "a prepared widget write differs from the draft; nothing was run");
        co_return QStringLiteral("Action may already have completed. Check ") + destination
            + QStringLiteral(" before trying again.");
    }
    const auto executed = co_await execute(*fetched);
    if (!executed)
        co_return unconfirmed(executed.error());
    qCInfo(lcManaged) << "a widget write ran";
    co_return success;
}

QCoro::Task<QString> ManagedIntegrations::sendEmail(QUuid requestID, QString to, QString subject, QString body)
{
    const QString missing = QStringLiteral("Add a recipient and message before sending.");
    if (to.trimmed().isEmpty() || body.trimmed().isEmpty())
        co_return missing;
    QStringList recipients;
    for (const QString &piece : to.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = piece.size();
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (start < end && blank(piece.at(start)))
            ++start;
        while (end > start && blank(piece.at(end - 1)))
            --end;
        if (end > start)
            recipients << piece.mid(start, end - start);
    }
    if (recipients.isEmpty())
        co_return missing;
    ManagedValue::Object arguments{{QStringLiteral("recipient_email"), ManagedValue(recipients.first())},
                                   {QStringLiteral("subject"), ManagedValue(subject)},
                                   {QStringLiteral("body"), ManagedValue(body)},
                                   {QStringLiteral("is_html"), ManagedValue(false)}};
    if (recipients.size() > 1) {
        ManagedValue::Array extra;
        for (const QString &recipient : recipients.mid(1))
            extra << ManagedValue(recipient);
        arguments.insert(QStringLiteral("extra_recipients"), ManagedValue(extra));
    }
    co_return co_await performWidgetWrite(QStringLiteral("gmail"), QStringLiteral("GMAIL_SEND_EMAIL"), requestID,
                                          arguments,
                                          QStringLiteral("Sent to ") + recipients.join(QStringLiteral(", ")) + QLatin1Char('.'),
                                          QStringLiteral("Gmail"));
}

QCoro::Task<QString> ManagedIntegrations::sendReply(QString accountID, QUuid requestID, GmailService::ReplyTarget target,
                                                    QString body)
{
    auto unconfirmed = [](const Error &error) {
        return QStringLiteral("Reply could not be confirmed: ") + error.message
            + QStringLiteral(". Check Gmail before retrying.");
    };
    const ManagedValue::Object arguments{{QStringLiteral("thread_id"), ManagedValue(target.threadID)},
                                         {QStringLiteral("recipient_email"), ManagedValue(target.to)},
                                         {QStringLiteral("message_body"), ManagedValue(body)},
                                         {QStringLiteral("is_html"), ManagedValue(false)}};
    const auto fetched =
        co_await preparedOperation(requestID, QStringLiteral("GMAIL_REPLY_TO_THREAD"), accountID, arguments);
    if (!fetched)
        co_return unconfirmed(fetched.error());
    if (!(ManagedValue(fetched->arguments) == ManagedValue(arguments)) || fetched->accountID != accountID
        || !fetched->canExecute())
        co_return unconfirmed(failure(QStringLiteral("Reply changed. Review it again.")));
    const auto executed = co_await execute(*fetched);
    if (!executed)
        co_return unconfirmed(executed.error());
    co_return QStringLiteral("Sent to ") + target.to + QLatin1Char('.');
}

} // namespace Tessaline
