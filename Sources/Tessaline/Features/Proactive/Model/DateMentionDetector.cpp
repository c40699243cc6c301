#include "Tessaline/Features/Proactive/Model/DateMentionDetector.h"

#include <QLocale>

#include <algorithm>
#include <optional>

namespace Tessaline {

namespace {

// The words the rules share.
#define WEEKDAY_WORDS                                                                                        \
    "monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tues?|wed|thu(?:rs?)?|fri|sat(?=[.,])|sun(?=[.,])"
#define MONTH_WORDS                                                                                          \
    "january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|" \
    "jun|jul|aug|sept?|oct|nov|dec"
#define COUNT_WORDS "\\d{1,3}|an?|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve"

constexpr const char *weekdayRule = "\\b(?:(next|this)\\s+)?(" WEEKDAY_WORDS ")\\b\\.?";
constexpr const char *dayWordRule = "\\b(the\\s+day\\s+after\\s+tomorrow|day\\s+after\\s+tomorrow|today|tonight|tomorrow)\\b";
constexpr const char *inCountRule = "\\bin\\s+(" COUNT_WORDS ")\\s+(days?|weeks?)\\b";
constexpr const char *countFromNowRule = "\\b(" COUNT_WORDS ")\\s+(days?|weeks?)\\s+from\\s+(?:now|today)\\b";
constexpr const char *nextWeekRule = "\\bnext\\s+week\\b";
constexpr const char *monthDayRule = "\\b(?:(?:" WEEKDAY_WORDS ")\\.?,?\\s+)?(" MONTH_WORDS
                                     ")\\b\\.?\\s+(\\d{1,2})(?:st|nd|rd|th)?\\b(?:,?\\s+(\\d{4})\\b)?";
constexpr const char *dayMonthRule = "\\b(?:(?:" WEEKDAY_WORDS ")\\.?,?\\s+)?(?:the\\s+)?(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?(" MONTH_WORDS
                                     ")\\b\\.?(?:,?\\s+(\\d{4})\\b)?";
constexpr const char *numericRule = "\\b(\\d{1,2})/(\\d{1,2})(?:/(\\d{4}|\\d{2}))?\\b(?!/)";
constexpr const char *isoRule = "\\b(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::\\d{2})?)?\\b";
constexpr const char *meridiemRule = "\\b(\\d{1,2})(?::(\\d{2}))?\\s*(am\\b|pm\\b|a\\.m\\.|p\\.m\\.)";
constexpr const char *clockRule = "\\b([01]?\\d|2[0-3]):([0-5]\\d)\\b";
constexpr const char *namedTimeRule = "\\b(noon|midday|midnight)\\b";
// What may stand between a date and the time that follows it, and between a
// time and the date that follows it.
constexpr const char *dateThenTimeGap = "^\\s*,?\\s*(?:(?:at|@|from|by)\\s*)?$";
constexpr const char *timeThenDateGap = "^\\s*,?\\s*(?:on\\s*)?$";

// Each rule compiled once per process, on first use; searching only reads
// them.
const TextPattern &pattern(const char *source)
{
    static const std::vector<std::pair<const char *, TextPattern>> compiled = [] {
        std::vector<std::pair<const char *, TextPattern>> rules;
        for (const char *rule : {weekdayRule, dayWordRule, inCountRule, countFromNowRule, nextWeekRule, monthDayRule,
                                 dayMonthRule, numericRule, isoRule, meridiemRule, clockRule, namedTimeRule,
                                 dateThenTimeGap, timeThenDateGap})
            rules.emplace_back(rule, TextPattern(QString::fromLatin1(rule), TextPattern::Options::caseInsensitive));
        return rules;
    }();
    for (const auto &[key, rule] : compiled) {
        if (key == source)
            return rule;
    }
    Q_UNREACHABLE();
}

struct Piece
{
    TextRange range;
    std::optional<QDate> date;
    std::optional<QTime> time;
};

QString groupText(const QString &text, const TextMatch &match, int group)
{
    const auto range = match.group(group);
    return range ? text.mid(range->location, range->length) : QString();
}

std::optional<int> count(const QString &word)
{
    static const QStringList words{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"),
                                   QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six"),
                                   QStringLiteral("seven"), QStringLiteral("eight"), QStringLiteral("nine"),
                                   QStringLiteral("ten"), QStringLiteral("eleven"), QStringLiteral("twelve")};
    const QString lower = word.toLower();
    if (lower == QLatin1String("a") || lower == QLatin1String("an"))
        return 1;
    if (const qsizetype index = words.indexOf(lower); index >= 0)
        return int(index) + 1;
    bool ok = false;
    const int value = lower.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

int weekday(const QString &word)
{
    const QString lower = word.left(3).toLower();
    static const QStringList names{QStringLiteral("mon"), QStringLiteral("tue"), QStringLiteral("wed"),
                                   QStringLiteral("thu"), QStringLiteral("fri"), QStringLiteral("sat"),
                                   QStringLiteral("sun")};
    return int(names.indexOf(lower)) + 1;
}

int month(const QString &word)
{
    const QString lower = word.left(3).toLower();
    static const QStringList names{QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                   QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                   QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                   QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
    return int(names.indexOf(lower)) + 1;
}

// A day and month without a year: this year's, unless it is already past.
std::optional<QDate> dayOfYear(int monthNumber, int day, const QString &yearText, const QDate &today)
{
    if (!yearText.isEmpty()) {
        int year = yearText.toInt();
        if (yearText.size() == 2)
            year += 2000;
        const QDate date(year, monthNumber, day);
        return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
    }
    for (int year = today.year(); year <= today.year() + 1; ++year) {
        const QDate date(year, monthNumber, day);
        if (date.isValid() && date >= today)
            return date;
    }
    return std::nullopt;
}

std::optional<QTime> clock(int hour, int minute)
{
    const QTime time(hour, minute);
    return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

} // namespace

DateMentionDetector::DateMentionDetector(CalendarDates calendar)
    : m_calendar(std::move(calendar)),
      m_monthFirst(m_calendar.locale().territory() == QLocale::UnitedStates)
{
}

std::vector<DateMention> DateMentionDetector::mentions(const QString &text, const QDateTime &now) const
{
    const QDate today = m_calendar.local(now).date();
    std::vector<Piece> pieces;
    const auto add = [&](const TextMatch &match, std::optional<QDate> date, std::optional<QTime> time) {
        if (date || time)
            pieces.push_back(Piece{match.range, date, time});
    };

    for (const TextMatch &match : pattern(weekdayRule).matches(text)) {
        const int target = weekday(groupText(text, match, 2));
        const bool next = groupText(text, match, 1).toLower() == QLatin1String("next");
        int ahead = (target - today.dayOfWeek() + 7) % 7;
        if (next && ahead == 0)
            ahead = 7;
        add(match, today.addDays(ahead), std::nullopt);
    }
    for (const TextMatch &match : pattern(dayWordRule).matches(text)) {
        const QString word = groupText(text, match, 1).toLower();
        const int days = word.endsWith(QLatin1String("after tomorrow")) ? 2 : word == QLatin1String("tomorrow") ? 1 : 0;
        add(match, today.addDays(days), std::nullopt);
    }
    for (const char *rule : {inCountRule, countFromNowRule}) {
        for (const TextMatch &match : pattern(rule).matches(text)) {
            const std::optional<int> n = count(groupText(text, match, 1));
            if (!n)
                continue;
            const bool weeks = groupText(text, match, 2).toLower().startsWith(QLatin1String("week"));
            add(match, today.addDays(qint64(*n) * (weeks ? 7 : 1)), std::nullopt);
        }
    }
    for (const TextMatch &match : pattern(nextWeekRule).matches(text))
        add(match, today.addDays(7), std::nullopt);
    for (const TextMatch &match : pattern(monthDayRule).matches(text)) {
        add(match, dayOfYear(month(groupText(text, match, 1)), groupText(text, match, 2).toInt(),
                             groupText(text, match, 3), today),
            std::nullopt);
    }
    for (const TextMatch &match : pattern(dayMonthRule).matches(text)) {
        add(match, dayOfYear(month(groupText(text, match, 2)), groupText(text, match, 1).toInt(),
                             groupText(text, match, 3), today),
            std::nullopt);
    }
    for (const TextMatch &match : pattern(numericRule).matches(text)) {
        const int first = groupText(text, match, 1).toInt();
        const int second = groupText(text, match, 2).toInt();
        add(match, dayOfYear(m_monthFirst ? first : second, m_monthFirst ? second : first, groupText(text, match, 3), today),
            std::nullopt);
    }
    for (const TextMatch &match : pattern(isoRule).matches(text)) {
        const QDate date(groupText(text, match, 1).toInt(), groupText(text, match, 2).toInt(),
                         groupText(text, match, 3).toInt());
        if (!date.isValid())
            continue;
        std::optional<QTime> time;
        if (match.group(4)) {
            time = clock(groupText(text, match, 4).toInt(), groupText(text, match, 5).toInt());
            if (!time)
                continue;
        }
        pieces.push_back(Piece{match.range, date, time});
    }
    for (const TextMatch &match : pattern(meridiemRule).matches(text)) {
        const int hour = groupText(text, match, 1).toInt();
        const int minute = match.group(2) ? groupText(text, match, 2).toInt() : 0;
        if (hour < 1 || hour > 12)
            continue;
        const bool pm = groupText(text, match, 3).startsWith(QLatin1Char('p'), Qt::CaseInsensitive);
        add(match, std::nullopt, clock(hour % 12 + (pm ? 12 : 0), minute));
    }
    for (const TextMatch &match : pattern(clockRule).matches(text))
        add(match, std::nullopt, clock(groupText(text, match, 1).toInt(), groupText(text, match, 2).toInt()));
    for (const TextMatch &match : pattern(namedTimeRule).matches(text)) {
        const bool midnight = groupText(text, match, 1).toLower() == QLatin1String("midnight");
        add(match, std::nullopt, QTime(midnight ? 0 : 12, 0));
    }

    // Where rules overlap, the one that starts first wins, and of those the
    // longest; the order of the rules above breaks the remaining ties.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        return a.range.length > b.range.length;
    });
    std::vector<Piece> kept;
    for (const Piece &piece : pieces) {
        if (kept.empty() || !kept.back().range.overlaps(piece.range))
            kept.push_back(piece);
    }

    // A date next to a time is one mention.
    std::vector<Piece> joined;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        Piece piece = kept[i];
        if (i + 1 < kept.size()) {
            const Piece &next = kept[i + 1];
            const QString gap = text.mid(piece.range.end(), next.range.location - piece.range.end());
            const bool dateTime = piece.date && !piece.time && next.time && !next.date
                                  && pattern(dateThenTimeGap).search(gap);
            const bool timeDate = piece.time && !piece.date && next.date && !next.time
                                  && pattern(timeThenDateGap).search(gap);
            if (dateTime || timeDate) {
                piece.date = piece.date ? piece.date : next.date;
                piece.time = piece.time ? piece.time : next.time;
                piece.range.length = next.range.end() - piece.range.location;
                ++i;
            }
        }
        joined.push_back(piece);
    }

    std::vector<DateMention> result;
    for (const Piece &piece : joined) {
        const QDate date = piece.date.value_or(today);
        const QTime time = piece.time.value_or(QTime(12, 0));
        const std::optional<QDateTime> moment
            = m_calendar.atTime(QDateTime(date, QTime(12, 0), m_calendar.zone()), time.hour(), time.minute());
        if (moment) {
            result.push_back(DateMention{piece.range, *moment});
            continue;
        }
        // A time the clock skips is read with the offset before the change:
        // 01:30 on a night that jumps from 01:00 to 02:00 is 02:30.
        const QDateTime dayStart = m_calendar.startOfDay(QDateTime(date, QTime(12, 0), m_calendar.zone()));
        const int offset = m_calendar.zone().offsetFromUtc(dayStart);
        const QDateTime skipped = QDateTime(date, time, QTimeZone::utc()).addSecs(-offset);
        result.push_back(DateMention{piece.range, skipped.toTimeZone(m_calendar.zone())});
    }
    return result;
}

} // namespace Tessaline
