#include "Tessaline/Features/Files/FileRanking.h"

#include "Tessaline/Features/Files/FileText.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace Tessaline::FileRanking {

namespace {

bool isAscii(QStringView text)
{
    char16_t bits = 0;
    for (const QChar c : text)
        bits |= c.unicode();
    return bits < 0x80;
}

bool isAsciiLetterOrNumber(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

// A text as the distance and subsequence tests walk it: its characters.
// ASCII text is its own characters; other text is cut into characters once.
class Characters
{
public:
    explicit Characters(QStringView text) : Characters(text, isAscii(text)) {}
    Characters(QStringView text, bool ascii) : m_text(text), m_ascii(ascii)
    {
        if (!m_ascii)
            for (const auto &character : FileText::characters(text))
                m_pieces.push_back(character.text);
    }
    [[nodiscard]] qsizetype size() const { return m_ascii ? m_text.size() : qsizetype(m_pieces.size()); }
    [[nodiscard]] bool isAsciiText() const { return m_ascii; }
    [[nodiscard]] QStringView text() const { return m_text; }
    [[nodiscard]] bool same(qsizetype i, const Characters &other, qsizetype j) const
    {
        if (m_ascii && other.m_ascii)
            return m_text[i] == other.m_text[j];
        return piece(i) == other.piece(j);
    }

private:
    [[nodiscard]] QStringView piece(qsizetype i) const { return m_ascii ? m_text.mid(i, 1) : m_pieces[size_t(i)]; }

    QStringView m_text;
    bool m_ascii;
    std::vector<QStringView> m_pieces;
};

// The same distance for two ASCII texts of up to 63 characters, on the stack.
int asciiDistance(QStringView a, QStringView b, int max)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    int previous[64];
    int current[64];
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        int rowMinimum = current[0];
        const char16_t c = a[i - 1].unicode();
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = c == b[j - 1].unicode() ? 0 : 1;
            int value = previous[j - 1] + cost;
            value = std::min(value, previous[j] + 1);
            value = std::min(value, current[j - 1] + 1);
            current[j] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (rowMinimum > max)
            return max + 1;
        std::copy(current, current + m + 1, previous);
    }
    return previous[m];
}

int distance(const Characters &a, const Characters &b, int max)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (std::abs(n - m) > max)
        return max + 1;
    if (a.isAsciiText() && b.isAsciiText() && m < 64)
        return asciiDistance(a.text(), b.text(), max);
    thread_local std::vector<int> previous;
    thread_local std::vector<int> current;
    previous.resize(size_t(m + 1));
    current.resize(size_t(m + 1));
    for (qsizetype j = 0; j <= m; ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = int(i);
        int rowMinimum = current[0];
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = a.same(i - 1, b, j - 1) ? 0 : 1;
            const int value = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, previous[size_t(j - 1)] + cost});
            current[size_t(j)] = value;
            rowMinimum = std::min(rowMinimum, value);
        }
        if (rowMinimum > max)
            return max + 1;
        std::swap(previous, current);
    }
    return previous[size_t(m)];
}

bool subsequence(const Characters &word, const Characters &token)
{
    qsizetype i = 0;
    for (qsizetype j = 0; j < token.size() && i < word.size(); ++j)
        if (word.same(i, token, j))
            ++i;
    return i == word.size();
}

// The lowercased tokens of a name, as views: into the lowercased name when
// the name is ASCII (lowercasing keeps every position), else into `owned`.
void tokens(const QString &name, const QString &lowered, std::vector<QString> &owned, std::vector<QStringView> &out,
            bool ascii)
{
    out.clear();
    if (ascii) {
        qsizetype start = -1;
        bool previousLowercase = false;
        for (qsizetype i = 0; i < name.size(); ++i) {
            const QChar c = name[i];
            if (!isAsciiLetterOrNumber(c)) {
                if (start >= 0)
                    out.push_back(QStringView(lowered).mid(start, i - start));
                start = -1;
                previousLowercase = false;
                continue;
            }
            const bool upper = c.unicode() >= 'A' && c.unicode() <= 'Z';
            if (upper && previousLowercase && start >= 0) {
                out.push_back(QStringView(lowered).mid(start, i - start));
                start = -1;
            }
            if (start < 0)
                start = i;
            previousLowercase = c.unicode() >= 'a' && c.unicode() <= 'z';
        }
        if (start >= 0)
            out.push_back(QStringView(lowered).mid(start));
        return;
    }
    owned.clear();
    QString current;
    bool previousLowercase = false;
    const auto finish = [&] {
        if (!current.isEmpty())
            owned.push_back(current.toLower());
        current.clear();
    };
    for (const auto &character : FileText::characters(name)) {
        if (!character.isLetter && !character.isNumber) {
            finish();
            previousLowercase = false;
            continue;
        }
        if (character.isUppercase && previousLowercase)
            finish();
        current.append(character.text);
        previousLowercase = character.isLowercase;
    }
    finish();
    for (const QString &token : owned)
        out.push_back(token);
}

