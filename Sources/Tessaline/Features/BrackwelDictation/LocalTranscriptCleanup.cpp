#include "Tessaline/Features/BrackwelDictation/LocalTranscriptCleanup.h"

#include "Tessaline/Features/BrackwelDictation/DictationNumbers.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Core/TextPattern.h"

#include <QHash>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace Tessaline {

namespace {

// ---------------------------------------------------------------- characters

// The user-perceived characters of a text, in order.
QStringList clusters(const QString &text)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    const icu::UnicodeString icuText = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        for (const char32_t scalar : text.toUcs4())
            result << QString::fromUcs4(&scalar, 1);
        return result;
    }
    breaks->setText(icuText);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        result << text.mid(start, end - start);
    return result;
}

char32_t firstScalar(const QString &text)
{
    if (text.isEmpty())
        return 0;
    if (text[0].isHighSurrogate() && text.size() > 1 && text[1].isLowSurrogate())
        return QChar::surrogateToUcs4(text[0], text[1]);
    return text[0].unicode();
}

// A character is upper case when it has the Uppercase property, or when
// upper-casing leaves it as it is and lower-casing changes it; lower case
// the other way round.
bool isUppercase(const QString &character)
{
    if (character.isEmpty())
        return false;
    if (Characters::scalarCount(character) == 1 && u_isUUppercase(UChar32(firstScalar(character))))
        return true;
    return character.toUpper() == character && character.toLower() != character;
}

bool isLowercase(const QString &character)
{
    if (character.isEmpty())
        return false;
    if (Characters::scalarCount(character) == 1 && u_isULowercase(UChar32(firstScalar(character))))
        return true;
    return character.toLower() == character && character.toUpper() != character;
}

// The text with its first character upper-cased, the rest as it stands.
QString capitalisingFirst(const QString &text)
{
    const QStringList characters = clusters(text);
    if (characters.isEmpty())
        return text;
    return characters.first().toUpper() + text.mid(characters.first().size());
}

// The text without the leading and trailing code points that `trimmed`
// says to remove.
template<typename Predicate>
QString trimming(const QString &text, Predicate trimmed)
{
    const std::u32string scalars = text.toStdU32String();
    std::size_t start = 0;
    std::size_t end = scalars.size();
    while (start < end && trimmed(scalars[start]))
        ++start;
    while (end > start && trimmed(scalars[end - 1]))
        --end;
    return QString::fromStdU32String(scalars.substr(start, end - start));
}

// White space and line breaks at both ends.
QString trimmedText(const QString &text)
{
    return text.trimmed();
}

// ---------------------------------------------------------------- the rules' tables

struct Rule
{
    TextPattern pattern;
    QString replacement;
};

struct Rules
{
    std::vector<Rule> fillers;
    TextPattern correction{QStringLiteral(R"(\b((?:\d+(?:[.:]\d+)*|[\p{L}\p{N}'-]+)(?:\s*[ap]\.?m\.?)?)\s*[,;.]?\s*(?:actually|sorry|i mean|rather|no)\s*[,;:]?\s+(?:(?:to|at|for)\s+)?((?:\d+(?:[.:]\d+)*|[\p{L}\p{N}'-]+)(?:\s*[ap]\.?m\.?)?))"),
                           TextPattern::Options::caseInsensitive};
    QSet<QString> correctionStopWords;
    TextPattern listRequest{QStringLiteral(R"((?i)^(?:i am getting|i'm getting|i need to buy|i want to buy|i am buying|i'm buying)\s+(.+?)(?:\s+from (?:the )?(?:store|shop|supermarket))?[.!]?$)")};
    TextPattern itemSeparator{QStringLiteral(R"(,?\s+and\s+)")};

    Rules()
    {
        const std::array<std::pair<const char16_t *, const char16_t *>, 7> table{{
            {uR"((?i)\b(?:(?:uh+|um+|erm?)[,\s]+){2,}oh\b[ ,]*)", u""},
            {uR"((?i)(?<!\d)(?<!\d )\b(?:u+h+|u+m+|e+r+m*|h+u+h+|h+m+|m{2,})\b[ ,]*)", u""},
            {uR"((?i)(^|[,.!?] )m, *)", u"$1"},
            {uR"((?i), (?:like|you know)(?=,))", u""},
            {uR"((?i), you know(?=[.!?]|$))", u""},
            {uR"((?i)\b(i|we|he|she|they|it|the|a|an|to|of|and|but|so|my|our|your|is|are|was|if|for|with)(?:,? \1\b)+)", u"$1"},
            {uR"([ \t]{2,})", u" "},
        }};
        for (const auto &[pattern, replacement] : table)
            fillers.push_back({TextPattern(QString::fromUtf16(pattern)), QString::fromUtf16(replacement)});
        for (const char *word : {"i", "we", "you", "he", "she", "it", "they", "the", "a", "an", "this", "that", "oh"})
            correctionStopWords.insert(QString::fromLatin1(word));
    }
};

