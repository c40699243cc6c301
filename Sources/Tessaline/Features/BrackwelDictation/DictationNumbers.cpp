#include "Tessaline/Features/BrackwelDictation/DictationNumbers.h"

#include "Tessaline/Core/TextPattern.h"

#include <QSet>

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <vector>

namespace Tessaline {

namespace {

using Value = qint64;

const std::array<QString, 10> digitWords{
    QStringLiteral("zero"), QStringLiteral("one"), QStringLiteral("two"),   QStringLiteral("three"),
    QStringLiteral("four"), QStringLiteral("five"), QStringLiteral("six"),  QStringLiteral("seven"),
    QStringLiteral("eight"), QStringLiteral("nine")};

struct Tables
{
    std::map<QString, Value> units;
    std::map<QString, Value> tens;
    std::map<QString, Value> scales;
    QSet<QString> quantifiers;

    TextPattern runs;
    TextPattern tokens{QStringLiteral("[A-Za-z]+|[0-9]+")};
    TextPattern protectedSpans{QStringLiteral(R"((?s)```.*?```|`[^`]*`|https?://[^\s]+)")};
    TextPattern numericValues{QStringLiteral(R"([0-9]+(?:[.:][0-9]+)*)")};
    TextPattern clock{QStringLiteral(
        R"((?i)(?<![\d.:])\b(\d{1,2})(?:(?::|\.(?=\d{2})|[ \t]+(?:(?:0|oh|o)[ \t]+)?)(\d{1,2}))?[ \t]*(a\.?m\.?|p\.?m\.?)(?=\W|$))")};
    TextPattern unitAfter{QStringLiteral(
        R"((?i)^\s*(?:%|[ap]\.?m\b|(?:percent|dollars?|rupees?|euros?|kg|kilos?|kilograms?|grams?|km|kilomet(?:er|re)s?|met(?:er|re)s?|miles?|cm|mm|inch(?:es)?|[kmgt]b|(?:kilo|mega|giga|tera)bytes?|px|pixels?|degrees?)\b))")};
    TextPattern labelBefore{QStringLiteral(R"((?i)\b(?:version|step|chapter|phase|section|figure|slide|iphone)\s+$)")};
    TextPattern timeBefore{QStringLiteral(R"((?i)\b(?:at|by|around|until|till|from|before|after)\s+$)")};
    // The operator class holds the multiplication sign U+00D7.
    TextPattern digitBefore{QStringLiteral(
        R"((?i)(?:\b(?:number|no\.|item|page|question|room|line|level|option|part|day|week|top|gate|ticket|issue|season|episode|rule|point|type|grade|tier|table|row|column|pin|code|press|key)\s+|[+*/=\u00D7<>-]\s*)$)")};
    TextPattern digitAfter{QStringLiteral(
        R"((?i)^\s*(?:[+*/=\u00D7<>-]|(?:x|hundred|thousand|million|billion|trillion|jan|feb|mar|apr|may|june?|july?|aug|sept?|oct|nov|dec)(?:uary|ruary|ch|il|ust|ember|tember|ober)?\b))")};
    TextPattern hourBefore{QStringLiteral(R"((?i)\b(?:at|by|until|till)\s+$)")};
    TextPattern hourAfter{QStringLiteral(R"((?i)^\s*(?:[.,!?;]|$|(?:today|tomorrow|tonight|on|or|to|and|in|sharp|so|but)\b))")};
    TextPattern listMarker{QStringLiteral(R"(^[.)]\s)")};
    TextPattern wordBefore{QStringLiteral(R"((^|[.!?\n]\s*|\s)(\S+)\s+$)")};
    TextPattern nameContinues{
        QStringLiteral(R"((?i)^\s*(?:[.,!?;:]|$|(?:is|was|has|can|will|does|and|or|for|with|model)\b))")};
    // After a digit: white space, the end, or closing punctuation (the class
    // holds the straight and the right double quotation mark) followed by
    // white space or the end.
    TextPattern afterDigitBoundary{QStringLiteral(R"re(^(?:\s|$|[.,!?;:)"\u201D]+(?:\s|$)))re")};
    TextPattern sentenceEnd{QStringLiteral(R"([.!?]\s+$)")};
    TextPattern twice{QStringLiteral(R"((?i)\btwice\b)")};
    TextPattern thrice{QStringLiteral(R"((?i)\bthrice\b)")};
    TextPattern thousandsSeparator{QStringLiteral(R"((?<=[0-9]),(?=[0-9]{3}\b))")};
    TextPattern listMarkerAtLineStart{QStringLiteral(R"((?m)^[ \t]*[0-9]+[.)][ \t]+)")};

