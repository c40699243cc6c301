#include "Tessaline/Analytics/MixpanelClient.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/BoundedFile.h"
#include "FileAccess/WriteLeftovers.h"
#include "Tessaline/Core/Gzip.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/MachineInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QUrlQuery>
#include <QUuid>

TESSALINE_LOGGING_CATEGORY(lcMixpanel, "Analytics")

namespace Tessaline {

namespace {

const QString queueFile = QStringLiteral("queue.json");
const QString stateFile = QStringLiteral("state.json");
const QString insertIDKey = QStringLiteral("$insert_id");

QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

// The file's JSON; nothing when it does not exist. A file that is there but
// does not parse is kept aside under a new name and reads as absent. One
// that is not read within its bounds (no regular file, there or where a
// link leads, or larger than `maximumSize`) reads as absent too and is left
// as it is: `leftAlone` keeps it from being written over.
std::optional<QJsonDocument> readJson(const QString &path, qint64 maximumSize, QSet<QString> &leftAlone)
{
    leftAlone.remove(path);
    const auto bytes = readBoundedFile(path, FileBounds{maximumSize, FileLinks::followed, {}});
    if (!bytes) {
        if (bytes.error().failure == FileReadError::Failure::missing)
            return std::nullopt;
        TESSALINE_LOG_ERROR(lcMixpanel, "an analytics file is not read and left as it is: %1", bytes.error().message());
        leftAlone.insert(path);
        return std::nullopt;
    }
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error == QJsonParseError::NoError)
        return document;
    // The file itself moves, beside where it is: a link to it stays.
    const QString file = writtenPath(path);
    const QString aside = file + QStringLiteral(".unreadable-") + QUuid::createUuid().toString(QUuid::Id128);
    if (QFile::rename(file, aside))
        TESSALINE_LOG_ERROR(lcMixpanel, "an analytics file does not parse and is kept aside as %1", aside);
    else
        TESSALINE_LOG_ERROR(lcMixpanel, "an analytics file does not parse and cannot be kept aside: %1", path);
    return std::nullopt;
}

void writeJson(const QString &path, const QJsonDocument &document, const QSet<QString> &leftAlone)
{
    if (leftAlone.contains(path))
        return;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (const auto written = writeFileAtomically(path, document.toJson(QJsonDocument::Compact)); !written)
        qCWarning(lcMixpanel, "an analytics file could not be saved: %s", qUtf8Printable(written.error().detail));
}

const QString &operatingSystemVersion()
{
    static const QString version = MachineInfo::distribution().description();
    return version;
}

QByteArray batchBody(const QJsonArray &batch)
{
    return QJsonDocument(batch).toJson(QJsonDocument::Compact);
}

} // namespace