const Rules &rules()
{
    static const Rules instance;
    return instance;
}

// ---------------------------------------------------------------- the guard's tables

struct GuardTables
{
    QSet<QString> grammar;
    QHash<QString, QString> irregular;
    int irregularGroups = 0;
    QSet<QString> listCarriers;
    QStringList pronounGroups{QStringLiteral("i|me|my|mine|myself"), QStringLiteral("we|us|our|ours"),
                              QStringLiteral("you|your|yours"), QStringLiteral("he|him|his"),
                              QStringLiteral("she|her|hers")};
    TextPattern cue{QStringLiteral(R"(\b(?:sorry|actually|i mean|rather)\b)"), TextPattern::Options::caseInsensitive};
    // The apostrophe class holds the straight one and U+2019.
    TextPattern negation{QStringLiteral(u"\\b(?:not|no|never|none|nobody|nothing|cannot|without)\\b|n['\u2019]t\\b"),
                         TextPattern::Options::caseInsensitive};

    GuardTables()
    {
        const QString grammarLiteral = QStringLiteral(
            "a an the and or but so if then than that this these those which who whom whose as at by for from in into "
            "of off on onto out over to up with about since until till during i me my mine we us our you your he him "
            "his she her it its they them their am is are was were be been being do does did done don doesn didn isn "
            "aren wasn weren won wouldn couldn shouldn have has had having haven hasn hadn will would shall should can "
            "could may might must ll ve re not no never none nothing anything something any some there here just very "
            "really too also well okay ok yeah oh um uh like know mean actually basically sorry rather times twice "
            "thrice once hundred thousand million billion");
        for (const QString &word : grammarLiteral.split(u' ', Qt::SkipEmptyParts))
            grammar.insert(word);

        const QString irregularLiteral = QStringLiteral(
            "go goes went gone;see saw seen;buy bought;bring brought;think thought;catch caught;teach taught;take took "
            "taken;give gave given;get got gotten;make made;come came;become became;say said;tell told;find found;leave "
            "left;feel felt;keep kept;meet met;send sent;spend spent;build built;lose lost;pay paid;hear heard;hold "
            "held;sell sold;stand stood;understand understood;write wrote written;speak spoke spoken;break broke "
            "broken;choose chose chosen;drive drove driven;eat ate eaten;fall fell fallen;fly flew flown;forget forgot "
            "forgotten;know knew known;run ran;sit sat;sleep slept;begin began begun;show shown;grow grew grown;throw "
            "threw thrown;wear wore worn;win won;good better best;bad worse worst;child children;person people;man "
            "men;woman women");
        for (const QString &group : irregularLiteral.split(u';', Qt::SkipEmptyParts)) {
            const QStringList words = group.split(u' ', Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            ++irregularGroups;
            for (const QString &word : words)
                irregular.insert(word, words.first());
        }
        for (const char *word : {"need", "want", "get", "buy", "store", "shop", "market", "supermarket", "list"})
            listCarriers.insert(QString::fromLatin1(word));
    }
};

const GuardTables &guardTables()
{
    static const GuardTables instance;
    return instance;
}

// Code points that belong to a word of contentWords(): letters, marks and
// numbers (the alphanumerics), and the straight apostrophe.
bool isWordScalar(char32_t scalar)
{
    if (scalar == U'\'')
        return true;
    const int8_t category = u_charType(UChar32(scalar));
    return (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK) & U_MASK(category);
}

bool isLetterScalar(char32_t scalar)
{
    return (U_GC_L_MASK | U_GC_M_MASK) & U_MASK(u_charType(UChar32(scalar)));
}

// The pieces of a text between separators; consecutive separators give
// empty pieces.
template<typename IsWord>
QStringList pieces(const QString &text, IsWord isWord)
{
    QStringList result;
    std::u32string current;
    for (const char32_t scalar : text.toStdU32String()) {
        if (isWord(scalar)) {
            current.push_back(scalar);
        } else {
            result << QString::fromStdU32String(current);
            current.clear();
        }
    }
    result << QString::fromStdU32String(current);
    return result;
}

// How many words of the lower-cased text are among the alternatives
// ("i|me|my").
int countWords(const QString &alternatives, const QString &text)
{
    const QStringList wanted = alternatives.split(u'|', Qt::SkipEmptyParts);
    int count = 0;
    for (const QString &piece : pieces(text.toLower(), isLetterScalar))
        if (!piece.isEmpty() && wanted.contains(piece))
            ++count;
    return count;
}

bool similar(const QString &a, const QString &b)
{
    if (a == b)
        return true;
    const QStringList left = clusters(a);
    const QStringList right = clusters(b);
    const qsizetype shorter = std::min(left.size(), right.size());
    qsizetype common = 0;
    while (common < shorter && left[common] == right[common])
        ++common;
    return common >= std::max<qsizetype>(3, shorter - 1);
}

bool hasSimilar(const QString &word, const QSet<QString> &words)
{
    return std::any_of(words.cbegin(), words.cend(), [&word](const QString &other) { return similar(word, other); });
}

} // namespace