    Tables() : runs(runsSource())
    {
        for (std::size_t digit = 0; digit < digitWords.size(); ++digit)
            units.emplace(digitWords[digit], Value(digit));
        const std::array<QString, 10> teens{QStringLiteral("ten"),      QStringLiteral("eleven"),
                                            QStringLiteral("twelve"),   QStringLiteral("thirteen"),
                                            QStringLiteral("fourteen"), QStringLiteral("fifteen"),
                                            QStringLiteral("sixteen"),  QStringLiteral("seventeen"),
                                            QStringLiteral("eighteen"), QStringLiteral("nineteen")};
        for (std::size_t i = 0; i < teens.size(); ++i)
            units.emplace(teens[i], Value(10 + i));
        const std::array<QString, 8> tenWords{QStringLiteral("twenty"), QStringLiteral("thirty"),
                                              QStringLiteral("forty"),  QStringLiteral("fifty"),
                                              QStringLiteral("sixty"),  QStringLiteral("seventy"),
                                              QStringLiteral("eighty"), QStringLiteral("ninety")};
        for (std::size_t i = 0; i < tenWords.size(); ++i)
            tens.emplace(tenWords[i], Value(20 + 10 * i));
        scales = scaleTable();
        for (const char *word : {"only", "just", "all", "these", "those", "the", "and", "but", "so", "no", "other",
                                 "any", "which", "i", "a", "at", "by", "in", "of", "if", "or", "about"})
            quantifiers.insert(QString::fromLatin1(word));
        Q_ASSERT(runs.isValid() && clock.isValid() && digitBefore.isValid() && afterDigitBoundary.isValid());
    }

    static std::map<QString, Value> scaleTable()
    {
        return {{QStringLiteral("thousand"), 1000},
                {QStringLiteral("million"), 1000000},
                {QStringLiteral("billion"), 1000000000},
                {QStringLiteral("trillion"), 1000000000000}};
    }

    // Every number word and "hundred", in ascending order, then digits.
    static QString tokenPattern()
    {
        QStringList words;
        for (const QString &word : digitWords)
            words << word;
        words << QStringLiteral("ten") << QStringLiteral("eleven") << QStringLiteral("twelve")
              << QStringLiteral("thirteen") << QStringLiteral("fourteen") << QStringLiteral("fifteen")
              << QStringLiteral("sixteen") << QStringLiteral("seventeen") << QStringLiteral("eighteen")
              << QStringLiteral("nineteen") << QStringLiteral("twenty") << QStringLiteral("thirty")
              << QStringLiteral("forty") << QStringLiteral("fifty") << QStringLiteral("sixty")
              << QStringLiteral("seventy") << QStringLiteral("eighty") << QStringLiteral("ninety");
        for (const auto &[word, value] : scaleTable())
            words << word;
        words << QStringLiteral("hundred");
        std::sort(words.begin(), words.end());
        return words.join(u'|') + QStringLiteral("|[0-9]+");
    }

