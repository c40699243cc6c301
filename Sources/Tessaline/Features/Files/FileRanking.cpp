#include "Tessaline/Features/Files/FileRanking.h"

#include "Tessaline/Features/Files/FileText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace Tessaline::FileRanking {

namespace {

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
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
    explicit Characters(QStringView text) : m_text(text), m_ascii(isAscii(text))
    {
        if (!m_ascii)
            for (const auto &character : FileText::characters(text))
                m_pieces.push_back(character.text);
    }
    [[nodiscard]] qsizetype size() const { return m_ascii ? m_text.size() : qsizetype(m_pieces.size()); }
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

int distance(const Characters &a, const Characters &b, int max)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    if (std::abs(n - m) > max)
        return max + 1;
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
void tokens(const QString &name, const QString &lowered, std::vector<QString> &owned, std::vector<QStringView> &out)
{
    out.clear();
    if (isAscii(name)) {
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

// One query word with what the tests need of it.
struct Word
{
    QString text;
    Characters characters;
    qsizetype length;
};

double score(const IndexedFile &file, const QString &query, const std::vector<Word> &words,
             const QSet<QString> &contentMatches)
{
    const QString lowered = file.name.toLower();
    const QString extension = [&] {
        // A leading or a final dot starts no extension.
        const qsizetype dot = lowered.lastIndexOf(QLatin1Char('.'));
        return dot <= 0 || dot == lowered.size() - 1 ? QString() : lowered.mid(dot);
    }();
    const QStringView stem = QStringView(lowered).left(lowered.size() - extension.size());

    thread_local std::vector<QString> owned;
    thread_local std::vector<QStringView> nameTokens;
    bool tokenized = false;
    const auto ensureTokens = [&] {
        if (!tokenized)
            tokens(file.name, lowered, owned, nameTokens);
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
            bool inOrder = false;
            for (const QStringView token : nameTokens) {
                const Characters tokenCharacters(token);
                const qsizetype tokenLength = tokenCharacters.size();
                if (!fuzzy && std::abs(tokenLength - word.length) <= allowed
                    && distance(word.characters, tokenCharacters, allowed) <= allowed)
                    fuzzy = true;
                if (!inOrder && tokenLength >= word.length && tokenLength - word.length <= 5
                    && subsequence(word.characters, tokenCharacters))
                    inOrder = true;
                if (fuzzy)
                    break;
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
        result[size_t(i)].characters = Characters(words[i]);
        result[size_t(i)].length = result[size_t(i)].characters.size();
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
    std::vector<std::pair<double, const IndexedFile *>> scored;
    for (const IndexedFile *file : kept) {
        const double value = score(*file, text, scoring, contentMatches);
        if (value > 0)
            scored.emplace_back(value, file);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return a.second->modified > b.second->modified;
    });
    for (size_t i = 0; i < scored.size() && result.size() < limit; ++i)
        result.append(*scored[i].second);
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
    tokens(name, lowered, owned, views);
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
