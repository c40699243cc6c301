#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class HttpSession;
class Preferences;

// Why a role's models (or what runs on them) are not there. `unavailable`
// carries a sentence for the user; the other kinds carry the description of
// the failure below (the manifest, the file system, the network, a helper
// process that could not be run or written to, a caller that gave up), also
// shown unchanged.
struct LocalSpeechError
{
    enum class Kind { unavailable, manifest, fileSystem, transport, process, cancelled };
    Kind kind = Kind::unavailable;
    QString message;

    [[nodiscard]] static LocalSpeechError unavailable(QString sentence)
    {
        return {Kind::unavailable, std::move(sentence)};
    }
    friend bool operator==(const LocalSpeechError &, const LocalSpeechError &) = default;
};

// One role's model as the manifest lists it: where it lives on the model hub
// and every file with, when published, its size and its SHA-256.
struct LocalSpeechModel
{
    struct File
    {
        // Inside the role's local directory, and inside the hub's revision.
        QString path;
        QString remotePath;
        // None: the size the hub reports for the file stands for it (and the
        // marker records it).
        std::optional<qint64> bytes;
        // 64 lower-case hexadecimal digits; none: the hub's own digest
        // stands for it.
        std::optional<QString> sha256;
    };

    // The ".verified" marker of an installed role: the commit the hub
    // resolved the revision to (or the revision), and the sizes of the files
    // the manifest gives none for. A model whose files all have sizes keeps
    // the plain commit; otherwise the marker is a JSON object {"commit": …,
    // "sizes": {path: bytes}}.
    struct Marker
    {
        QString commit;
        QHash<QString, qint64> sizes;

        [[nodiscard]] QByteArray encoded() const;
        // Any bytes: a marker that is not such an object is a commit without
        // sizes; sizes that are not whole non-negative numbers are left out.
        [[nodiscard]] static Marker decode(const QByteArray &bytes);
    };

    QString role;
    QString repository;
    QString revision;
    QList<File> files;

    // A relative path that stays inside its folder: not empty, not from the
    // root, no backslash, no "." or ".." piece (empty pieces are dropped).
    [[nodiscard]] static bool safeRelativePath(const QString &path);
    // One piece of a path: not empty, no slash or backslash, not "." or "..".
    [[nodiscard]] static bool safePathPiece(const QString &piece);
    // The manifest: a JSON array of models. Every key is required ("bytes"
    // and "sha256" may be absent or null); a missing key or a wrong type
    // fails the whole manifest.
    [[nodiscard]] static std::expected<QList<LocalSpeechModel>, LocalSpeechError> decodeManifest(const QByteArray &json);
};

struct LocalSpeechDownloadProgress
{
    qint64 downloadedBytes = 0;
    qint64 totalBytes = 0;

    // Whole percent, 0 to 100, rounded down.
    [[nodiscard]] int percentage() const;
    friend bool operator==(const LocalSpeechDownloadProgress &, const LocalSpeechDownloadProgress &) = default;
};

// The bytes received of every file of every role in the manifest. Each file
// is keyed "<role>/<path>"; a transfer's reports count only while it is the
// file's current transfer, and received bytes only rise within a transfer,
// never past the file's size, so late or out-of-order reports are harmless.
class LocalSpeechDownloadTracker
{
public:
    LocalSpeechDownloadTracker() = default;
    explicit LocalSpeechDownloadTracker(const QList<LocalSpeechModel> &models);

    QUuid begin(const QString &role, const QString &path);
    void update(const QString &role, const QString &path, const QUuid &transfer, qint64 bytes);
    void complete(const QString &role, const QString &path);
    void fail(const QString &role, const QString &path, const QUuid &transfer);
    // The size of a file the manifest gives none for, once the hub or the
    // marker tells it.
    void resize(const QString &role, const QString &path, qint64 bytes);
    // Received of the sizes of every role, also roles not asked for yet.
    [[nodiscard]] LocalSpeechDownloadProgress progress() const;

private:
    QHash<QString, qint64> m_sizes;
    QHash<QString, qint64> m_received;
    QHash<QString, QUuid> m_transfers;
};

