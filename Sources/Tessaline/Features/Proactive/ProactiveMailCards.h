#pragma once

#include "Platform/InputIdle.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/CalendarDates.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"
#include "Tessaline/Features/Proactive/Model/ProactiveGoogleSource.h"
#include "Tessaline/Features/Proactive/ProactiveCardQueue.h"
#include "Tessaline/Features/Proactive/ProactiveStoredRecord.h"
#include "Tessaline/Features/Proactive/ProactiveTask.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace Tessaline {

// The mail cards: one incremental inbox scan at a time from the account's
// checkpoint (stored under the storage key), the mail card of its new mails
// within the day's mail cap, the date and flight cards found in them, and
// the awaiting-reply watch with its nudge cards. Every card goes to
// `enqueue`; a task started under another engine epoch (`generation`)
// drops what it finds. The clock, the preference store and the queue must
// outlive it. Main thread only.
class ProactiveMailCards : public QObject
{
    Q_OBJECT
public:
    // The flights found in booking mail of the accounts behind the storage
    // key, earliest first (at most 20), and the booking mails already taken
    // for reading, oldest first (at most 200). Stored under the storage key
    // and ".flights"; a stored value that does not decode reads as empty.
    struct FlightState
    {
        static constexpr qsizetype flightLimit = 20;
        static constexpr qsizetype readLimit = 200;
        QList<ProactiveFlight> flights;
        QStringList read;
        [[nodiscard]] QJsonObject toJson() const;
        // Both keys required; nothing when any flight does not decode.
        [[nodiscard]] static std::optional<FlightState> fromJson(const QJsonObject &object);
        friend bool operator==(const FlightState &, const FlightState &) = default;
    };
    // The awaiting-reply watch of the accounts behind the storage key: when
    // each thread was last examined, the threads nudged (the last 500,
    // oldest first), the last successful scan and the day of the last nudge.
    // Stored under the storage key and ".replyWatch".
    struct ReplyWatchState
    {
        static constexpr qsizetype nudgedLimit = 500;
        QMap<QString, QDateTime> examined;
        QStringList nudged;
        std::optional<QDateTime> lastScan;
        QString lastNudgeDay;
        [[nodiscard]] QJsonObject toJson() const;
        // "examined", "nudged" and "lastNudgeDay" required.
        [[nodiscard]] static std::optional<ReplyWatchState> fromJson(const QJsonObject &object);
        friend bool operator==(const ReplyWatchState &, const ReplyWatchState &) = default;
    };
    // The card switches the mail cards follow.
    struct Switches
    {
        bool email = false;
        bool emailDates = false;
        bool flights = false;
        bool replyNudges = false;
    };
    struct Hooks
    {
        std::function<Switches()> switches;
        // One reading of the calendar's locale and zone; the day key of a date.
        std::function<CalendarDates()> calendar;
        std::function<QString(const QDateTime &)> dayKey;
        // The account a toolkit's reads use and a Google client through the
        // read proxy.
        std::function<std::optional<ManagedIntegrations::Account>(const QString &toolkit)> selectedAccount;
        std::function<GoogleAPI(const QString &toolkit, const QString &accountID, const QString &feature)> googleAPI;
        // The engine's epoch.
        std::function<QUuid()> generation;
        // The shown card; none without one.
        std::function<const std::optional<ProactiveCandidate> &()> shownCard;
        std::function<void(const ProactiveCandidate &)> enqueue;
        // The inbox line of the settings page.
        std::function<void(const QString &)> setStatus;
        // Refreshes the managed connections; unset: nothing to refresh.
        std::function<QCoro::Task<void>()> refreshConnections;
    };

    ProactiveMailCards(Clock *clock, Preferences *defaults, const ProactiveCardQueue &queue,
                       Platform::InputIdle *inputIdle, Hooks hooks, QObject *parent = nullptr);
    ~ProactiveMailCards() override;

    // Another account or settings epoch: the scan stops, the next one is due
    // at once, and the checkpoint is read again from `storageKey` (dropped
    // from the store first with `forgetCheckpoint`).
    void reset(const QString &storageKey, bool forgetCheckpoint);
    // Stops the scan under way; `isScanning` while one runs.
    void cancel();
    [[nodiscard]] bool isScanning() const { return static_cast<bool>(m_scanTask); }
    // Woken or unlocked: the next scan is due at once.
    void resume();

