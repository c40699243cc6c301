#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/IcuText.h"

#include <QSet>

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace Tessaline::MeetingNotesSearch {

namespace {

const QSet<QString> &stopWords()
{
    static const QSet<QString> words{
        "a",        "an",       "the",       "and",       "or",       "of",        "to",     "in",
        "on",       "at",       "for",       "with",      "about",    "is",        "was",    "were",
        "be",       "it",       "that",      "this",      "what",     "who",       "when",   "did",
        "do",       "does",     "my",        "our",       "we",       "i",         "me",     "you",
        "they",     "he",       "she",       "say",       "said",     "meeting",   "meetings", "call",
        "calls",    "recorded", "notes",     "last",      "latest",   "recent",    "happened", "happen",
        "discussed", "discuss", "talked",    "talk",      "tell",     "show",      "find",   "give",
        "summary",  "summarize", "summarise", "recap",    "transcript", "how",     "where",  "which",
        "any",      "all",      "from",      "there",     "have",     "had",       "has",    "can",
        "could",    "please"};
    return words;
}

int countTerms(const QString &lowered, const QStringList &terms)
{
    int count = 0;
    for (const QString &term : terms)
        if (lowered.contains(term))
            ++count;
    return count;
}

std::optional<Match> score(const MeetingNote &note, const QStringList &terms, qsizetype snippetsPerNote)
{
    Match match{note, 0, {}};
    const QString title = note.title.toLower();
    const QString summary = note.summary.toLower();
    for (const QString &term : terms) {
        if (title.contains(term))
            match.score += 8;
        if (summary.contains(term))
            match.score += 4;
    }
    for (const QStringList *items : {&note.decisions, &note.actionItems, &note.keyDates})
        for (const QString &item : *items) {
            const int count = countTerms(item.toLower(), terms);
            if (count == 0)
                continue;
            match.score += 3 * count;
            if (match.snippets.size() < snippetsPerNote)
                match.snippets << QStringLiteral("Note: ") + item;
        }
    qsizetype lastUsed = -1;
    for (qsizetype index = 0; index < note.lines.size(); ++index) {
        const int count = countTerms(note.lines.at(index).text.toLower(), terms);
        if (count == 0)
            continue;
        match.score += count;
        if (index > lastUsed && match.snippets.size() < snippetsPerNote) {
            const qsizetype first = std::max({index - 1, lastUsed + 1, qsizetype(0)});
            const qsizetype last = std::min(index + 1, note.lines.size() - 1);
            match.snippets << MeetingNote::transcript(note.lines.mid(first, last - first + 1));
            lastUsed = last;
        }
    }
    if (match.score < 1)
        return std::nullopt;
    return match;
}

QList<MeetingNote> newestFirst(QList<MeetingNote> notes)
{
    std::ranges::stable_sort(notes, [](const MeetingNote &a, const MeetingNote &b) { return a.startedAt > b.startedAt; });
    return notes;
}

QString dayAndTime(const QDateTime &start, const QDateTime &now, const QLocale &locale, const QTimeZone &timeZone)
{
    UErrorCode tagStatus = U_ZERO_ERROR;
    icu::Locale where = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), tagStatus);
    if (U_FAILURE(tagStatus))
        where = icu::Locale::getRoot();
    const std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(toIcu(QString::fromUtf8(timeZone.id()))));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(*zone, where, status));
    if (U_FAILURE(status))
        return {};
    const auto day = [&calendar](UDate moment, int daysBack) {
        UErrorCode error = U_ZERO_ERROR;
        calendar->setTime(moment, error);
        if (daysBack)
            calendar->add(UCAL_DATE, -daysBack, error);
        return std::array<int32_t, 3>{calendar->get(UCAL_ERA, error), calendar->get(UCAL_EXTENDED_YEAR, error),
                                      calendar->get(UCAL_DAY_OF_YEAR, error)};
    };
    const UDate startMoment = UDate(start.toMSecsSinceEpoch());
    const UDate nowMoment = UDate(now.toMSecsSinceEpoch());
    const auto then = day(startMoment, 0);
    const auto today = day(nowMoment, 0);
    const auto yesterday = day(nowMoment, 1);
    QString prefix;
    QString pattern = QStringLiteral("h:mm a");
    if (then == today)
        prefix = QStringLiteral("today ");
    else if (then == yesterday)
        prefix = QStringLiteral("yesterday ");
    else if (then[0] == today[0] && then[1] == today[1])
        pattern = QStringLiteral("EEE d MMM, h:mm a");
    else
        pattern = QStringLiteral("d MMM yyyy, h:mm a");
    icu::SimpleDateFormat format(toIcu(pattern), where, status);
    if (U_FAILURE(status))
        return prefix;
    format.setTimeZone(*zone);
    icu::UnicodeString text;
    format.format(startMoment, text);
    return prefix + fromIcu(text);
}

