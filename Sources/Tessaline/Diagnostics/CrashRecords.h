#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Tessaline {

// The launch-time half of the crash writer: turns the raw records that
// crashed processes left in the crash folder into crash files, named
// "<process>-<date>.ips" (dated in the local zone, modified at the crash's
// time), and removes each record once its file is written. A record that
// does not read is renamed aside ("….unreadable"), never retried. Only
// regular files of the folder (or at the end of a link that stays in it)
// within maximumRecordSize are read; anything else with a record's name is
// logged and left as it is. The process's name in a file's name is reduced
// to letters, digits, "_" and "-" (fileNamePart), so no record names a file
// outside the folder. Converting first removes what interrupted writes of
// crash files left, once a minute old ("….ips.tessaline-save-<16
// hexadecimal digits>").
namespace CrashRecords {

// Far above the record of a crash with its whole backtrace.
inline constexpr qint64 maximumRecordSize = qint64(4) << 20;
inline constexpr qsizetype maximumNamePart = 64;

struct Converted
{
    // The crash file's bytes: the header line, a line feed, the body.
    QByteArray file;
    // When the crash happened.
    QDateTime crashedAt;
    // "Tessaline" for "Tessaline-….ips".
    QString processName;
};

// One raw record as a crash file; nothing when it lacks what a crash file
// needs (its incident, bundle, signal or time).
[[nodiscard]] std::optional<Converted> convert(const QByteArray &record, const QTimeZone &zone);

// Text from outside as a part of a file name: at most maximumNamePart
// letters, digits, "_" and "-", every other character an "_"; "Tessaline"
// for nothing.
[[nodiscard]] QString fileNamePart(const QString &text);

// Converts every record in the folder; answers how many crash files it wrote.
int convertPending(const QString &folder, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The name of a signal ("SIGSEGV"), its description with its number as
// the termination names it ("Segmentation fault: 11"), and the kind of
// fault its code gives ("SEGV_MAPERR").
[[nodiscard]] QString signalName(int signal);
[[nodiscard]] QString terminationIndicator(int signal);
[[nodiscard]] QString faultKind(int signal, int code);

} // namespace CrashRecords

} // namespace Tessaline