// One query word with what the tests need of it. An ASCII word of up to
// 64 characters also keeps, per character, the bit mask of its positions,
// for the bit-parallel distance (Myers) against ASCII tokens.
struct Word
{
    QString text;
    Characters characters;
    qsizetype length;
    bool bitParallel = false;
    std::array<quint64, 128> positions{};
};

// The Levenshtein distance of the word to an ASCII token, one machine word
// of state per token character.
int bitParallelDistance(const Word &word, QStringView token)
{
    const quint64 last = quint64(1) << (word.length - 1);
    quint64 vp = word.length == 64 ? ~quint64(0) : (last << 1) - 1;
    quint64 vn = 0;
    int distance = int(word.length);
    for (const QChar c : token) {
        const quint64 match = word.positions[c.unicode() & 0x7f];
        const quint64 x = match | vn;
        const quint64 d0 = (((x & vp) + vp) ^ vp) | x;
        quint64 hp = vn | ~(d0 | vp);
        const quint64 hn = d0 & vp;
        if (hp & last)
            ++distance;
        if (hn & last)
            --distance;
        hp = (hp << 1) | 1;
        vp = (hn << 1) | ~(d0 | hp);
        vn = hp & d0;
    }
    return distance;
}

double score(const IndexedFile &file, const QString &query, const std::vector<Word> &words,
             const QSet<QString> &contentMatches)
{
    // The lowercased name, in a buffer kept between records: an ASCII name
    // is lowercased in place of the last one.
    thread_local QString lowered;
    const bool asciiName = isAscii(file.name);
    if (asciiName) {
        lowered.resize(file.name.size());
        QChar *out = lowered.data();
        const QChar *in = file.name.constData();
        for (qsizetype i = 0; i < file.name.size(); ++i) {
            const char16_t c = in[i].unicode();
            out[i] = QChar(c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c);
        }
    } else {
        lowered = file.name.toLower();
    }
    // The name without its extension; a leading or a final dot starts none.
    const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
    const QStringView stem =
        dot <= 0 || dot == lowered.size() - 1 ? QStringView(lowered) : QStringView(lowered).left(dot);

    thread_local std::vector<QString> owned;
    thread_local std::vector<QStringView> nameTokens;
    bool tokenized = false;
    const auto ensureTokens = [&] {
        if (!tokenized)
            tokens(file.name, lowered, owned, nameTokens, asciiName);
        tokenized = true;
    };

    double base = words.size() >= 2 && lowered.contains(query) ? 5.0 : 0.0;
    double points = 0;
    size_t matched = 0;
    for (const Word &word : words) {
        double earned = 0;
        if (word.text == stem || word.text == lowered) {
            earned = 6;
        } else if (lowered.contains(word.text)) {
            // Every token is a piece of the lowercased name, so a word that
            // is not in the name is no token either.
            ensureTokens();
            if (std::find(nameTokens.begin(), nameTokens.end(), QStringView(word.text)) != nameTokens.end())
                earned = 4;
            else if (lowered.startsWith(word.text))
                earned = 3;
            else
                earned = 2;
        } else if (word.length >= 4) {
            ensureTokens();
            const int allowed = word.length < 6 ? 1 : 2;
            bool fuzzy = false;
            for (const QStringView token : nameTokens) {
                const Characters tokenCharacters(token, asciiName);
                if (std::abs(tokenCharacters.size() - word.length) > allowed)
                    continue;
                const int apart = word.bitParallel && asciiName ? bitParallelDistance(word, token)
                                                                : distance(word.characters, tokenCharacters, allowed);
                if (apart <= allowed) {
                    fuzzy = true;
                    break;
                }
            }
            bool inOrder = false;
            for (qsizetype t = 0; !fuzzy && !inOrder && t < qsizetype(nameTokens.size()); ++t) {
                const Characters tokenCharacters(nameTokens[size_t(t)], asciiName);
                const qsizetype tokenLength = tokenCharacters.size();
                inOrder = tokenLength >= word.length && tokenLength - word.length <= 5
                          && subsequence(word.characters, tokenCharacters);
            }
            earned = fuzzy ? 2 : inOrder ? 1 : 0;
        }
        if (earned > 0) {
            points += earned;
            ++matched;
        }
    }
    const bool foundByText = contentMatches.contains(file.path);
    if (matched == 0)
        return foundByText ? 1.5 : 0.0;
    return base + points + (matched == words.size() ? 2.0 : 0.0) + (foundByText ? 0.5 : 0.0);
}

