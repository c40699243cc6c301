#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/BundleInfo.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Diagnostics/AppErrorTally.h"
#include "Tessaline/Diagnostics/CrashReport.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <optional>
#include <vector>

namespace Tessaline {

class Preferences;

// Sends the backend what it needs to know of this application's failures:
// the crashes of the last 30 days not sent before and the tally of the
// errors and faults logged since the previous scan. It runs only while the
// user allows it and someone is signed in: 20 seconds after start, then 600
// seconds after the end of each flush, on the injected clock. The sent
// crashes are remembered in the preferences; the tally waits in memory until
// a delivery succeeds. Main thread; the scan runs on a worker thread.
class DiagnosticsReporter : public QObject
{
    Q_OBJECT
public:
    // The user's consent; registered default true.
    static inline const QString shareKey = QStringLiteral("Tessaline.diagnostics.share");
    // The incident identifiers already delivered, oldest first.
    static inline const QString uploadedCrashesKey = QStringLiteral("Tessaline.diagnostics.uploadedCrashes");
    // What crash files are matched against when the application has no identifier.
    static inline const QString fallbackBundleID = QStringLiteral("com.marrowfinches.tessaline");
    // The name every crash file of the application begins with.
    static inline const QString processName = QStringLiteral("Tessaline");

    static constexpr Duration firstFlushDelay = std::chrono::seconds(20);
    static constexpr Duration flushPeriod = std::chrono::seconds(600);
    static constexpr qsizetype rememberedCrashes = 200;
    static constexpr qsizetype crashesPerUpload = 20;
    // A crash file older than this is not read.
    static constexpr std::chrono::seconds crashMaximumAge = std::chrono::seconds(2'592'000);
    // Nor one larger than this: far above a crash file of 40 frames a thread.
    static constexpr qint64 maximumCrashFileSize = qint64(4) << 20;

    struct Services
    {
        Clock &clock;
        HttpSession &http;
        AppConfig config;
        // The running application's identifier; nothing for a build without one.
        std::optional<QString> bundleIdentifier;
        // Where crash files are read; nothing: CrashWriter::defaultFolder().
        std::optional<QString> crashFolder;
        // The versions the upload names.
        BundleInfo bundle = BundleInfo::declared();
        QString osVersion;
    };

    DiagnosticsReporter(Preferences &defaults, Services services, QObject *parent = nullptr);
    ~DiagnosticsReporter() override;

    // Uses `auth` from now on (every call replaces it) and starts the flush
    // loop the first time.
    void start(AuthStore &auth);
    // Whether start() was called: the flush loop runs from then on.
    [[nodiscard]] bool isRunning() const { return m_running; }
    // The account store the flushes use; none before start().
    [[nodiscard]] AuthStore *auth() const { return m_auth.data(); }

    // One collection and, when there is something to send, one delivery.
    // Does nothing without consent or a signed-in session, or while another
    // flush runs. Called by the loop.
    QCoro::Task<void> flush();

    [[nodiscard]] Preferences &defaults() const { return m_defaults; }
    [[nodiscard]] const AppErrorTally &pendingErrors() const { return m_pendingErrors; }
    [[nodiscard]] bool isFlushing() const { return m_flushing; }

    // The settings page's "crashReports" switch: stores the consent, and
    // turning it off forgets the errors collected so far.
    void setSharingAllowed(bool allowed);

    // The crash files of the application in the folder (the crash folder
    // when none is given), at most 30 days old, not in `skipping`, newest
    // first, at most 20. Only regular files of the folder (or at the end of
    // a link that stays in it) within maximumCrashFileSize are read;
    // anything else with a crash file's name is logged once and left as it
    // is. Reads the disk: call it off the main thread.
    [[nodiscard]] static std::vector<CrashReport> pendingCrashes(const QString &bundleID, const QSet<QString> &skipping,
                                                                 const std::optional<QString> &directory,
                                                                 const QDateTime &now,
                                                                 qint64 maximumSize = maximumCrashFileSize);
    // The errors and faults this process logged from `since` on, by their
    // templates; the diagnostics' own are left out.
    [[nodiscard]] static AppErrorTally loggedErrors(const QDateTime &since);

    // The upload's body: the five keys.
    [[nodiscard]] QJsonObject uploadBody(const std::vector<CrashReport> &crashes, const AppErrorTally &errors) const;

private:
    struct Collected
    {
        std::vector<CrashReport> crashes;
        AppErrorTally errors;
    };

    static QCoro::Task<void> runLoop(QPointer<DiagnosticsReporter> self, Clock *clock);
    static Collected collect(QString bundleID, QSet<QString> skipping, std::optional<QString> directory, QDateTime now,
                             QDateTime since);
    QCoro::Task<std::expected<void, AuthStore::Failure>> send(std::vector<CrashReport> crashes, AppErrorTally errors,
                                                             QPointer<AuthStore> auth);
    void remember(const QStringList &incidents);
    [[nodiscard]] QSet<QString> uploadedCrashes() const;

    Preferences &m_defaults;
    Services m_services;
    QPointer<AuthStore> m_auth;
    bool m_running = false;
    bool m_flushing = false;
    AppErrorTally m_pendingErrors;
    QDateTime m_scannedUntil;
};

} // namespace Tessaline
