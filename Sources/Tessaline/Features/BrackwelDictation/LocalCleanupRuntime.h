#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Speech/LocalSpeechModels.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QString>
#include <QUuid>

#include <expected>
#include <memory>
#include <optional>

class QProcess;

namespace Tessaline {

// The application's side of the clean-up worker BrackwelCleanup: starts the
// worker when it is first needed (with the directory of the "cleanup" models
// as its one argument), waits for its ready line, writes each text to clean
// as a request line, hands each reply to the caller that waits for it, and
// stops the worker on any failure of its run (closing its input, SIGTERM,
// reaped; SIGKILL `killDelay` later if it is still there). After a failure
// it does nothing by itself: the next call starts a new run.
//
// Every signal of a run carries that run's launch id, so nothing an earlier
// run does (its lines, its end, its timers) touches a later one. The start
// limit (180 s from the launch to the ready line) and the request limit
// (60 s from a request's write to its reply, failing the whole run) are
// measured on the clock's continuous time.
//
// One, owned by the application delegate; main thread (the model runs in
// the child).
class LocalCleanupRuntime : public QObject
{
    Q_OBJECT
public:
    static inline const QString cleanupRole = QStringLiteral("cleanup");

    static inline const QString missingWorker = QStringLiteral("The local voice worker is missing. Reinstall Tessaline.");
    static inline const QString workerStopped = QStringLiteral("Local voice worker stopped. Try again.");
    static inline const QString setupTimedOut = QStringLiteral("Local voice model setup timed out. Try again.");
    static inline const QString tookTooLong = QStringLiteral("Local cleanup took too long. Try a shorter dictation.");
    static inline const QString couldNotFinish = QStringLiteral("Local cleanup couldn't finish.");
    static inline const QString couldNotLoad = QStringLiteral("Couldn't load local cleanup. Try again.");
    static inline const QString returnedNoText = QStringLiteral("Local cleanup returned no text.");
    static inline const QString cancelled = QStringLiteral("The request was cancelled.");

    static constexpr Duration startLimit = std::chrono::seconds(180);
    static constexpr Duration requestLimit = std::chrono::seconds(60);
    static constexpr Duration killDelay = std::chrono::seconds(5);

    struct Services
    {
        Clock &clock;
        LocalSpeechModels &models;
        // The worker program.
        QString program = workerExecutable();
    };

    // What one line of the worker's output says: a JSON object, read for
    // "ready" (the boolean true), "id" and "text" (as texts) and whether it
    // holds "error" (any value).
    struct WorkerLine
    {
        bool ready = false;
        std::optional<QString> id;
        std::optional<QString> text;
        bool error = false;

        // Nothing for a line that is not a JSON object.
        [[nodiscard]] static std::optional<WorkerLine> decode(const QString &line);
    };

    explicit LocalCleanupRuntime(Services services, QObject *parent = nullptr);
    ~LocalCleanupRuntime() override;

    // The worker program: "../libexec/tessaline/BrackwelCleanup" from the
    // application's folder, installed and in the build tree alike; the
    // environment variable TESSALINE_CLEANUP_WORKER names another one (for
    // tests). The path is given whether or not a program is there.
    [[nodiscard]] static QString workerExecutable();
    // What the worker is given of the environment: where home and the
    // temporary folder are, the locale, the path. None of the
    // application's secrets.
    [[nodiscard]] static QProcessEnvironment workerEnvironment();

    // Returns once the current run is ready, starting one when none is;
    // callers meanwhile share one start. The error that ended the start:
    // the model store's own, "The local voice worker is missing. Reinstall
    // Tessaline." (after the model directory came), the system's when the
    // program can't be run, or one of the run's sentences.
    [[nodiscard]] QCoro::Task<std::expected<void, LocalSpeechError>> prepare();

    // The cleaned text of `text`: the worker's answer after its reasoning
    // block ("</think>" and what precedes it), trimmed, never empty. Never
    // waits for a download: while the clean-up models are neither ready
    // nor installed, it fails at once with the model store's status
    // sentence. A cancelled call fails with `cancelled` before its request
    // is written or once its reply has come.
    [[nodiscard]] QCoro::Task<std::expected<QString, LocalSpeechError>> clean(QString text,
                                                                               CancellationHandle cancellation = {});

    [[nodiscard]] bool isReady() const { return m_ready; }
    // The current run's worker, for tests; 0 when none runs.
    [[nodiscard]] qint64 workerProcessId() const;

private:
    using Started = std::expected<void, LocalSpeechError>;
    using Answer = std::expected<QString, LocalSpeechError>;

    QCoro::Task<void> runStart(std::shared_ptr<Outcome<Started>> loading);
    QCoro::Task<Started> start();
    void receive(const QString &line, const QUuid &launch);
    void startTimedOut(const QUuid &launch);
    void failed(const QUuid &launch, const QString &message);
    void launchFailed(const QUuid &launch, const QString &description);
    // Stops a worker that is no longer any run's: nothing more of it is
    // read, its input is closed, it is asked to end, and it is reaped.
    void stop(QProcess *process);
    [[nodiscard]] static bool gone(const QPointer<LocalCleanupRuntime> &runtime);

    Clock &m_clock;
    LocalSpeechModels &m_models;
    QString m_program;

    // The current run: its worker (whose input is the write end of its
    // standard input), its launch id, whether it sent its ready line.
    QProcess *m_process = nullptr;
    std::optional<QUuid> m_launch;
    bool m_ready = false;
    // The start every prepare() waits for; the caller of start() waiting
    // for the ready line; the requests written and not yet answered.
    std::shared_ptr<Outcome<Started>> m_loading;
    std::shared_ptr<Outcome<Started>> m_startup;
    QHash<QString, std::shared_ptr<Outcome<Answer>>> m_requests;
    bool m_closing = false;
};

} // namespace Tessaline