std::vector<Word> scoringWords(const QStringList &words)
{
    std::vector<Word> result;
    result.reserve(size_t(words.size()));
    for (const QString &word : words) {
        Word entry{word, Characters(QStringView()), 0};
        result.push_back(std::move(entry));
    }
    // The character views point into the list's own strings, which stay put.
    for (qsizetype i = 0; i < words.size(); ++i) {
        Word &word = result[size_t(i)];
        word.characters = Characters(words[i]);
        word.length = word.characters.size();
        word.bitParallel = word.characters.isAsciiText() && word.length >= 1 && word.length <= 64;
        if (word.bitParallel)
            for (qsizetype j = 0; j < word.length; ++j)
                word.positions[words[i][j].unicode() & 0x7f] |= quint64(1) << j;
    }
    return result;
}

} // namespace

QList<IndexedFile> search(const QList<IndexedFile> &candidates, const std::optional<QString> &query,
                          const std::optional<QString> &category, const std::optional<QDateTime> &since, int limit,
                          const QSet<QString> &contentMatches)
{
    if (limit <= 0)
        return {};
    const QString wanted = category ? category->toLower() : QString();
    std::vector<const IndexedFile *> kept;
    kept.reserve(size_t(candidates.size()));
    for (const IndexedFile &file : candidates) {
        if (!wanted.isEmpty() && file.category != wanted)
            continue;
        if (since && file.modified < *since)
            continue;
        kept.push_back(&file);
    }

    const QString text = FileText::trimmed(query.value_or(QString())).toLower();
    QStringList words = FileText::words(text);
    words.removeIf([](const QString &word) { return FileText::length(word) < 2; });

    QList<IndexedFile> result;
    if (words.isEmpty()) {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const IndexedFile *a, const IndexedFile *b) { return a->modified > b->modified; });
        for (size_t i = 0; i < kept.size() && result.size() < limit; ++i)
            result.append(*kept[i]);
        return result;
    }

    const std::vector<Word> scoring = scoringWords(words);
    struct Scored
    {
        double score;
        qint64 modified;
        const IndexedFile *file;
    };
    std::vector<Scored> scored;
    for (const IndexedFile *file : kept) {
        const double value = score(*file, text, scoring, contentMatches);
        if (value > 0)
            scored.push_back({value, file->modified.toMSecsSinceEpoch(), file});
    }
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.modified > b.modified;
    });
    for (size_t i = 0; i < scored.size() && result.size() < limit; ++i)
        result.append(*scored[i].file);
    return result;
}

double matchScore(const IndexedFile &file, const QString &query, const QStringList &words,
                  const QSet<QString> &contentMatches)
{
    return score(file, query, scoringWords(words), contentMatches);
}

QSet<QString> tokenize(const QString &name)
{
    std::vector<QString> owned;
    std::vector<QStringView> views;
    const QString lowered = name.toLower();
    tokens(name, lowered, owned, views, isAscii(name));
    QSet<QString> result;
    for (const QStringView token : views)
        result.insert(token.toString());
    return result;
}

int editDistance(const QString &a, const QString &b, int max)
{
    return distance(Characters(a), Characters(b), max);
}

bool fuzzyWordMatch(const QString &word, const QSet<QString> &tokens)
{
    const Characters characters(word);
    const int allowed = characters.size() < 6 ? 1 : 2;
    return std::any_of(tokens.begin(), tokens.end(), [&](const QString &token) {
        const Characters tokenCharacters(token);
        return std::abs(tokenCharacters.size() - characters.size()) <= allowed
            && distance(characters, tokenCharacters, allowed) <= allowed;
    });
}

bool subsequenceInToken(const QString &word, const QSet<QString> &tokens)
{
    const Characters characters(word);
    return std::any_of(tokens.begin(), tokens.end(), [&](const QString &token) {
        const Characters tokenCharacters(token);
        return tokenCharacters.size() >= characters.size() && tokenCharacters.size() - characters.size() <= 5
            && subsequence(characters, tokenCharacters);
    });
}

bool isSubsequence(const QString &word, const QString &token)
{
    return subsequence(Characters(word), Characters(token));
}

} // namespace Tessaline::FileRanking