// ---------------------------------------------------------------- the rules

QString LocalTranscriptCleanup::removingFillers(const QString &text)
{
    QString result = text;
    for (const Rule &rule : rules().fillers)
        result = rule.pattern.expandingMatches(result, rule.replacement);
    result = trimmedText(result);

    // The capital the input began with, when the removal took it away.
    qsizetype first = 0;
    while (first < text.size() && text[first].isSpace())
        ++first;
    if (first == text.size() || result.isEmpty())
        return result;
    const QStringList inputCharacters = clusters(text.mid(first, 32));
    const QStringList resultCharacters = clusters(result.left(32));
    if (inputCharacters.isEmpty() || resultCharacters.isEmpty())
        return result;
    if (isUppercase(inputCharacters.first()) && isLowercase(resultCharacters.first()))
        return capitalisingFirst(result);
    return result;
}

QString LocalTranscriptCleanup::resolveCorrections(const QString &text)
{
    const Rules &r = rules();
    QString current = DictationNumbers::format(text, false);
    // Each round that resolves something shortens the text, so this ends.
    for (;;) {
        if (!r.correction.isValid())
            return current;
        const std::vector<TextMatch> found = r.correction.matches(current);
        QString result = current;
        const auto isName = [&r](const QString &value) {
            const QStringList characters = clusters(value.left(32));
            return !characters.isEmpty() && isUppercase(characters.first())
                && !r.correctionStopWords.contains(value.toLower());
        };
        for (auto match = found.crbegin(); match != found.crend(); ++match) {
            const auto first = match->group(1);
            const auto corrected = match->group(2);
            if (!first || !corrected)
                continue;
            const QString firstValue = current.mid(first->location, first->length);
            const QString correctedValue = current.mid(corrected->location, corrected->length);
            const bool numbers = DictationNumbers::isNumber(firstValue) && DictationNumbers::isNumber(correctedValue);
            if (!numbers && !(isName(firstValue) && isName(correctedValue)))
                continue;
            result.replace(match->range.location, match->range.length, correctedValue);
        }
        if (result == current)
            return current;
        current = DictationNumbers::format(result, false);
    }
}

QString LocalTranscriptCleanup::shoppingList(const QString &text)
{
    const Rules &r = rules();
    const auto match = r.listRequest.firstMatch(text);
    if (!match || match->range.location != 0 || match->range.length != text.size())
        return text;
    const auto itemsRange = match->group(1);
    if (!itemsRange)
        return text;
    const QString items = r.itemSeparator.replacingMatches(text.mid(itemsRange->location, itemsRange->length),
                                                           QStringLiteral(","));
    QStringList lines;
    for (const QString &piece : items.split(u',')) {
        const QString item = trimming(piece, [](char32_t scalar) { return QChar::isSpace(scalar) || QChar::isPunct(scalar); });
        if (!item.isEmpty())
            lines << QStringLiteral("- ") + capitalisingFirst(item);
    }
    if (lines.size() < 3)
        return text;
    return lines.join(u'\n');
}

// ---------------------------------------------------------------- the guard

const QSet<QString> &LocalTranscriptCleanup::grammarWords()
{
    return guardTables().grammar;
}

