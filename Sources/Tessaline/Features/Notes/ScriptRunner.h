#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <expected>

namespace Tessaline {

// Why a notes operation failed, with the sentence the user or the model is
// shown unchanged.
struct AppleNotesFailure
{
    enum class Kind {
        // Tessaline may not use the notes.
        notAllowed,
        // The notes cannot be opened or reached.
        notesMissing,
        // The run went past its time limit or was killed.
        timedOut,
        // The note or folder named does not exist.
        notFound,
        // Everything else, a locked note and a program that does not start
        // among them.
        other,
    };

    Kind kind = Kind::other;
    QString message;

    friend bool operator==(const AppleNotesFailure &, const AppleNotesFailure &) = default;
};

// Runs one short-lived child program with arguments and gives its output:
// the way the notes service reaches the notes (through `tessaline-notes`).
//
// The child gets three pipes, drained while it runs; `input` is written to
// its standard input, which is then closed. The time limit counts whole
// seconds only (2.9 s is 2 s), on the clock: a child still running then is
// asked to end (SIGTERM) and killed (SIGKILL) when it is still there
// `killDelay` later. A child that dies by any signal has timed out. Its
// output is read as UTF-8 (invalid bytes become U+FFFD) without one
// trailing line feed; a non-zero exit status maps its standard error
// through `failure()`, while what a child that succeeded wrote there is
// logged, a line each. Output past `outputLimit` ends the child at once
// and fails the run (nothing of it is read); standard error is kept up to
// `errorOutputLimit`. The call ends exactly once, after the child has
// ended (or failed to start). Main thread.
namespace ScriptRunner {

struct Invocation
{
    QString program;
    QStringList arguments;
    QByteArray input;
    Duration limit{};
    // The child's whole environment (empty: none at all).
    QProcessEnvironment environment;
};

inline constexpr Duration killDelay = std::chrono::seconds(2);
// Far above the longest answer of the notes program: a search's names, or
// one note of its largest size read whole (as UTF-8 each byte may become
// three).
inline constexpr qint64 outputLimit = qint64(64) << 20;
inline constexpr qint64 errorOutputLimit = qint64(64) << 10;

// The variables `names` of this process's environment that are set, and
// nothing else: a child's whole environment.
[[nodiscard]] QProcessEnvironment environmentOf(const QStringList &names);

[[nodiscard]] QCoro::Task<std::expected<QString, AppleNotesFailure>> run(Clock &clock, Invocation invocation);

// The failure a failed run's standard error and exit status stand for.
[[nodiscard]] AppleNotesFailure failure(const QString &standardError, int status);

} // namespace ScriptRunner

} // namespace Tessaline
