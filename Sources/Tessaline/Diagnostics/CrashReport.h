#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace Tessaline {

// One crash of this application as its crash file tells it: the file is one
// line of JSON (the header), a line feed, then a JSON document (the body).
// Our own crash writer produces such files (CrashRecords); this reads them.
struct CrashReport
{
    struct Frame
    {
        // The frame's "symbol", or "???" when it has none.
        QString symbol;
        // The name of the executable or library the frame belongs to; empty
        // when unknown.
        QString image;

        friend bool operator==(const Frame &, const Frame &) = default;
    };

    // At most this many frames of the crashed thread are kept.
    static constexpr qsizetype maximumFrames = 40;
    // The crash files the system's format marks as crashes of an application.
    static inline const QString crashBugType = QStringLiteral("309");
    // "yyyy-MM-dd HH:mm:ss.SS Z" in the "en_US_POSIX" locale: 2024-05-01 10:20:30.12 +0200.
    static inline const QString timestampPattern = QStringLiteral("yyyy-MM-dd HH:mm:ss.SS Z");

    QString incidentID;
    QDateTime occurredAt;
    QString exception;
    QString signal;
    QString termination;
    QString queue;
    QList<Frame> frames;
    QString appVersion;
    QString build;
    QString osVersion;

    friend bool operator==(const CrashReport &, const CrashReport &) = default;

    // The report in one crash file, when it is a crash of the application
    // with `bundleID`; nothing for any malformed or foreign file. `now` is
    // the crash's time when the file gives none that reads.
    [[nodiscard]] static std::optional<CrashReport> parse(const QByteArray &bytes, const QString &bundleID,
                                                          const QDateTime &now = QDateTime::currentDateTimeUtc());
    // A header timestamp; nothing when absent or unreadable.
    [[nodiscard]] static std::optional<QDateTime> timestamp(const std::optional<QString> &text);
    // A moment written as a header timestamp in the given zone.
    [[nodiscard]] static QString formatTimestamp(const QDateTime &moment, const QTimeZone &zone);

    // The seven keys sent for this crash.
    [[nodiscard]] QJsonObject payload() const;
};

// "2024-05-01T08:20:30Z": UTC, whole seconds.
[[nodiscard]] QString internetDateTime(const QDateTime &moment);

} // namespace Tessaline
