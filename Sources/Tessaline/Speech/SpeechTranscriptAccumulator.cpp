#include "Tessaline/Speech/SpeechTranscriptAccumulator.h"

#include <algorithm>
#include <vector>

namespace Tessaline {

namespace {

QString joined(const QString &a, const QString &b)
{
    if (b.isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    return a + QLatin1Char(' ') + b;
}

// Whether the incoming words begin with every one of the old words.
bool startsWithAll(const QStringList &incoming, const QStringList &old)
{
    return incoming.size() >= old.size() && std::equal(old.cbegin(), old.cend(), incoming.cbegin());
}

bool sharesEnough(const QStringList &old, const QStringList &incoming)
{
    return double(SpeechTranscriptAccumulator::longestCommonSubsequenceCount(old, incoming)) / double(old.size()) >= 0.7;
}

} // namespace

QString SpeechTranscriptAccumulator::text() const
{
    return joined(committed, current);
}

QStringList SpeechTranscriptAccumulator::words(const QString &text)
{
    QStringList result;
    QString word;
    for (const char32_t character : text.toLower().toUcs4()) {
        if (QChar::isLetterOrNumber(character)) {
            word += QString::fromUcs4(&character, 1);
        } else if (!word.isEmpty()) {
            result << word;
            word.clear();
        }
    }
    if (!word.isEmpty())
        result << word;
    return result;
}

int SpeechTranscriptAccumulator::longestCommonSubsequenceCount(const QStringList &a, const QStringList &b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    std::vector<int> previous(std::size_t(b.size()) + 1, 0);
    std::vector<int> row(previous.size(), 0);
    for (const QString &word : a) {
        for (qsizetype j = 1; j <= b.size(); ++j)
            row[std::size_t(j)] = word == b[j - 1] ? previous[std::size_t(j - 1)] + 1
                                                   : std::max(previous[std::size_t(j)], row[std::size_t(j - 1)]);
        std::swap(previous, row);
    }
    return previous.back();
}

bool SpeechTranscriptAccumulator::looksLikeRevision(const QString &old, const QString &incoming)
{
    const QStringList oldWords = words(old);
    const QStringList incomingWords = words(incoming);
    if (oldWords.isEmpty() || incomingWords.isEmpty())
        return false;
    if (startsWithAll(incomingWords, oldWords))
        return true;
    if (incomingWords.size() >= oldWords.size())
        return sharesEnough(oldWords, incomingWords);
    return false;
}

QString SpeechTranscriptAccumulator::reconciledFinal(const QString &current, const QString &incoming)
{
    if (current.isEmpty() || current == incoming)
        return incoming;
    const QStringList currentWords = words(current);
    const QStringList finalWords = words(incoming);
    if (currentWords.isEmpty() || finalWords.isEmpty())
        return current;
    if (startsWithAll(finalWords, currentWords))
        return incoming;
    if (finalWords.size() < currentWords.size())
        return current;
    return sharesEnough(currentWords, finalWords) ? incoming : current;
}

QString SpeechTranscriptAccumulator::updateCurrent(const QString &partial, bool afterPause)
{
    const QString trimmed = partial.trimmed();
    if (trimmed.isEmpty())
        return text();
    if (afterPause && !current.isEmpty() && !looksLikeRevision(current, trimmed))
        committed = joined(committed, current);
    current = trimmed;
    return text();
}

QString SpeechTranscriptAccumulator::commitCurrent(const std::optional<QString> &finalText)
{
    if (finalText) {
        const QString trimmed = finalText->trimmed();
        if (!trimmed.isEmpty())
            current = reconciledFinal(current, trimmed);
    }
    committed = joined(committed, current);
    current.clear();
    return committed;
}

} // namespace Tessaline
