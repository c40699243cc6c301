#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace Tessaline {

// One recorded meeting: who said what and when, and the notes written from
// it afterwards. A plain value, copied freely between threads. Its file is
// one compact JSON object with the twelve keys of the fields, named
// "<ID>.json" after the upper-case id.
struct MeetingNote
{
    // `me` from the microphone lane, `others` from the call's audio.
    enum class Speaker { me, others };
    // `recording` and `processing` are unfinished; `ready` and `failed`
    // are final.
    enum class Status { recording, processing, ready, failed };

    struct Line
    {
        Speaker speaker = Speaker::me;
        // Seconds since `startedAt`.
        double offset = 0;
        QString text;
        friend bool operator==(const Line &, const Line &) = default;
    };

    QUuid id;
    QString title;
    // The meeting service or application, as shown to the user.
    QString app;
    QDateTime startedAt;
    std::optional<QDateTime> endedAt;
    Status status = Status::recording;
    QList<Line> lines;
    QString summary;
    QStringList decisions;
    QStringList actionItems;
    QStringList keyDates;
    // Why the notes were not written, for the user.
    std::optional<QString> error;

    friend bool operator==(const MeetingNote &, const MeetingNote &) = default;

    // The written notes as plain text: the title, the summary when there is
    // one, then "Decisions", "Action items" and "Key dates" with their
    // bulleted items when they have any, blocks apart by an empty line.
    [[nodiscard]] QString notesText() const;

    // Elapsed time: "04:07" below an hour, "1:02:09" from one; negative
    // time is 00:00.
    [[nodiscard]] static QString timestamp(double seconds);
    // "[01:15] You: Hi" per line ("Others" for the call), one per row.
    [[nodiscard]] static QString transcript(const QList<Line> &lines);

    [[nodiscard]] static QString rawValue(Speaker speaker);
    [[nodiscard]] static QString rawValue(Status status);
    [[nodiscard]] static bool isFinished(Status status) { return status == Status::ready || status == Status::failed; }

    // The file's bytes; nothing when the note cannot be stored (an offset
    // that is not finite, a missing id or start).
    [[nodiscard]] std::optional<QByteArray> encoded() const;
    // The note a file holds; nothing when a required key is missing or of
    // the wrong type, a status or speaker is unknown, the id is no UUID or
    // a date does not read. Unknown keys are ignored; "endedAt" and "error"
    // may be missing or null.
    [[nodiscard]] static std::optional<MeetingNote> decoded(const QByteArray &bytes);

    // "2025-03-04T09:30:00Z": UTC, whole seconds.
    [[nodiscard]] static QString dateText(const QDateTime &date);
    // An internet date-time with "Z" or an offset, optionally with
    // fractions of a second; a date without a zone reads as nothing.
    [[nodiscard]] static std::optional<QDateTime> readDate(const QString &text);
    // The id's file-name form: upper-case 8-4-4-4-12 digits.
    [[nodiscard]] static QString idText(const QUuid &id);
    // A plain 36-character UUID in either case; nothing for braces or
    // anything else.
    [[nodiscard]] static std::optional<QUuid> readID(const QString &text);
};

} // namespace Tessaline
