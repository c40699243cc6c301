#pragma once

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTimeZone>

namespace Tessaline {

// The stored meetings ranked against a query, and the texts the meeting
// tools hand the assistant. Pure; any thread.
namespace MeetingNotesSearch {

struct Match
{
    MeetingNote note;
    // 0 when the query had no terms, at least 1 otherwise.
    int score = 0;
    // Why the note matched: written items ("Note: …") first, then
    // transcript passages, in the order found.
    QStringList snippets;
    friend bool operator==(const Match &, const Match &) = default;
};

// How much of a transcript "read_meeting_notes" shows.
inline constexpr qsizetype readLimit = 60000;

// The query lower-cased and split at everything but letters and numbers;
// pieces of at least two characters that are no stop word, duplicates kept.
[[nodiscard]] QStringList terms(const QString &query);
// Best first; without terms the newest notes with score 0.
[[nodiscard]] QList<Match> search(const QList<MeetingNote> &notes, const QString &query, qsizetype limit,
                                  qsizetype snippetsPerNote);

// One note's line: "id <UUID> · "title" · today 9:30 AM · 45 min · Zoom".
// Days and times in the locale's calendar and the zone.
[[nodiscard]] QString header(const MeetingNote &note, const QDateTime &now, const QLocale &locale = QLocale(),
                             const QTimeZone &timeZone = QTimeZone::systemTimeZone());
// The search tool's text.
[[nodiscard]] QString describe(const QList<Match> &matches, const QString &query, const QDateTime &now,
                               const QLocale &locale = QLocale(),
                               const QTimeZone &timeZone = QTimeZone::systemTimeZone());
// The read tool's text: header, notes or error, and the transcript, its
// middle left out past `limit` characters.
[[nodiscard]] QString fullText(const MeetingNote &note, qsizetype limit, const QDateTime &now,
                               const QLocale &locale = QLocale(),
                               const QTimeZone &timeZone = QTimeZone::systemTimeZone());

} // namespace MeetingNotesSearch

} // namespace Tessaline