// The on-device speech models by role ("listener", "dictation", "cleanup"):
// makes sure a role's files are on disk and intact, installing them once per
// run, and returns the role's directory. Files come from the speech
// package's own folder when it holds verified copies, else from the model
// hub; every file is verified (size and SHA-256) before it is used. The
// directory is "<root>/<role>-<revision>" with a ".verified" marker once
// complete. Main thread; hashing and copying run on worker threads.
class LocalSpeechModels : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
public:
    static inline const QString modelHubBaseURLKey = QStringLiteral("Tessaline.modelHubBaseURL");
    static inline const QString modelHubBaseURLVariable = QStringLiteral("TESSALINE_MODEL_HUB_BASE_URL");

    static inline const QString preparingStatus = QStringLiteral("Preparing local voice models…");
    static inline const QString loadingStatus = QStringLiteral("Loading local voice models…");
    static inline const QString pausedStatus =
        QStringLiteral("Voice model download paused. Check your connection and try again.");
    [[nodiscard]] static QString downloadingStatus(const QString &role, int index, int count);

    static inline const QString configurationMissing = QStringLiteral("Voice model configuration is missing.");
    static inline const QString invalidPath = QStringLiteral("Invalid voice model path.");
    static inline const QString notVerified = QStringLiteral("Voice model download could not be verified. Try again.");

    // Where the store reads and writes.
    struct Locations
    {
        // The manifest file.
        QString manifest;
        // The installed models ("Tessaline/LocalModels" in the data folder).
        QString root;
        // Where downloads wait until verified.
        QString temporary;
        // The speech package's own folder of a role's files; empty: none.
        std::function<QString(const QString &role)> packageFolder;
        // The hub when neither the environment nor the preference names
        // one (the build's setting); empty: none.
        QUrl hub;
    };
    [[nodiscard]] static Locations defaultLocations();

    // The hub: the environment's "TESSALINE_MODEL_HUB_BASE_URL", else the
    // preference "Tessaline.modelHubBaseURL", else the locations' hub; the
    // first usable one (https, or http to loopback). None when none is.
    LocalSpeechModels(HttpSession &http, const Preferences &defaults, Locations locations,
                      AppConfig::Environment environment = AppConfig::processEnvironment(), QObject *parent = nullptr);
    ~LocalSpeechModels() override;

    // The role's directory, installing its files first when needed. Callers
    // asking for one role at once share one installation, which goes on
    // when a caller stops waiting. Once a role is ready its directory is
    // answered at once for the rest of the run.
    [[nodiscard]] QCoro::Task<std::expected<QString, LocalSpeechError>> ensure(QString role);

    // Whether the role's files are in place without installing anything:
    // ready in this run, or a marker and every size as listed (nothing is
    // hashed). Cheap enough to ask before every use.
    [[nodiscard]] bool isInstalled(const QString &role) const;
    // Whether ensure() can give the role at all: the manifest lists it, and
    // it is installed, or there is a hub or a package folder to take it from.
    [[nodiscard]] bool canProvide(const QString &role) const;

    // Reads and decodes the manifest afresh.
    [[nodiscard]] static std::expected<QList<LocalSpeechModel>, LocalSpeechError> manifest(const QString &path);

    [[nodiscard]] const QString &status() const { return m_status; }
    [[nodiscard]] LocalSpeechDownloadProgress progress() const { return m_tracker.progress(); }
    [[nodiscard]] QUrl hubBaseURL() const;
    [[nodiscard]] static QUrl builtInHubBaseURL();
    [[nodiscard]] const Locations &locations() const { return m_locations; }

Q_SIGNALS:
    void statusChanged();
    void progressChanged();

private:
    using Result = std::expected<QString, LocalSpeechError>;
    // What the hub said about one file on its way.
    struct HubReport
    {
        QString commit;
        std::optional<qint64> size;
        std::optional<QString> sha256;
    };

    QCoro::Task<void> runInstallation(QString role, std::shared_ptr<Outcome<Result>> outcome);
    QCoro::Task<Result> install(LocalSpeechModel model);
    QCoro::Task<std::expected<HubReport, LocalSpeechError>> download(QString role, LocalSpeechModel::File file,
                                                                     QUrl address, QString destination);
    [[nodiscard]] QString directoryOf(const LocalSpeechModel &model) const;
    // The quick check: the marker, and every file at its listed (or marked)
    // size; the sizes it found for files the manifest gives none for.
    [[nodiscard]] std::optional<QHash<QString, qint64>> intactSizes(const LocalSpeechModel &model) const;
    void setStatus(const QString &status);

    HttpSession &m_http;
    const Preferences &m_defaults;
    Locations m_locations;
    AppConfig::Environment m_environment;
    QHash<QString, std::shared_ptr<Outcome<Result>>> m_pending;
    QHash<QString, QString> m_ready;
    LocalSpeechDownloadTracker m_tracker;
    QString m_status = preparingStatus;
};

} // namespace Tessaline
