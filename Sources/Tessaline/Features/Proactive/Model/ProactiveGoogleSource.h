#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"
#include "Tessaline/Features/Proactive/Model/GoogleReplyModels.h"
#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <expected>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

// The proactive cards' reader of Gmail and Google Calendar. Every read is a
// GET of a path below the Google REST host through the one `send` it was
// made with (the backend's read proxy for one account and toolkit); the
// source sees only the reply's bytes or the failure, and decodes the bytes
// strictly. A value: copies share the send, and every operation keeps its
// own copy while it runs.
//
// Mail texts, subjects and addresses never reach the log from here.
struct ProactiveGoogleSource
{
    enum class SyncError {
        // A next-page token came back a second time in one listing.
        repeatedPage,
        // The mailbox now belongs to another address than the checkpoint.
        accountChanged,
    };
    [[nodiscard]] static QString description(SyncError error);

    // A reply that does not fit its model.
    struct DecodingError
    {
        QString what;
        friend bool operator==(const DecodingError &, const DecodingError &) = default;
    };

    using Error = std::variant<GoogleAPI::Failure, DecodingError, SyncError>;
    template<typename T>
    using Result = std::expected<T, Error>;

    // The sentence for the user.
    [[nodiscard]] static QString describe(const Error &error);
    // What the log may say: the kind and the status, never a reply.
    [[nodiscard]] static QString logSummary(const Error &error);
    // The HTTP status a failed read carried, when it was one.
    [[nodiscard]] static std::optional<int> httpStatus(const Error &error);

    static constexpr Duration requestTimeout = std::chrono::seconds(25);

    struct CalendarRead
    {
        QList<ProactiveEvent> events;
        // The calendars read, in order (to hand back on a later call).
        QStringList calendars;
    };

    struct MailScan
    {
        ProactiveMailCheckpoint checkpoint;
        // Oldest first.
        QList<ProactiveMail> messages;
    };

    struct ReplyScan
    {
        QList<AwaitingReply> awaiting;
        // Every thread fetched, in fetch order.
        QStringList examined;
    };

    struct MessageBody
    {
        QString html;
        QString text;
        friend bool operator==(const MessageBody &, const MessageBody &) = default;
    };

    // Limits of one scan and of one message's bodies.
    static constexpr qsizetype scanBatch = 30;
    static constexpr qsizetype checksInFlight = 8;
    static constexpr qint64 freshness = 86400;
    static constexpr qint64 recoverySlack = 300;
    static constexpr int bodyDepth = 7;
    static constexpr qsizetype htmlLimit = 400000;
    static constexpr qsizetype textLimit = 200000;

    GoogleAPI api;

    // What the metadata checks of earlier scans made of each message's
    // reply: a reply whose bytes repeat the last one of its message is judged
    // as it was instead of being decoded again (the read itself is still
    // made, since labels move). Shared by the scans of one engine; each scan
    // keeps only the entries of the ids it leaves pending.
    struct MetadataMemo
    {
        struct Entry
        {
            // The read as request() made it, without its cancellation.
            HttpRequest request;
            QByteArray reply;
            // The mail, or nothing when its labels or its date leave it out.
            std::optional<ProactiveMail> mail;
        };
        // The address the requests were made for.
        QUrl base;
        QHash<QString, Entry> entries;
    };
    std::shared_ptr<MetadataMemo> metadataMemo = nullptr;

    // The events of the calendars the user shows (from the calendar list,
    // or exactly `calendars` when given) between `from` and `to`.
    [[nodiscard]] QCoro::Task<Result<CalendarRead>> events(QDateTime from, QDateTime to, QString account,
                                                           std::optional<QStringList> calendars = std::nullopt) const;
    // One incremental scan of the inbox from the checkpoint (the first one
    // only records where the watch begins).
    [[nodiscard]] QCoro::Task<Result<MailScan>> scanMail(std::optional<ProactiveMailCheckpoint> checkpoint,
                                                         QDateTime now) const;
    // Threads whose newest message is the user's own, sent three to seven
    // days before `now` to one to three people.
    [[nodiscard]] QCoro::Task<Result<ReplyScan>> awaitingReplies(QDateTime now, QSet<QString> skipping) const;
    // The newest primary-inbox mails of the last seven days, newest first.
    [[nodiscard]] QCoro::Task<Result<QList<ProactiveMail>>> recentInbox(int limit) const;
    // Which of the addresses the user has ever sent mail to; never fails.
    [[nodiscard]] QCoro::Task<QSet<QString>> writtenTo(QStringList addresses) const;
    // The HTML and plain-text bodies of one message.
    [[nodiscard]] QCoro::Task<Result<MessageBody>> messageBody(QString id) const;

    // The pure parts, for tests and the fuzz targets.
    // Base64url (with or without its "=") to UTF-8 text; nothing for any
    // other character or for bytes that are not UTF-8.
    [[nodiscard]] static std::optional<QString> base64URL(const QString &text);
    // The bodies of a message's MIME tree, to its depth and size limits.
    [[nodiscard]] static MessageBody bodies(const GoogleReplies::FullMessage &message);
    // A listed event as a proactive event, or nothing when it is left out.
    [[nodiscard]] static std::optional<ProactiveEvent> event(const GoogleReplies::Event &event, const QString &calendarID,
                                                             const QString &account, const QTimeZone &localZone);
    // An internet date-time with its offset or "Z" (fractions allowed), else
    // a "yyyy-MM-dd" day at local midnight.
    [[nodiscard]] static std::optional<QDateTime> eventTime(const QString &text, const QTimeZone &localZone);
    // A message's metadata as an inbox mail (fields cut, bulk judged).
    [[nodiscard]] static ProactiveMail mail(const GoogleReplies::Metadata &metadata, const QDateTime &received,
                                            bool listIDMeansBulk);
    // "internalDate" as seconds since 1970: the whole text a finite decimal
    // number, else nothing.
    [[nodiscard]] static std::optional<double> internalSeconds(const QString &text);
    // A calendar id as one path segment: every character but Unicode
    // letters, marks and digits percent-encoded.
    [[nodiscard]] static QString calendarSegment(const QString &calendarID);
    // The request of one read: the query sorted by name, 25 s; cancelling
    // `cancel` abandons it (when the send honours it, as the proxy does).
    [[nodiscard]] std::optional<HttpRequest> request(const QString &path, const QMap<QString, QString> &query,
                                                     CancellationHandle cancel = {}) const;

    // One read decoded as T (instantiated for the source's own models only).
    template<typename T>
    [[nodiscard]] QCoro::Task<Result<T>> get(QString path, QMap<QString, QString> query,
                                             CancellationHandle cancel = {}) const;
};

} // namespace Tessaline