    static QString runsSource()
    {
        const QString tokens = tokenPattern();
        return QStringLiteral(R"((?i)\b(?:)") + tokens + QStringLiteral(R"()(?:[ \t-]+(?:)") + tokens
            + QStringLiteral(R"(|and|point|oh))*\b)");
    }
};

const Tables &tables()
{
    static const Tables instance;
    return instance;
}

struct Token
{
    QString word; // lower-cased
    TextRange range;
};

bool isDigits(const QString &word)
{
    return !word.isEmpty() && word.front().isDigit();
}

std::optional<Value> digitsValue(const QString &word)
{
    bool ok = false;
    const Value value = word.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::vector<Token> tokensOf(const QString &text)
{
    std::vector<Token> tokens;
    for (const TextMatch &match : tables().tokens.matches(text))
        tokens.push_back({text.sliced(match.range.location, match.range.length).toLower(), match.range});
    return tokens;
}

struct Integer
{
    Value value;
    std::size_t end; // the first token not taken
};

// One number read from tokens[from…]: the grammar of "twenty five", "one
// hundred and five", "two million three hundred thousand".
std::optional<Integer> integer(const std::vector<Token> &tokens, std::size_t from)
{
    enum class Kind { none, unit, tens, hundred, scale, conjunction };
    const Tables &t = tables();
    Value total = 0;
    Value group = 0;
    std::optional<Value> lastScale;
    Kind previous = Kind::none;
    bool consumed = false;
    std::size_t index = from;
    const auto isWordNumber = [&](const QString &word) { return t.units.contains(word) || t.tens.contains(word); };

    while (index < tokens.size()) {
        const QString &word = tokens[index].word;
        if (word == u"and") {
            if ((previous == Kind::hundred || previous == Kind::scale) && index + 1 < tokens.size()
                && isWordNumber(tokens[index + 1].word)) {
                ++index;
                previous = Kind::conjunction;
                continue;
            }
            break;
        }
        std::optional<Value> value;
        Kind kind = Kind::unit;
        if (const auto unit = t.units.find(word); unit != t.units.end()) {
            value = unit->second;
        } else if (const auto ten = t.tens.find(word); ten != t.tens.end()) {
            value = ten->second;
            kind = Kind::tens;
        } else if (isDigits(word)) {
            value = digitsValue(word);
            if (!value)
                break; // beyond 64 bits: no number
        }
        if (value) {
            const bool follows = previous == Kind::none || previous == Kind::hundred || previous == Kind::scale
                || previous == Kind::conjunction || (previous == Kind::tens && *value >= 1 && *value <= 9);
            Value newGroup = 0;
            Value sum = 0;
            if (!follows || __builtin_add_overflow(group, *value, &newGroup)
                || __builtin_add_overflow(total, newGroup, &sum))
                break;
            group = newGroup;
            previous = kind;
        } else if (word == u"hundred") {
            if (previous == Kind::none)
                group = std::max<Value>(group, 1) * 100;
            else if (previous == Kind::unit && group >= 1 && group <= 9)
                group *= 100;
            else
                break;
            previous = Kind::hundred;
        } else if (const auto scale = t.scales.find(word); scale != t.scales.end()) {
            const Value v = scale->second;
            if (lastScale && v >= *lastScale)
                break;
            Value newTotal = 0;
            if (group == 0) {
                if (previous != Kind::none || __builtin_add_overflow(total, v, &newTotal))
                    break;
            } else {
                Value product = 0;
                if (__builtin_mul_overflow(group, v, &product) || __builtin_add_overflow(total, product, &newTotal))
                    break;
            }
            total = newTotal;
            lastScale = v;
            group = 0;
            previous = Kind::scale;
        } else {
            break;
        }
        ++index;
        consumed = true;
    }
    if (!consumed)
        return std::nullopt;
    return Integer{total + group, index};
}

// The text before `location` as far as the tests on it can look. Each of
// them ends at `location` and reaches back at most over the white space
// there, the last word, the white space before that word and one character
// more, so limiting the search to that tail gives the same answers without
// scanning a long transcript from its start for every number.
TextRange before(const QString &text, qsizetype location)
{
    // White space as the patterns' "\s" has it: [\t\n\f\r\p{Z}].
    const auto space = [&](qsizetype i) {
        const QChar c = text.at(i);
        return c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r' || c.category() == QChar::Separator_Space
            || c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph;
    };
    qsizetype start = location;
    while (start > 0 && space(start - 1))
        --start;
    while (start > 0 && !space(start - 1))
        --start;
    while (start > 0 && space(start - 1))
        --start;
    start = std::max<qsizetype>(0, start - 2);
    return {start, location - start};
}

bool holdsLetter(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
}

bool holdsDigit(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

// The word form of a run of digits under ten, or nothing to keep the digits.
std::optional<QString> spelledOut(const QString &span, const QString &text, TextRange run)
{
    const Tables &t = tables();
    const TextRange preceding = before(text, run.location);
    const TextRange after{run.end(), text.size() - run.end()};
    const QStringView leadingText = QStringView(text).first(run.location);

    if (!holdsDigit(span) || span.contains(u'-'))
        return std::nullopt;
    if (!leadingText.isEmpty()) {
        const QChar last = leadingText.back();
        if (!last.isSpace() && last != u'"' && last != QChar(0x201C) && last != u'(')
            return std::nullopt;
    }
    if (!t.afterDigitBoundary.search(text, after))
        return std::nullopt;
    if (t.digitBefore.search(text, preceding) || t.digitAfter.search(text, after))
        return std::nullopt;
    if (t.hourBefore.search(text, preceding) && t.hourAfter.search(text, after))
        return std::nullopt;
    bool atLineStart = false;
    if (leadingText.isEmpty() || leadingText.back() == u'\n') {
        if (t.listMarker.search(text, after))
            return std::nullopt;
        atLineStart = true;
    }
    if (const std::optional<TextMatch> match = t.wordBefore.firstMatch(text, preceding)) {
        const TextRange lead = match->group(1).value_or(TextRange{});
        const TextRange wordRange = match->group(2).value_or(TextRange{});
        const QStringView word = QStringView(text).sliced(wordRange.location, wordRange.length);
        const QStringView leading = QStringView(text).sliced(lead.location, lead.length);
        const bool startsSentence = (lead.length == 0 && lead.location == 0) || leading.contains(u'.')
            || leading.contains(u'!') || leading.contains(u'?') || leading.contains(u'\n');
        const bool innerCapital = std::any_of(word.begin() + 1, word.end(), [](QChar c) { return c.isUpper(); });
        const bool capitalised = !word.isEmpty() && word.front().isUpper();
        bool name = innerCapital || (capitalised && !startsSentence)
            || (capitalised && startsSentence && t.nameContinues.search(text, after));
        if (name && t.quantifiers.contains(word.toString().toLower()))
            name = false;
        if (name)
            return std::nullopt;
    }

    QString written = span;
    const std::vector<TextMatch> tokens = t.tokens.matches(span);
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) {
        const QChar c = span.at(token->range.location);
        if (token->range.length == 1 && c >= u'0' && c <= u'9')
            written.replace(token->range.location, 1, digitWords[std::size_t(c.unicode() - u'0')]);
    }
    if (!written.isEmpty() && (atLineStart || t.sentenceEnd.search(text, preceding)))
        written[0] = written[0].toUpper();
    return written;
}

QString withReplacements(QString runText, const std::vector<std::pair<TextRange, QString>> &replacements)
{
    for (auto replacement = replacements.rbegin(); replacement != replacements.rend(); ++replacement)
        runText.replace(replacement->first.location, replacement->first.length, replacement->second);
    return runText;
}

// What one run of number words becomes; nothing leaves it as it is.
std::optional<QString> rewrittenRun(const QString &text, TextRange run, bool everyNumber)
{
    const Tables &t = tables();
    const QString runText = text.sliced(run.location, run.length);
    const std::vector<Token> tokens = tokensOf(runText);

    struct Number
    {
        Value value;
        bool spoken;
    };
    std::vector<std::pair<TextRange, QString>> replacements;
    std::vector<Number> numbers;
    bool holdsDecimal = false;

    for (std::size_t i = 0; i < tokens.size();) {
        const std::optional<Integer> read = integer(tokens, i);
        if (!read) {
            ++i;
            continue;
        }
        const Value value = read->value;
        std::size_t end = read->end;
        if (!everyNumber && (tokens[i].word == u"hundred" || t.scales.contains(tokens[i].word))) {
            i = end; // "a hundred", "a million" stay
            continue;
        }
        QString written = QString::number(value);
        bool compact = false;
        if (!everyNumber) {
            for (const auto &[word, scale] : t.scales) {
                if (scale >= 1000000 && scale <= value && value < scale * 1000 && value % scale == 0) {
                    written = QString::number(value / scale) + u' ' + word;
                    compact = true;
                }
            }
        }
        while (end + 1 < tokens.size() && tokens[end].word == u"point") {
            QString fraction;
            std::size_t j = end + 1;
            while (j < tokens.size()) {
                const QString &word = tokens[j].word;
                if (word == u"oh") {
                    fraction += u'0';
                    ++j;
                } else if (const auto unit = t.units.find(word); unit != t.units.end() && unit->second <= 9) {
                    fraction += QString::number(unit->second);
                    ++j;
                } else if (isDigits(word)) {
                    fraction += word;
                    ++j;
                } else if (const std::optional<Integer> part = integer(tokens, j); part && part->value <= 99) {
                    fraction += QString::number(part->value);
                    j = part->end;
                } else {
                    break;
                }
            }
            if (fraction.isEmpty())
                break;
            // A compact number keeps all its digits before a fraction:
            // "5000000.5", never "5 million.5".
            if (compact) {
                written = QString::number(value);
                compact = false;
            }
            written += u'.' + fraction;
            holdsDecimal = true;
            end = j;
        }
        const qsizetype spanStart = tokens[i].range.location;
        const TextRange span{spanStart, tokens[end - 1].range.end() - spanStart};
        const bool spoken = holdsLetter(QStringView(runText).sliced(span.location, span.length));
        if (spoken)
            replacements.emplace_back(span, written);
        numbers.push_back({value, spoken});
        i = end;
    }

    if (everyNumber) {
        if (replacements.empty())
            return std::nullopt;
        return withReplacements(runText, replacements);
    }

    const TextRange preceding = before(text, run.location);
    const TextRange after{run.end(), text.size() - run.end()};
    const bool joinsWithWords = std::any_of(tokens.begin(), tokens.end(), [](const Token &token) {
        return token.word == u"and" || token.word == u"point";
    });
    if (numbers.size() == 2 && numbers[0].spoken && numbers[1].spoken && !joinsWithWords) {
        const Value first = numbers[0].value;
        const Value second = numbers[1].value;
        if (first >= 1 && first <= 12 && second >= 10 && second <= 59 && t.timeBefore.search(text, preceding)
            && !t.unitAfter.search(text, after))
            return QString::number(first) + u':' + QString::number(second);
        if ((first == 19 || first == 20) && second >= 10 && second <= 99)
            return QString::number(first) + QString::number(second);
    }
    const auto apply = [&]() -> std::optional<QString> {
        if (replacements.empty())
            return std::nullopt;
        return withReplacements(runText, replacements);
    };
    if (numbers.size() >= 4) {
        bool counting = true;
        for (std::size_t k = 1; k < numbers.size(); ++k)
            counting &= numbers[k].value == numbers[k - 1].value + 1;
        if (!counting)
            return apply();
    }
    if (holdsDecimal)
        return apply();
    if (std::any_of(numbers.begin(), numbers.end(), [](const Number &number) { return number.value >= 10; }))
        return apply();
    if (t.unitAfter.search(text, after) || t.labelBefore.search(text, preceding))
        return apply();
    return spelledOut(runText, text, run);
}

std::vector<TextRange> protectedRanges(const QString &text)
{
    std::vector<TextRange> ranges;
    for (const TextMatch &match : tables().protectedSpans.matches(text))
        ranges.push_back(match.range);
    return ranges;
}

bool isProtected(const std::vector<TextRange> &spans, TextRange range)
{
    return std::any_of(spans.begin(), spans.end(), [&](const TextRange &span) { return span.overlaps(range); });
}

// am/pm times in their written form: "5 pm" → "5 PM", "5 30 p.m." → "5:30 PM".
QString withClockTimes(QString output)
{
    const Tables &t = tables();
    const std::vector<TextRange> spans = protectedRanges(output);
    const std::vector<TextMatch> times = t.clock.matches(output);
    for (auto time = times.rbegin(); time != times.rend(); ++time) {
        if (isProtected(spans, time->range))
            continue;
        const auto part = [&](int group) {
            const TextRange range = *time->group(group);
            return output.sliced(range.location, range.length);
        };
        const int hour = part(1).toInt();
        if (hour < 1 || hour > 12)
            continue;
        QString written = QString::number(hour);
        if (time->group(2)) {
            const int minute = part(2).toInt();
            if (minute >= 60)
                continue;
            written += u':' + QStringLiteral("%1").arg(minute, 2, 10, QChar(u'0'));
        }
        const QString marker = part(3);
        written += marker.toLower().startsWith(u'a') ? QStringLiteral(" AM") : QStringLiteral(" PM");
        if (marker.endsWith(u'.')) {
            const bool dotted = marker.first(marker.size() - 1).contains(u'.');
            const QString rest = output.sliced(time->range.end()).trimmed();
            if (!dotted || rest.isEmpty() || rest.front().isUpper())
                written += u'.';
        }
        output.replace(time->range.location, time->range.length, written);
    }
    return output;
}

QStringList writtenValues(const QString &text)
{
    const Tables &t = tables();
    QString plain = t.thousandsSeparator.replacingMatches(text, QString());
    plain = t.listMarkerAtLineStart.replacingMatches(plain, QString());
    QStringList values;
    for (const TextMatch &match : t.numericValues.matches(plain))
        values << plain.sliced(match.range.location, match.range.length);
    return values;
}

} // namespace

QString DictationNumbers::format(const QString &text, bool everyNumber)
{
    const Tables &t = tables();
    const std::vector<TextRange> spans = protectedRanges(text);
    const std::vector<TextMatch> runs = t.runs.matches(text);
    QString output = text;
    // From the last run to the first, so the earlier runs keep their place
    // in the output; every test reads the input text.
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
        if (isProtected(spans, run->range))
            continue;
        if (const std::optional<QString> rewritten = rewrittenRun(text, run->range, everyNumber))
            output.replace(run->range.location, run->range.length, *rewritten);
    }
    return withClockTimes(output);
}