QString duration(const MeetingNote &note, const QDateTime &now)
{
    const QDateTime end = note.endedAt.value_or(now);
    const double minutes = double(note.startedAt.msecsTo(end)) / 60000.0;
    const qint64 whole = std::max<qint64>(1, qint64(std::round(minutes)));
    if (whole < 60)
        return QString::number(whole) + QStringLiteral(" min");
    return QString::number(whole / 60) + QStringLiteral(" h ") + QString::number(whole % 60) + QStringLiteral(" min");
}

QString lastCharacters(const QString &text, qsizetype count)
{
    const qsizetype total = Characters::count(text);
    if (total <= count)
        return text;
    return text.mid(Characters::prefix(text, total - count).size());
}

} // namespace

QStringList terms(const QString &query)
{
    const QString lowered = query.toLower();
    QStringList pieces;
    QString piece;
    const auto flush = [&] {
        if (Characters::count(piece) >= 2 && !stopWords().contains(piece))
            pieces << piece;
        piece.clear();
    };
    for (qsizetype at = 0; at < lowered.size();) {
        const char32_t scalar = lowered.at(at).isHighSurrogate() && at + 1 < lowered.size()
            ? QChar::surrogateToUcs4(lowered.at(at), lowered.at(at + 1))
            : char32_t(lowered.at(at).unicode());
        const qsizetype width = scalar > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(scalar))
            piece += lowered.mid(at, width);
        else
            flush();
        at += width;
    }
    flush();
    return pieces;
}

QList<Match> search(const QList<MeetingNote> &notes, const QString &query, qsizetype limit, qsizetype snippetsPerNote)
{
    const QList<MeetingNote> sorted = newestFirst(notes);
    const QStringList queryTerms = terms(query);
    QList<Match> matches;
    if (queryTerms.isEmpty()) {
        for (const MeetingNote &note : sorted.mid(0, std::max<qsizetype>(limit, 0)))
            matches.append({note, 0, {}});
        return matches;
    }
    for (const MeetingNote &note : sorted)
        if (std::optional<Match> match = score(note, queryTerms, snippetsPerNote))
            matches.append(std::move(*match));
    std::ranges::stable_sort(matches, [](const Match &a, const Match &b) { return a.score > b.score; });
    return matches.mid(0, std::max<qsizetype>(limit, 0));
}

QString header(const MeetingNote &note, const QDateTime &now, const QLocale &locale, const QTimeZone &timeZone)
{
    QStringList parts{QLatin1Char('"') + note.title + QLatin1Char('"'), dayAndTime(note.startedAt, now, locale, timeZone),
                      duration(note, now), note.app};
    if (note.status == MeetingNote::Status::recording)
        parts << QStringLiteral("still recording");
    else if (note.status == MeetingNote::Status::failed)
        parts << QStringLiteral("notes not written yet");
    return QStringLiteral("id ") + note.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(" \u00B7 ")
        + parts.join(QStringLiteral(" \u00B7 "));
}

QString describe(const QList<Match> &matches, const QString &query, const QDateTime &now, const QLocale &locale,
                 const QTimeZone &timeZone)
{
    if (matches.isEmpty())
        return query.isEmpty() ? QStringLiteral("No meetings have been recorded yet.")
                               : QStringLiteral("No recorded meeting mentions that. Try other words, or call "
                                                "search_meeting_notes without a query to list recent meetings.");
    QStringList blocks;
    for (const Match &match : matches) {
        QString block = header(match.note, now, locale, timeZone);
        if (!match.note.summary.isEmpty())
            block += QStringLiteral("\nSummary: ") + match.note.summary;
        if (!match.snippets.isEmpty())
            block += QStringLiteral("\nMatches:\n") + match.snippets.join(QLatin1Char('\n'));
        blocks << block;
    }
    return blocks.join(QStringLiteral("\n\n"))
        + QStringLiteral("\n\nCall read_meeting_notes with an id for the full notes and transcript.");
}

QString fullText(const MeetingNote &note, qsizetype limit, const QDateTime &now, const QLocale &locale,
                 const QTimeZone &timeZone)
{
    QString text = header(note, now, locale, timeZone);
    if (!note.summary.isEmpty())
        text += QStringLiteral("\n\n") + note.notesText();
    else if (note.error)
        text += QStringLiteral("\n\n(") + *note.error + QLatin1Char(')');
    const QString transcript = MeetingNote::transcript(note.lines);
    if (transcript.isEmpty())
        return text + QStringLiteral("\n\nNo transcript was captured.");
    if (Characters::count(transcript) <= limit)
        return text + QStringLiteral("\n\nTranscript:\n") + transcript;
    const qsizetype half = limit / 2;
    return text + QStringLiteral("\n\nTranscript (middle omitted for length):\n") + Characters::prefix(transcript, half)
        + QStringLiteral("\n[\u2026]\n") + lastCharacters(transcript, half);
}

} // namespace Tessaline::MeetingNotesSearch
