#include "Tessaline/Diagnostics/DiagnosticsReporter.h"

#include "FileAccess/BoundedFile.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Diagnostics/CrashWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcDiagnostics, "Diagnostics")

namespace Tessaline {

namespace {

// The name of a failure's type, which is all a failed delivery logs of it.
QString typeName(const AuthStore::Failure &failure)
{
    return std::holds_alternative<AuthStore::AuthError>(failure) ? QStringLiteral("AuthError")
                                                                  : QStringLiteral("TransportError");
}

} // namespace

DiagnosticsReporter::DiagnosticsReporter(Preferences &defaults, Services services, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_services(std::move(services)),
      m_scannedUntil(m_services.clock.wallNow())
{
    m_defaults.registerDefaults({{shareKey, true}});
}

DiagnosticsReporter::~DiagnosticsReporter() = default;

void DiagnosticsReporter::start(AuthStore &auth)
{
    m_auth = &auth;
    if (m_running)
        return;
    m_running = true;
    runLoop(QPointer<DiagnosticsReporter>(this), &m_services.clock);
}

QCoro::Task<void> DiagnosticsReporter::runLoop(QPointer<DiagnosticsReporter> self, Clock *clock)
{
    // The waits end with the reporter, so the loop ends with it instead of
    // waiting on the clock for good.
    co_await clock->sleep(firstFlushDelay, self.data());
    // The period counts from the end of each flush.
    while (self) {
        co_await self->flush();
        if (!self)
            co_return;
        co_await clock->sleep(flushPeriod, self.data());
    }
}

QCoro::Task<void> DiagnosticsReporter::flush()
{
    if (!m_defaults.boolValue(shareKey) || m_flushing || !m_auth || !m_auth->state().isSignedIn())
        co_return;
    const QPointer<DiagnosticsReporter> self(this);
    m_flushing = true;
    const QDateTime since = m_scannedUntil;
    const QDateTime now = m_services.clock.wallNow();
    const QString bundleID = m_services.bundleIdentifier.value_or(fallbackBundleID);

    const Collected collected =
        co_await QtConcurrent::run(&DiagnosticsReporter::collect, bundleID, uploadedCrashes(), m_services.crashFolder, now, since);
    if (!self)
        co_return;
    // The next scan reads the log from the moment this one started, so
    // nothing logged while it ran is missed.
    m_scannedUntil = now;
    m_pendingErrors.merge(collected.errors);
    if (collected.crashes.empty() && m_pendingErrors.isEmpty()) {
        m_flushing = false;
        co_return;
    }
    // Sharing withdrawn while the scan ran: nothing goes out, and what was
    // collected before the change is dropped as the switch drops it.
    if (!m_defaults.boolValue(shareKey)) {
        m_pendingErrors = {};
        m_flushing = false;
        co_return;
    }

    const AppErrorTally sending = m_pendingErrors;
    const auto sent = co_await send(collected.crashes, sending, m_auth);
    if (!self)
        co_return;
    if (sent) {
        m_pendingErrors = {};
        QStringList incidents;
        for (const CrashReport &crash : collected.crashes)
            incidents.append(crash.incidentID);
        remember(incidents);
        qCInfo(lcDiagnostics, "sent %lld crash reports and %lld error kinds", qlonglong(collected.crashes.size()),
               qlonglong(sending.counts.size()));
    } else {
        qCInfo(lcDiagnostics, "diagnostics not sent: %s", qUtf8Printable(typeName(sent.error())));
    }
    m_flushing = false;
}

DiagnosticsReporter::Collected DiagnosticsReporter::collect(QString bundleID, QSet<QString> skipping,
                                                            std::optional<QString> directory, QDateTime now,
                                                            QDateTime since)
{
    return {pendingCrashes(bundleID, skipping, directory, now), loggedErrors(since)};
}

QJsonObject DiagnosticsReporter::uploadBody(const std::vector<CrashReport> &crashes, const AppErrorTally &errors) const
{
    QJsonArray crashList;
    for (const CrashReport &crash : crashes) {
        if (crashList.size() >= crashesPerUpload)
            break;
        crashList.append(crash.payload());
    }
    return {
        {QStringLiteral("app_version"), Characters::prefix(m_services.bundle.shortVersion, 32)},
        {QStringLiteral("build"), Characters::prefix(m_services.bundle.build, 16)},
        {QStringLiteral("os_version"), m_services.osVersion},
        {QStringLiteral("crashes"), crashList},
        {QStringLiteral("errors"), errors.payload()},
    };
}

QCoro::Task<std::expected<void, AuthStore::Failure>>
DiagnosticsReporter::send(std::vector<CrashReport> crashes, AppErrorTally errors, QPointer<AuthStore> auth)
{
    const QPointer<DiagnosticsReporter> self(this);
    const QByteArray body = QJsonDocument(uploadBody(crashes, errors)).toJson(QJsonDocument::Compact);
    const QUrl base = m_services.config.backendBaseURL();
    HttpSession *http = &m_services.http;
    if (!auth)
        co_return std::unexpected(AuthStore::Failure(AuthStore::AuthError::notSignedIn()));
    const auto token = co_await auth->accessToken();
    if (!token)
        co_return std::unexpected(token.error());
    if (!self)
        co_return std::unexpected(AuthStore::Failure(
            TransportError{TransportError::cancelled, QStringLiteral("The request was abandoned.")}));
    const auto response =
        co_await http->send(BackendEndpoints::request(base, BackendEndpoints::diagnosticsUpload, body, *token));
    if (!response)
        co_return std::unexpected(AuthStore::Failure(response.error()));
    if (!response->isSuccess())
        co_return std::unexpected(AuthStore::Failure(
            TransportError{TransportError::badServerResponse, QStringLiteral("The server answered with an error.")}));
    co_return {};
}

void DiagnosticsReporter::remember(const QStringList &incidents)
{
    if (incidents.isEmpty())
        return;
    QJsonArray list = m_defaults.arrayValue(uploadedCrashesKey).value_or(QJsonArray());
    for (const QString &incident : incidents)
        list.append(incident);
    while (list.size() > rememberedCrashes)
        list.removeFirst();
    m_defaults.setValue(uploadedCrashesKey, list);
}

QSet<QString> DiagnosticsReporter::uploadedCrashes() const
{
    QSet<QString> result;
    for (const QJsonValue &value : m_defaults.arrayValue(uploadedCrashesKey).value_or(QJsonArray()))
        if (value.isString())
            result.insert(value.toString());
    return result;
}

void DiagnosticsReporter::setSharingAllowed(bool allowed)
{
    m_defaults.setBool(shareKey, allowed);
    if (!allowed)
        m_pendingErrors = {};
}

std::vector<CrashReport> DiagnosticsReporter::pendingCrashes(const QString &bundleID, const QSet<QString> &skipping,
                                                             const std::optional<QString> &directory,
                                                             const QDateTime &now, qint64 maximumSize)
{
    const QString folderPath = directory.value_or(CrashWriter::defaultFolder());
    const QDir folder(folderPath);
    if (!folder.exists())
        return {};
    const auto tooOld = [&now](const QFileInfo &entry) {
        const QDateTime modified = entry.lastModified();
        return !modified.isValid() || modified.msecsTo(now) >= qint64(crashMaximumAge.count()) * 1000;
    };
    // What was said of entries that are not read, so each is said once
    // while it stays so; the scans run on any thread.
    static QMutex toldLock;
    static QHash<QString, QString> told;
    std::vector<CrashReport> reports;
    // Every entry with a crash file's name, whatever it is: a link, a
    // device, a FIFO or a folder in a file's place is said and passed over.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != QLatin1String("ips") || !entry.fileName().startsWith(processName))
            continue;
        // An old file of the folder is not even opened.
        if (entry.isFile() && !entry.isSymLink() && tooOld(entry))
            continue;
        const auto bytes = readBoundedFile(entry.filePath(), FileBounds{maximumSize, FileLinks::insideFolder, folderPath});
        if (!bytes) {
            if (bytes.error().failure == FileReadError::Failure::missing)
                continue;
            const QString why = bytes.error().message();
            const QMutexLocker lock(&toldLock);
            if (told.value(entry.filePath()) != why)
                TESSALINE_LOG_ERROR(lcDiagnostics, "a crash file is skipped and left as it is: %1", why);
            told.insert(entry.filePath(), why);
            continue;
        }
        if (tooOld(entry))
            continue;
        auto report = CrashReport::parse(*bytes, bundleID, now);
        if (!report || skipping.contains(report->incidentID))
            continue;
        reports.push_back(std::move(*report));
    }
    std::stable_sort(reports.begin(), reports.end(),
                     [](const CrashReport &left, const CrashReport &right) { return left.occurredAt > right.occurredAt; });
    if (qsizetype(reports.size()) > crashesPerUpload)
        reports.resize(size_t(crashesPerUpload));
    return reports;
}

AppErrorTally DiagnosticsReporter::loggedErrors(const QDateTime &since)
{
    AppErrorTally tally;
    for (const Logging::Entry &entry : Logging::Recorder::entries(since)) {
        if (entry.at < since || entry.category == QLatin1String("Diagnostics"))
            continue;
        tally.add(entry.category, entry.format, entry.level == Logging::Level::fault, entry.at);
    }
    return tally;
}

} // namespace Tessaline