QStringList DictationNumbers::quantities(const QString &text)
{
    const Tables &t = tables();
    QString plain = t.twice.replacingMatches(text, QStringLiteral("two"));
    plain = t.thrice.replacingMatches(plain, QStringLiteral("three"));
    QStringList values = writtenValues(format(plain, true));
    values.removeAll(QStringLiteral("1"));
    return values;
}

bool DictationNumbers::isNumber(const QString &text)
{
    const Tables &t = tables();
    const QString lower = text.toLower();
    QString first;
    for (const QString &piece : lower.split(u' ', Qt::SkipEmptyParts)) {
        first = piece.split(u'-', Qt::SkipEmptyParts).value(0);
        if (!first.isEmpty())
            break;
    }
    if (first.isEmpty())
        return false;
    const char32_t lead = first.toUcs4().front();
    if (u_getIntPropertyValue(UChar32(lead), UCHAR_NUMERIC_TYPE) != U_NT_NONE)
        return true;
    return t.units.contains(first) || t.tens.contains(first);
}

bool DictationNumbers::isNumberWord(const QString &word)
{
    const Tables &t = tables();
    return t.units.contains(word) || t.tens.contains(word);
}

const TextPattern &DictationNumbers::runPattern()
{
    return tables().runs;
}

} // namespace Tessaline