    // The tick's inbox pass: starts a scan when one is due (sooner once the
    // user is back from a long idle).
    void scan(const QDateTime &now);
    // Prunes departed flights and offers the flight cards that are due.
    void offerFlights(const QDateTime &now);
    // Starts the reply scan when it is due (never in the first 300 s after
    // `startedAt`), and offers at most one nudge a day.
    void offerReplies(const QDateTime &now, const QDateTime &startedAt);
    // The new mails of a mail scan: dated plans become date cards at once;
    // up to two unread booking mails are read for flights in the background.
    void noticeDatesAndFlights(const QList<ProactiveMail> &mails, const QDateTime &now);

    // Whether a mail card may show on `today` within the day's mail cap; a
    // refused card's mails count as seen.
    [[nodiscard]] bool admits(const ProactiveCandidate &card, const QString &today);
    // A mail card counts toward the day's cap; a nudge's thread counts as
    // nudged (the day's nudge is spent).
    void countShown(const ProactiveCandidate &card, const QString &today);
    // The card's mails count as seen: the checkpoint acknowledges them.
    void acknowledge(const ProactiveCandidate &card);

    [[nodiscard]] const std::optional<ProactiveMailCheckpoint> &checkpoint() const { return m_checkpoint; }
    [[nodiscard]] FlightState flightState() const;
    void setFlightState(const FlightState &state);
    [[nodiscard]] ReplyWatchState replyState() const;
    void setReplyState(const ReplyWatchState &state);
    // The unanswered threads of the last reply scan.
    [[nodiscard]] const QList<AwaitingReply> &awaiting() const { return m_awaiting; }

    // The mail card of new mails, oldest first.
    [[nodiscard]] static ProactiveCandidate mailCard(const QList<ProactiveMail> &mails, const QString &account,
                                                     const QDateTime &now);
    // "No reply from …" for a thread sent `now` − sentAt ago.
    [[nodiscard]] static ProactiveCandidate nudgeCard(const AwaitingReply &reply, const QDateTime &now);

private:
    using Task = ProactiveTask;

    [[nodiscard]] QDateTime wallNow() const;
    // The mail cards shown on `today`, counted under the storage key and
    // ".emailCount" (with ".day" the day they were counted on).
    [[nodiscard]] QString countKey() const;
    [[nodiscard]] qint64 shownOn(const QString &today) const;
    void persistCheckpoint();
    // Starts the scan for answers in `account`, once the program has run 5
    // minutes and at most every 3 hours.
    void scanReplies(const ManagedIntegrations::Account &account, const QDateTime &now, const QDateTime &startedAt);
    static QCoro::Task<void> mailScan(QPointer<ProactiveMailCards> self, Task task, QUuid generation, GoogleAPI api,
                                      std::optional<ProactiveMailCheckpoint> checkpoint, QDateTime now);
    // Refreshes the managed connections when a Google read failed because
    // its connection expired, at most once every 300 s.
    static QCoro::Task<void> refreshExpiredConnection(QPointer<ProactiveMailCards> self, GoogleAPI::Failure failure);
    static QCoro::Task<void> replyScan(QPointer<ProactiveMailCards> self, QUuid generation, GoogleAPI api,
                                       QDateTime now, QSet<QString> skipping);
    static QCoro::Task<void> flightRead(QPointer<ProactiveMailCards> self, QUuid generation,
                                        QList<ProactiveMail> mails, GoogleAPI api);

    Clock *m_clock;
    Preferences *m_defaults;
    const ProactiveCardQueue &m_queue;
    Platform::InputIdle *m_inputIdle;
    Hooks m_hooks;
    QString m_storageKey;
    std::optional<ProactiveMailCheckpoint> m_checkpoint;
    // What the mail scans made of the pending mails' metadata replies.
    std::shared_ptr<ProactiveGoogleSource::MetadataMemo> m_metadataMemo =
        std::make_shared<ProactiveGoogleSource::MetadataMemo>();
    Task m_scanTask;
    QDateTime m_nextMail;
    bool m_mailWaitIsIdle = false;
    int m_emptyMailScans = 0;
    int m_mailFailures = 0;
    QDateTime m_lastConnectionRefresh;
    QDateTime m_nextReplyScan;
    bool m_replyTaskRunning = false;
    QList<AwaitingReply> m_awaiting;
    mutable std::optional<ProactiveDecodedRecord<std::pair<QString, FlightState>>> m_flightRecord;
};

} // namespace Tessaline