int LocalTranscriptCleanup::irregularGroupCount()
{
    return guardTables().irregularGroups;
}

QString LocalTranscriptCleanup::baseForm(const QString &word)
{
    const GuardTables &t = guardTables();
    if (const auto irregular = t.irregular.constFind(word); irregular != t.irregular.cend())
        return *irregular;
    const qsizetype length = Characters::count(word);
    for (const char *suffix : {"ing", "ed", "es", "s", "ly"}) {
        const QString ending = QString::fromLatin1(suffix);
        if (!word.endsWith(ending) || length - ending.size() <= 2)
            continue;
        const QString stem = word.chopped(ending.size());
        return t.irregular.value(stem, stem);
    }
    return word;
}

QSet<QString> LocalTranscriptCleanup::contentWords(const QString &text)
{
    const GuardTables &t = guardTables();
    QString lower = text.toLower();
    lower.replace(u'\u2019', u'\'');
    QSet<QString> words;
    for (QString piece : pieces(lower, isWordScalar)) {
        if (const qsizetype apostrophe = piece.indexOf(u'\''); apostrophe >= 0)
            piece.truncate(apostrophe);
        if (piece.isEmpty() || t.grammar.contains(piece))
            continue;
        if (u_getIntPropertyValue(UChar32(firstScalar(piece)), UCHAR_NUMERIC_TYPE) != U_NT_NONE
            || DictationNumbers::isNumberWord(piece))
            continue;
        words.insert(baseForm(piece));
    }
    for (const QString &word : t.grammar)
        words.remove(word);
    return words;
}

bool LocalTranscriptCleanup::keepsMeaning(const QString &reference, const QString &candidate)
{
    const GuardTables &t = guardTables();
    if (candidate.isEmpty() || candidate.contains(QStringLiteral("<think>")))
        return false;
    if (Characters::count(candidate) > std::max<qsizetype>(120, 2 * Characters::count(reference)))
        return false;
    if (DictationNumbers::quantities(reference) != DictationNumbers::quantities(candidate))
        return false;
    const bool cue = t.cue.search(reference);
    if (!cue && t.negation.search(reference) != t.negation.search(candidate))
        return false;
    if (reference.contains(u'?') && !candidate.contains(u'?'))
        return false;
    for (const QString &group : t.pronounGroups)
        if (countWords(group, candidate) > countWords(group, reference))
            return false;

    QSet<QString> original = contentWords(reference);
    if (candidate.startsWith(QStringLiteral("- ")))
        original.subtract(t.listCarriers);
    const QSet<QString> cleaned = contentWords(candidate);
    if (original.isEmpty())
        return cleaned.size() <= 1;

    QSet<QString> missing;
    for (const QString &word : std::as_const(original))
        if (!hasSimilar(word, cleaned))
            missing.insert(word);
    qsizetype added = 0;
    for (const QString &word : cleaned)
        if (!hasSimilar(word, original))
            ++added;

    const double kept = double(original.size() - missing.size()) / double(original.size());
    if (kept < (cue ? 0.5 : 0.75))
        return false;
    const qsizetype total = original.size();
    if (total <= 2 ? added != 0 : total == 3 ? added > 1 : added > total / 4)
        return false;
    if (cue)
        return true;

    // No sentence may lose more than half of its content words.
    QString sentences = reference;
    for (const QChar mark : {u'.', u'!', u'?'})
        sentences.replace(mark, u'\n');
    for (const QString &sentence : sentences.split(u'\n', Qt::SkipEmptyParts)) {
        const QSet<QString> words = contentWords(sentence);
        qsizetype lost = 0;
        for (const QString &word : words)
            if (missing.contains(word))
                ++lost;
        if (words.size() < 2 * lost)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- the chain

QString LocalTranscriptCleanup::ruleText(const QString &transcript)
{
    return DictationNumbers::format(resolveCorrections(removingFillers(transcript)), false);
}

QString LocalTranscriptCleanup::finalText(const QString &ruleText, const QString &modelText)
{
    const QString fallback = resolveCorrections(removingFillers(ruleText));
    QString answer = removingFillers(modelText);
    answer.remove(QStringLiteral("<dictation>"));
    answer.remove(QStringLiteral("</dictation>"));
    const QString candidate = resolveCorrections(trimmedText(answer));
    return shoppingList(keepsMeaning(fallback, candidate) ? candidate : fallback);
}

} // namespace Tessaline