MixpanelClient::MixpanelClient(Options options, Services services, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_services(std::move(services))
{
    load();
    scheduleTick();
}

MixpanelClient::~MixpanelClient()
{
    m_tick.cancel();
}

QString MixpanelClient::directory() const
{
    return QDir(m_services.storageDirectory).filePath(m_options.instanceName);
}

void MixpanelClient::load()
{
    const QDir folder(directory());
    for (const QString &file : {queueFile, stateFile}) {
        for (const QString &leftover : removeWriteLeftoversOf(folder.filePath(file)))
            qCInfo(lcMixpanel, "removed what an interrupted save left: %s", qUtf8Printable(leftover));
    }
    if (const auto state = readJson(folder.filePath(stateFile), maximumStateSize, m_leftAlone);
        state && state->isObject()) {
        const QJsonObject object = state->object();
        m_optedOut = object.value(QStringLiteral("optedOut")).toBool(m_options.optOutTrackingByDefault);
        m_anonymousID = object.value(QStringLiteral("anonymousID")).toString();
        if (const QJsonValue user = object.value(QStringLiteral("userID")); user.isString() && !user.toString().isEmpty())
            m_userID = user.toString();
    } else {
        m_optedOut = m_options.optOutTrackingByDefault;
    }
    if (QUuid::fromString(m_anonymousID).isNull()) {
        m_anonymousID = newID();
        saveState();
    }
    if (const auto queue = readJson(folder.filePath(queueFile), maximumQueueSize, m_leftAlone); queue && queue->isArray())
        for (const QJsonValue &event : queue->array())
            if (event.isObject())
                m_queue.append(event);
}

void MixpanelClient::saveQueue()
{
    writeJson(QDir(directory()).filePath(queueFile), QJsonDocument(m_queue), m_leftAlone);
}

void MixpanelClient::saveState()
{
    QJsonObject state{{QStringLiteral("optedOut"), m_optedOut}, {QStringLiteral("anonymousID"), m_anonymousID}};
    if (m_userID)
        state.insert(QStringLiteral("userID"), *m_userID);
    writeJson(QDir(directory()).filePath(stateFile), QJsonDocument(state), m_leftAlone);
}

QString MixpanelClient::distinctID() const
{
    return m_userID ? *m_userID : QStringLiteral("$device:") + m_anonymousID;
}

void MixpanelClient::track(const QString &event, const QJsonObject &properties)
{
    if (m_optedOut)
        return;
    QJsonObject stamped = properties;
    stamped.insert(QStringLiteral("token"), m_options.token);
    stamped.insert(QStringLiteral("distinct_id"), distinctID());
    stamped.insert(QStringLiteral("$device_id"), m_anonymousID);
    if (m_userID)
        stamped.insert(QStringLiteral("$user_id"), *m_userID);
    if (!stamped.contains(QStringLiteral("time")) && m_services.clock)
        stamped.insert(QStringLiteral("time"), double(m_services.clock->wallNow().toMSecsSinceEpoch()));
    if (!stamped.value(insertIDKey).isString())
        stamped.insert(insertIDKey, newID());
    stamped.insert(QStringLiteral("$os"), QStringLiteral("Linux"));
    stamped.insert(QStringLiteral("$os_version"), operatingSystemVersion());
    m_queue.append(QJsonObject{{QStringLiteral("event"), event}, {QStringLiteral("properties"), stamped}});
    while (m_queue.size() > queueLimit)
        m_queue.removeFirst();
    // Written at once, so that a crash loses nothing that was tracked.
    saveQueue();
}

void MixpanelClient::identify(const QString &distinctID)
{
    if (distinctID.isEmpty() || m_userID == distinctID)
        return;
    m_userID = distinctID;
    saveState();
}

void MixpanelClient::reset()
{
    if (!m_userID)
        return;
    m_userID.reset();
    m_anonymousID = newID();
    saveState();
}

void MixpanelClient::optOutTracking()
{
    m_optedOut = true;
    m_queue = QJsonArray();
    saveQueue();
    saveState();
}

void MixpanelClient::optInTracking()
{
    if (!m_optedOut)
        return;
    m_optedOut = false;
    saveState();
}

void MixpanelClient::scheduleTick()
{
    if (!m_services.clock)
        return;
    m_tick = m_services.clock->schedule(
        m_options.flushInterval,
        [this] {
            scheduleTick();
            flush();
        },
        this);
}

void MixpanelClient::flush()
{
    if (m_flushing || m_optedOut || m_queue.isEmpty() || !m_services.http)
        return;
    sendQueued();
}

QCoro::Task<void> MixpanelClient::sendQueued()
{
    const QPointer<MixpanelClient> self(this);
    m_flushing = true;
    while (!m_optedOut && !m_queue.isEmpty()) {
        QJsonArray batch;
        QSet<QString> sending;
        for (qsizetype index = 0; index < m_queue.size() && batch.size() < batchSize; ++index) {
            batch.append(m_queue.at(index));
            sending.insert(m_queue.at(index).toObject().value(QStringLiteral("properties")).toObject()
                               .value(insertIDKey).toString());
        }

        HttpRequest request;
        request.method = "POST";
        request.url = m_options.serverURL;
        QString path = request.url.path();
        while (path.endsWith(QLatin1Char('/')))
            path.chop(1);
        request.url.setPath(path + QStringLiteral("/track"));
        request.url.setQuery(QStringLiteral("ip=0"));
        request.timeout = std::chrono::seconds(30);
        request.headers.emplaceBack("Content-Type", "application/json");
        request.body = batchBody(batch);
        if (m_options.useGzipCompression) {
            request.headers.emplaceBack("Content-Encoding", "gzip");
            request.body = Gzip::compress(request.body);
        }

        HttpSession *http = m_services.http;
        const auto response = co_await http->send(std::move(request));
        if (!self)
            co_return;

        Delivery delivery = Delivery::later;
        if (response && response->isSuccess())
            // Without "verbose" the service answers "1", or "0" for a batch it
            // will not take.
            delivery = response->body.trimmed() == "0" ? Delivery::refused : Delivery::sent;
        else if (response && response->status != 0 && response->status != 429 && response->status < 500)
            delivery = Delivery::refused;
        if (delivery == Delivery::later)
            break;
        // The queue may have changed during the send: drop exactly what went.
        for (qsizetype index = m_queue.size() - 1; index >= 0; --index)
            if (sending.contains(
                    m_queue.at(index).toObject().value(QStringLiteral("properties")).toObject().value(insertIDKey).toString()))
                m_queue.removeAt(index);
        saveQueue();
    }
    m_flushing = false;
    Q_EMIT flushFinished();
}

} // namespace Tessaline
