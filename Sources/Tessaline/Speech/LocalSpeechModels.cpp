#include "Tessaline/Speech/LocalSpeechModels.h"

#include "FileAccess/AtomicWrite.h"
#include "FileAccess/WriteLeftovers.h"

#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cmath>

#include <fcntl.h>
#include <unistd.h>

#ifndef TESSALINE_MODEL_HUB_BASE_URL
#define TESSALINE_MODEL_HUB_BASE_URL "https://huggingface.co/"
#endif

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcSpeechModels, "LocalSpeechModels")

namespace {

const QString manifestUnreadable = QStringLiteral("The voice model list couldn’t be read.");
// How long a download may go without a sign of life, and how often its
// progress is reported.
constexpr Duration downloadInactivity = std::chrono::seconds(300);
constexpr Duration progressInterval = std::chrono::milliseconds(100);
constexpr int maximumRedirects = 5;
constexpr qint64 hashChunk = 1024 * 1024;
constexpr qint64 markerLimit = 64 * 1024;

QString keyOf(const QString &role, const QString &path)
{
    return role + QLatin1Char('/') + path;
}

std::optional<QString> decodeString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<qint64> decodeInteger(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are doubles here: whole numbers up to 2^53 are exact.
    if (number != std::floor(number) || std::abs(number) > 9007199254740992.0)
        return std::nullopt;
    return qint64(number);
}

std::optional<qint64> sizeOnDisk(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

// Lower-case hexadecimal SHA-256 of a file, read 1 MiB at a time; a read
// error ends the reading. None when the file can't be opened.
std::optional<QString> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(hashChunk);
        if (chunk.isEmpty())
            break;
        hash.addData(chunk);
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Whether the file has the size and, when one is expected, the digest.
bool verifiedFile(const QString &path, qint64 bytes, const std::optional<QString> &sha256)
{
    const std::optional<qint64> size = sizeOnDisk(path);
    if (!size || *size != bytes)
        return false;
    if (!sha256)
        return true;
    const std::optional<QString> digest = sha256OfFile(path);
    return digest && *digest == *sha256;
}

QCoro::Task<bool> verifiedOffThread(QString path, qint64 bytes, std::optional<QString> sha256)
{
    // The size first, on the caller's thread: a missing or short file needs
    // no worker.
    const std::optional<qint64> size = sizeOnDisk(path);
    if (!size || *size != bytes)
        co_return false;
    if (!sha256)
        co_return true;
    QFuture<bool> hashing = QtConcurrent::run(verifiedFile, path, bytes, sha256);
    co_return co_await hashing;
}

// Replaces `destination` with `source` (copied, or moved); the file
// system's description of what failed otherwise.
std::optional<QString> placeFile(const QString &source, const QString &destination, bool move)
{
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        return QStringLiteral("The file “%1” couldn’t be replaced.").arg(QFileInfo(destination).fileName());
    QFile from(source);
    const bool placed = move ? from.rename(destination) : from.copy(destination);
    if (!placed)
        return QStringLiteral("The file “%1” couldn’t be saved: %2")
            .arg(QFileInfo(destination).fileName(), from.errorString());
    return std::nullopt;
}

// The store went away while the step waited.
LocalSpeechError abandoned()
{
    return {LocalSpeechError::Kind::transport, QStringLiteral("The request was cancelled.")};
}

LocalSpeechError fileSystemError(QString description)
{
    return {LocalSpeechError::Kind::fileSystem, std::move(description)};
}

std::optional<LocalSpeechError> makeFolder(const QString &path)
{
    if (QDir().mkpath(path))
        return std::nullopt;
    return fileSystemError(QStringLiteral("The folder “%1” couldn’t be created.").arg(QDir::toNativeSeparators(path)));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The SHA-256 in an entity tag, when it is one (the hub tags large files
// with their SHA-256, others with a shorter digest of its own).
std::optional<QString> sha256OfTag(QByteArray tag)
{
    tag = tag.trimmed();
    if (tag.startsWith("W/"))
        tag = tag.mid(2);
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
        tag = tag.mid(1, tag.size() - 2);
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    const QString text = QString::fromLatin1(tag);
    if (!digest.match(text).hasMatch())
        return std::nullopt;
    return text;
}

// A new file only its owner may read, created here and nowhere else.
std::optional<int> createPrivateFile(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return std::nullopt;
    return descriptor;
}

// Where a download waits until verified: "brackwel-model-<UUID>" in the
// temporary folder.
const QString parkedPrefix = QStringLiteral("brackwel-model-");

QString newParkedName()
{
    return parkedPrefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Removes the downloads that an earlier run left parked in `folder`: one
// that was quit, killed or lost its display in their middle never removed
// its own, and a checkpoint is gigabytes. Only names of the parked shape
// (the prefix and a UUID in capitals: no person names a file so), only this
// user's regular files, never through a link, and only those not written
// for longer than a download may go without a sign of life, so that one
// still under way is left. Gives how many went.
int removeParkedLeftovers(const QString &folder)
{
    static const QRegularExpression shape(QRegularExpression::anchoredPattern(
        parkedPrefix + QStringLiteral("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    return int(removeOwnStaleFiles(
                   folder, [](const QString &name) { return shape.match(name).hasMatch(); },
                   std::chrono::duration_cast<std::chrono::seconds>(downloadInactivity))
                   .size());
}

} // namespace

bool LocalSpeechModel::safeRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    const QStringList pieces = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return false;
    for (const QString &piece : pieces)
        if (piece == QLatin1String(".") || piece == QLatin1String(".."))
            return false;
    return true;
}

bool LocalSpeechModel::safePathPiece(const QString &piece)
{
    return !piece.contains(QLatin1Char('/')) && safeRelativePath(piece);
}

std::expected<QList<LocalSpeechModel>, LocalSpeechError> LocalSpeechModel::decodeManifest(const QByteArray &json)
{
    const LocalSpeechError unreadable{LocalSpeechError::Kind::manifest, manifestUnreadable};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::unexpected(unreadable);
    QList<LocalSpeechModel> models;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isObject())
            return std::unexpected(unreadable);
        const QJsonObject object = entry.toObject();
        const auto role = decodeString(object, QStringLiteral("role"));
        const auto repository = decodeString(object, QStringLiteral("repository"));
        const auto revision = decodeString(object, QStringLiteral("revision"));
        const QJsonValue files = object.value(QStringLiteral("files"));
        if (!role || !repository || !revision || !files.isArray())
            return std::unexpected(unreadable);
        LocalSpeechModel model{*role, *repository, *revision, {}};
        for (const QJsonValue &fileEntry : files.toArray()) {
            if (!fileEntry.isObject())
                return std::unexpected(unreadable);
            const QJsonObject fileObject = fileEntry.toObject();
            const auto path = decodeString(fileObject, QStringLiteral("path"));
            const auto remotePath = decodeString(fileObject, QStringLiteral("remotePath"));
            const QJsonValue bytesValue = fileObject.value(QStringLiteral("bytes"));
            const bool unsized = bytesValue.isUndefined() || bytesValue.isNull();
            const auto bytes = decodeInteger(fileObject, QStringLiteral("bytes"));
            const QJsonValue sha256 = fileObject.value(QStringLiteral("sha256"));
            if (!path || !remotePath || (!unsized && (!bytes || *bytes < 0))
                || !(sha256.isUndefined() || sha256.isNull() || sha256.isString()))
                return std::unexpected(unreadable);
            model.files.append({*path, *remotePath, unsized ? std::nullopt : bytes,
                                sha256.isString() ? std::optional<QString>(sha256.toString()) : std::nullopt});
        }
        models.append(std::move(model));
    }
    return models;
}

QByteArray LocalSpeechModel::Marker::encoded() const
{
    if (sizes.isEmpty())
        return commit.toUtf8();
    QJsonObject files;
    for (auto size = sizes.cbegin(); size != sizes.cend(); ++size)
        files.insert(size.key(), double(size.value()));
    return QJsonDocument(QJsonObject{{QStringLiteral("commit"), commit}, {QStringLiteral("sizes"), files}})
        .toJson(QJsonDocument::Compact);
}

LocalSpeechModel::Marker LocalSpeechModel::Marker::decode(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {QString::fromUtf8(bytes).trimmed(), {}};
    const QJsonObject object = document.object();
    Marker marker{decodeString(object, QStringLiteral("commit")).value_or(QString()), {}};
    const QJsonObject files = object.value(QStringLiteral("sizes")).toObject();
    for (auto file = files.constBegin(); file != files.constEnd(); ++file) {
        const auto size = decodeInteger(files, file.key());
        if (size && *size >= 0)
            marker.sizes.insert(file.key(), *size);
    }
    return marker;
}

int LocalSpeechDownloadProgress::percentage() const
{
    if (totalBytes <= 0)
        return 0;
    const double ratio = std::clamp(double(downloadedBytes) / double(totalBytes), 0.0, 1.0);
    return int(std::floor(ratio * 100));
}

LocalSpeechDownloadTracker::LocalSpeechDownloadTracker(const QList<LocalSpeechModel> &models)
{
    for (const LocalSpeechModel &model : models)
        for (const LocalSpeechModel::File &file : model.files)
            m_sizes.insert(keyOf(model.role, file.path), file.bytes.value_or(0));
}

QUuid LocalSpeechDownloadTracker::begin(const QString &role, const QString &path)
{
    const QUuid transfer = QUuid::createUuid();
    const QString key = keyOf(role, path);
    m_transfers.insert(key, transfer);
    m_received.insert(key, 0);
    return transfer;
}

void LocalSpeechDownloadTracker::update(const QString &role, const QString &path, const QUuid &transfer, qint64 bytes)
{
    const QString key = keyOf(role, path);
    if (m_transfers.value(key) != transfer || !m_sizes.contains(key))
        return;
    m_received.insert(key, std::min(m_sizes.value(key), std::max({qint64(0), m_received.value(key, 0), bytes})));
}

void LocalSpeechDownloadTracker::complete(const QString &role, const QString &path)
{
    const QString key = keyOf(role, path);
    m_transfers.remove(key);
    if (m_sizes.contains(key))
        m_received.insert(key, m_sizes.value(key));
    else
        m_received.remove(key);
}

void LocalSpeechDownloadTracker::fail(const QString &role, const QString &path, const QUuid &transfer)
{
    const QString key = keyOf(role, path);
    auto running = m_transfers.find(key);
    if (running == m_transfers.end() || *running != transfer)
        return;
    m_transfers.erase(running);
    m_received.insert(key, 0);
}

void LocalSpeechDownloadTracker::resize(const QString &role, const QString &path, qint64 bytes)
{
    const QString key = keyOf(role, path);
    if (!m_sizes.contains(key) || bytes < 0)
        return;
    m_sizes.insert(key, bytes);
    if (m_received.contains(key))
        m_received.insert(key, std::min(m_received.value(key), bytes));
}

LocalSpeechDownloadProgress LocalSpeechDownloadTracker::progress() const
{
    LocalSpeechDownloadProgress progress;
    for (const qint64 bytes : m_received)
        progress.downloadedBytes += bytes;
    for (const qint64 bytes : m_sizes)
        progress.totalBytes += bytes;
    return progress;
}

QString LocalSpeechModels::downloadingStatus(const QString &role, int index, int count)
{
    return QStringLiteral("Downloading %1 model (%2/%3)…").arg(role).arg(index).arg(count);
}

LocalSpeechModels::Locations LocalSpeechModels::defaultLocations()
{
    Locations locations;
    locations.manifest = AppResources::root() + QStringLiteral("/Assets/LocalSpeechModels.json");
    locations.root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Tessaline/LocalModels");
    locations.temporary = QDir::tempPath();
    // Every model comes from the hub.
    locations.hub = builtInHubBaseURL();
    return locations;
}

LocalSpeechModels::LocalSpeechModels(HttpSession &http, const Preferences &defaults, Locations locations,
                                     AppConfig::Environment environment, QObject *parent)
    : QObject(parent), m_http(http), m_defaults(defaults), m_locations(std::move(locations)),
      m_environment(std::move(environment))
{
    // Progress covers every role of the manifest; without one it is 0 of 0.
    if (const auto models = manifest(m_locations.manifest))
        m_tracker = LocalSpeechDownloadTracker(*models);
    if (const int removed = removeParkedLeftovers(m_locations.temporary); removed > 0)
        qCInfo(lcSpeechModels) << "removed" << removed << "unfinished downloads of an earlier run";
}

LocalSpeechModels::~LocalSpeechModels() = default;

std::expected<QList<LocalSpeechModel>, LocalSpeechError> LocalSpeechModels::manifest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(LocalSpeechError{LocalSpeechError::Kind::manifest, manifestUnreadable});
    return LocalSpeechModel::decodeManifest(file.readAll());
}

QUrl LocalSpeechModels::builtInHubBaseURL()
{
    return QUrl(QStringLiteral(TESSALINE_MODEL_HUB_BASE_URL));
}

QUrl LocalSpeechModels::hubBaseURL() const
{
    QStringList candidates;
    if (m_environment)
        if (const auto value = m_environment(modelHubBaseURLVariable))
            candidates << *value;
    candidates << m_defaults.stringValue(modelHubBaseURLKey).value_or(QString()) << m_locations.hub.toString();
    for (const QString &candidate : std::as_const(candidates)) {
        const QString text = candidate.trimmed();
        if (text.isEmpty())
            continue;
        QUrl url(text, QUrl::StrictMode);
        if (!isSecureOrLoopback(url))
            continue;
        // The repository path is appended to the base.
        if (!url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path() + QLatin1Char('/'));
        return url;
    }
    return {};
}

QString LocalSpeechModels::directoryOf(const LocalSpeechModel &model) const
{
    return m_locations.root + QLatin1Char('/') + model.role + QLatin1Char('-') + model.revision;
}

std::optional<QHash<QString, qint64>> LocalSpeechModels::intactSizes(const LocalSpeechModel &model) const
{
    const QString directory = directoryOf(model);
    QFile markerFile(directory + QStringLiteral("/.verified"));
    if (!markerFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A marker is a commit and a few sizes; a larger file is not one of ours.
    const LocalSpeechModel::Marker marker = LocalSpeechModel::Marker::decode(markerFile.read(markerLimit));
    QHash<QString, qint64> marked;
    for (const LocalSpeechModel::File &file : model.files) {
        if (!LocalSpeechModel::safeRelativePath(file.path))
            return std::nullopt;
        std::optional<qint64> expected = file.bytes;
        if (!expected) {
            const auto recorded = marker.sizes.constFind(file.path);
            if (recorded == marker.sizes.cend())
                return std::nullopt;
            expected = *recorded;
            marked.insert(file.path, *recorded);
        }
        if (sizeOnDisk(directory + QLatin1Char('/') + file.path) != expected)
            return std::nullopt;
    }
    return marked;
}

bool LocalSpeechModels::isInstalled(const QString &role) const
{
    if (m_ready.contains(role))
        return true;
    const auto models = manifest(m_locations.manifest);
    if (!models)
        return false;
    for (const LocalSpeechModel &model : *models)
        if (model.role == role)
            return LocalSpeechModel::safePathPiece(model.role) && LocalSpeechModel::safePathPiece(model.revision)
                && intactSizes(model).has_value();
    return false;
}

bool LocalSpeechModels::canProvide(const QString &role) const
{
    const auto models = manifest(m_locations.manifest);
    if (!models || std::none_of(models->cbegin(), models->cend(),
                                [&role](const LocalSpeechModel &model) { return model.role == role; }))
        return false;
    const bool packaged = m_locations.packageFolder && !m_locations.packageFolder(role).isEmpty();
    return isInstalled(role) || packaged || !hubBaseURL().isEmpty();
}

void LocalSpeechModels::setStatus(const QString &status)
{
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

QCoro::Task<std::expected<QString, LocalSpeechError>> LocalSpeechModels::ensure(QString role)
{
    if (auto ready = m_ready.constFind(role); ready != m_ready.cend())
        co_return QString(*ready);
    std::shared_ptr<Outcome<Result>> outcome = m_pending.value(role);
    if (!outcome) {
        outcome = std::make_shared<Outcome<Result>>();
        m_pending.insert(role, outcome);
        // Not tied to this caller: the installation goes on when it stops
        // waiting.
        runInstallation(role, outcome);
    }
    co_return co_await outcome->wait();
}

QCoro::Task<void> LocalSpeechModels::runInstallation(QString role, std::shared_ptr<Outcome<Result>> outcome)
{
    const QPointer<LocalSpeechModels> self(this);
    Result result = std::unexpected(LocalSpeechError::unavailable(configurationMissing));
    const auto models = manifest(m_locations.manifest);
    if (!models) {
        result = std::unexpected(models.error());
    } else {
        const auto model = std::find_if(models->cbegin(), models->cend(),
                                        [&role](const LocalSpeechModel &candidate) { return candidate.role == role; });
        if (model != models->cend())
            result = co_await install(*model);
    }
    if (self) {
        m_pending.remove(role);
        if (result) {
            m_ready.insert(role, *result);
        } else {
            TESSALINE_LOG_ERROR(lcSpeechModels, "the %1 models are not installed: %2", role, result.error().message);
            setStatus(pausedStatus);
        }
    }
    outcome->settle(std::move(result));
}

QCoro::Task<std::expected<QString, LocalSpeechError>> LocalSpeechModels::install(LocalSpeechModel model)
{
    const QPointer<LocalSpeechModels> self(this);
    // No revision or role may lead outside the models' folder.
    if (!LocalSpeechModel::safePathPiece(model.role) || !LocalSpeechModel::safePathPiece(model.revision))
        co_return std::unexpected(LocalSpeechError::unavailable(invalidPath));
    const QString directory = directoryOf(model);
    const QString marker = directory + QStringLiteral("/.verified");
    // What an interrupted save of the marker left beside it.
    (void)removeWriteLeftovers(directory, [](const QString &name) { return name == QLatin1String(".verified"); });

    // The quick path: a complete set keeps its sizes; nothing is hashed.
    if (const auto marked = intactSizes(model)) {
        for (const LocalSpeechModel::File &file : std::as_const(model.files)) {
            if (!file.bytes)
                m_tracker.resize(model.role, file.path, marked->value(file.path));
            m_tracker.complete(model.role, file.path);
        }
        Q_EMIT progressChanged();
        co_return directory;
    }

    if (auto failed = makeFolder(directory))
        co_return std::unexpected(*failed);
    const QString packageFolder = m_locations.packageFolder ? m_locations.packageFolder(model.role) : QString();
    const QUrl hub = hubBaseURL();
    QString resolvedCommit;
    LocalSpeechModel::Marker verifiedMarker;
    const int count = int(model.files.size());
    for (int index = 0; index < count; ++index) {
        const LocalSpeechModel::File file = model.files.at(index);
        if (!LocalSpeechModel::safeRelativePath(file.path) || !LocalSpeechModel::safeRelativePath(file.remotePath))
            co_return std::unexpected(LocalSpeechError::unavailable(invalidPath));
        setStatus(downloadingStatus(model.role, index + 1, count));
        const QString destination = directory + QLatin1Char('/') + file.path;
        // A file without a listed size is only known good as the hub reports
        // it: it is fetched again.
        const bool installed = file.bytes && co_await verifiedOffThread(destination, *file.bytes, file.sha256);
        if (!self)
            co_return std::unexpected(abandoned());
        if (installed) {
            m_tracker.complete(model.role, file.path);
            Q_EMIT progressChanged();
            continue;
        }
        if (auto failed = makeFolder(QFileInfo(destination).absolutePath()))
            co_return std::unexpected(*failed);

        if (!packageFolder.isEmpty() && file.bytes) {
            const QString cached = packageFolder + QLatin1Char('/') + file.path;
            const bool packaged = co_await verifiedOffThread(cached, *file.bytes, file.sha256);
            if (!self)
                co_return std::unexpected(abandoned());
            if (packaged) {
                QFuture<std::optional<QString>> copying = QtConcurrent::run(placeFile, cached, destination, false);
                const auto failed = co_await copying;
                if (!self)
                    co_return std::unexpected(abandoned());
                if (failed)
                    co_return std::unexpected(fileSystemError(*failed));
                m_tracker.complete(model.role, file.path);
                Q_EMIT progressChanged();
                continue;
            }
        }

        if (hub.isEmpty())
            co_return std::unexpected(LocalSpeechError::unavailable(configurationMissing));
        const QUrl address(hub.toString() + model.repository + QStringLiteral("/resolve/") + model.revision
                               + QLatin1Char('/') + file.remotePath,
                           QUrl::TolerantMode);
        if (!address.isValid() || !isSecureOrLoopback(address))
            co_return std::unexpected(LocalSpeechError::unavailable(invalidPath));
        const auto report = co_await download(model.role, file, address, destination);
        if (!self)
            co_return std::unexpected(abandoned());
        if (!report)
            co_return std::unexpected(report.error());
        // Every file of a role comes from the one commit the hub resolved the
        // revision to; a file of another commit (the repository moved on
        // meanwhile) is not part of this set.
        if (!report->commit.isEmpty()) {
            if (resolvedCommit.isEmpty()) {
                resolvedCommit = report->commit;
            } else if (report->commit != resolvedCommit) {
                co_return std::unexpected(LocalSpeechError::unavailable(notVerified));
            }
        }
        if (!file.bytes && report->size)
            verifiedMarker.sizes.insert(file.path, *report->size);
    }

    // The marker holds the commit the hub resolved the revision to, or the
    // revision when nothing was downloaded, and the sizes the hub gave.
    verifiedMarker.commit = resolvedCommit.isEmpty() ? model.revision : resolvedCommit;
    if (!writeFileAtomically(marker, verifiedMarker.encoded()))
        co_return std::unexpected(fileSystemError(QStringLiteral("The file “.verified” couldn’t be saved.")));
    setStatus(loadingStatus);
    co_return directory;
}

QCoro::Task<std::expected<LocalSpeechModels::HubReport, LocalSpeechError>>
LocalSpeechModels::download(QString role, LocalSpeechModel::File file, QUrl address, QString destination)
{
    const QPointer<LocalSpeechModels> self(this);
    const QUuid transfer = m_tracker.begin(role, file.path);
    Q_EMIT progressChanged();
    auto failWith = [this, &role, &file, &transfer](LocalSpeechError error) {
        m_tracker.fail(role, file.path, transfer);
        Q_EMIT progressChanged();
        return std::unexpected(std::move(error));
    };
    auto transportFailure = [](const TransportError &error) {
        return LocalSpeechError{LocalSpeechError::Kind::transport, error.description};
    };

    // The download waits, owner-only from its first byte, until verified.
    const QString parked = m_locations.temporary + QLatin1Char('/') + newParkedName();
    const std::optional<int> descriptor = createPrivateFile(parked);
    if (!descriptor)
        co_return failWith(fileSystemError(QStringLiteral("The download couldn’t be saved.")));
    const auto removeParked = qScopeGuard([parked] { QFile::remove(parked); });
    QFile out;
    out.open(*descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);

    HubReport report;
    std::unique_ptr<HttpStream> stream;
    for (int redirects = 0;; ++redirects) {
        HttpRequest request;
        request.url = address;
        request.timeout = downloadInactivity;
        // Redirects are followed here, so that the hub's own headers (the
        // resolved commit, the file's size and digest) are seen.
        request.followRedirects = false;
        stream = m_http.open(request);
        const auto head = co_await stream->head();
        if (!self)
            co_return std::unexpected(abandoned());
        if (!head)
            co_return failWith(transportFailure(head.error()));
        if (report.commit.isEmpty())
            report.commit = QString::fromLatin1(head->header("X-Repo-Commit")).trimmed();
        if (!report.size) {
            bool isNumber = false;
            const qint64 linked = head->header("X-Linked-Size").toLongLong(&isNumber);
            if (isNumber)
                report.size = linked;
        }
        if (!report.sha256)
            report.sha256 = sha256OfTag(head->header("X-Linked-Etag"));
        if (isRedirect(head->status)) {
            const QUrl target = address.resolved(QUrl(QString::fromUtf8(head->header("Location"))));
            const bool downgrade = address.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https");
            if (redirects >= maximumRedirects || !isSecureOrLoopback(target) || downgrade)
                co_return failWith(LocalSpeechError::unavailable(notVerified));
            address = target;
            continue;
        }
        if (head->status != 200)
            co_return failWith(LocalSpeechError::unavailable(notVerified));
        if (!report.size) {
            bool isNumber = false;
            const qint64 length = head->header("Content-Length").toLongLong(&isNumber);
            if (isNumber)
                report.size = length;
        }
        break;
    }
    // A file the manifest gives no size for has the one the hub reports, or
    // it can't be verified.
    if (report.size && *report.size < 0)
        report.size.reset();
    if (!file.bytes && !report.size)
        co_return failWith(LocalSpeechError::unavailable(notVerified));
    const qint64 expected = file.bytes.value_or(report.size.value_or(0));
    if (!file.bytes) {
        m_tracker.resize(role, file.path, expected);
        Q_EMIT progressChanged();
    }

    qint64 received = 0;
    std::optional<Duration> lastReport;
    for (;;) {
        const auto block = co_await stream->next();
        if (!self)
            co_return std::unexpected(abandoned());
        if (!block)
            co_return failWith(transportFailure(block.error()));
        if (block->isEmpty())
            break;
        received += block->size();
        // More than the file's size can't be the file: stop filling the disk.
        if (received > expected) {
            stream->cancel();
            co_return failWith(LocalSpeechError::unavailable(notVerified));
        }
        if (out.write(*block) != block->size())
            co_return failWith(fileSystemError(QStringLiteral("The download couldn’t be saved.")));
        const Duration now = m_http.clock().monotonicNow();
        if (!lastReport || now - *lastReport >= progressInterval || received == expected) {
            lastReport = now;
            m_tracker.update(role, file.path, transfer, received);
            Q_EMIT progressChanged();
        }
    }
    stream.reset();
    if (!out.flush())
        co_return failWith(fileSystemError(QStringLiteral("The download couldn’t be saved.")));
    out.close();

    // The manifest's digest where it has one, else the one the hub reports
    // for the file at the resolved commit, and the hub's size besides.
    bool verified = file.sha256 || !report.size || *report.size == expected;
    if (verified)
        verified = co_await verifiedOffThread(parked, expected, file.sha256 ? file.sha256 : report.sha256);
    if (!self)
        co_return std::unexpected(abandoned());
    if (!verified)
        co_return failWith(LocalSpeechError::unavailable(notVerified));
    QFuture<std::optional<QString>> moving = QtConcurrent::run(placeFile, parked, destination, true);
    const auto placed = co_await moving;
    if (!self)
        co_return std::unexpected(abandoned());
    if (placed)
        co_return failWith(fileSystemError(*placed));
    m_tracker.complete(role, file.path);
    Q_EMIT progressChanged();
    co_return report;
}

} // namespace Tessaline
