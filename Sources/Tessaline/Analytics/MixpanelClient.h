#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace Tessaline {

class HttpSession;

// Our own client of the Mixpanel service's public HTTP ingestion API. One
// named instance per option set: events are stamped with the project token
// and the distinct id of their moment, kept in a queue on disk that
// survives a crash or a restart, and sent in JSON batches to "/track" on the
// server address, gzip-compressed when asked, always with "ip=0" so the
// service does not geolocate the sender. The opt-out state, the anonymous id
// and the identified user are remembered across launches. Main thread.
//
// Identity follows the service's simplified identity merge: every event
// carries "$device_id" (the anonymous id, a random UUID of the client's own
// making, never a hardware identifier) and, once identified, "$user_id";
// "distinct_id" is the user id, else "$device:" and the anonymous id.
class MixpanelClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString token;
        // How often what is queued is sent without being asked.
        Duration flushInterval = std::chrono::seconds(60);
        // Names the instance's folder; two instances of one name share it.
        QString instanceName;
        // The state of a first launch, before anything was remembered.
        bool optOutTrackingByDefault = false;
        // The ingestion server, "https://api.mixpanel.com" or a residency one.
        QUrl serverURL;
        bool useGzipCompression = true;
    };

    struct Services
    {
        HttpSession *http = nullptr;
        Clock *clock = nullptr;
        // The folder holding one folder per instance name.
        QString storageDirectory;
    };

    // Events kept at most; beyond it the oldest goes.
    static constexpr int queueLimit = 500;
    // Events sent in one request at most.
    static constexpr int batchSize = 50;
    // The files read at most: the queue (far above `queueLimit` events)
    // and the remembered state, each a regular file there or wherever a
    // link there leads (saves go through the link into that file). A file
    // that is not read within its bounds, or is no regular file, is logged
    // once and left as it is (the client starts without it and never writes
    // over it); one that does not parse is kept aside. Loading removes what
    // interrupted saves left once a minute old
    // ("queue.json.tessaline-save-<16 hexadecimal digits>", and so for
    // "state.json").
    static constexpr qint64 maximumQueueSize = qint64(16) << 20;
    static constexpr qint64 maximumStateSize = qint64(1) << 20;

    MixpanelClient(Options options, Services services, QObject *parent = nullptr);
    ~MixpanelClient() override;

    [[nodiscard]] const Options &options() const { return m_options; }
    // The instance's folder: the queue ("queue.json") and the remembered
    // state ("state.json").
    [[nodiscard]] QString directory() const;

    // Queues one event (nothing while opted out); the properties are sent as
    // given, with the token, the identity and the machine's system beside
    // them, and "time" and "$insert_id" when they are missing.
    void track(const QString &event, const QJsonObject &properties);
    // Later events belong to the user.
    void identify(const QString &distinctID);
    // Forgets the user; when one was identified, later events get a new
    // anonymous id, so nothing links them to that user.
    void reset();
    // Opting out drops what is queued and sends nothing until opted in.
    void optOutTracking();
    void optInTracking();
    [[nodiscard]] bool hasOptedOutTracking() const { return m_optedOut; }
    // Sends what is queued now, batch after batch; a flush already running
    // takes up what arrives meanwhile.
    void flush();

    [[nodiscard]] const QString &anonymousID() const { return m_anonymousID; }
    [[nodiscard]] const std::optional<QString> &userID() const { return m_userID; }
    [[nodiscard]] QString distinctID() const;
    [[nodiscard]] const QJsonArray &queue() const { return m_queue; }
    [[nodiscard]] bool isFlushing() const { return m_flushing; }

Q_SIGNALS:
    // A flush ended: the queue is empty, or the server could not take more now.
    void flushFinished();

private:
    enum class Delivery {
        sent,
        // The server refused the batch for good: sending it again cannot help.
        refused,
        // Try again at a later flush.
        later,
    };

    void load();
    void saveQueue();
    void saveState();
    void scheduleTick();
    QCoro::Task<void> sendQueued();

    Options m_options;
    Services m_services;
    QJsonArray m_queue;
    bool m_optedOut = false;
    QString m_anonymousID;
    std::optional<QString> m_userID;
    bool m_flushing = false;
    ScheduledWork m_tick;
    // The files there that were not read: never written over.
    QSet<QString> m_leftAlone;
};

} // namespace Tessaline
