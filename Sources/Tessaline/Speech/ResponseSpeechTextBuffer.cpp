#include "Tessaline/Speech/ResponseSpeechTextBuffer.h"

#include "Tessaline/Core/IcuText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <functional>
#include <memory>

namespace Tessaline {

namespace {

// Calls `visit(start, end, firstCodePoint)` for every user-perceived
// character of the text, in order; stops when it returns false.
void eachCharacter(const QString &text, const std::function<bool(qsizetype, qsizetype, char32_t)> &visit)
{
    if (text.isEmpty())
        return;
    const icu::UnicodeString icuText = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        // Without ICU's rules every code point counts as a character.
        for (qsizetype index = 0; index < text.size();) {
            const char32_t code = icuText.char32At(int32_t(index));
            const qsizetype next = index + (code > 0xFFFF ? 2 : 1);
            if (!visit(index, next, code))
                return;
            index = next;
        }
        return;
    }
    breaks->setText(icuText);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next())
        if (!visit(start, end, char32_t(icuText.char32At(start))))
            return;
}

bool endsSentence(char32_t character)
{
    return character == U'.' || character == U'!' || character == U'?' || character == U';';
}

// Runs of characters that are not white space.
int wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    eachCharacter(text, [&](qsizetype, qsizetype, char32_t code) {
        const bool space = ResponseSpeechTextBuffer::isWhiteSpace(code);
        if (!space && !inWord)
            ++words;
        inWord = !space;
        return true;
    });
    return words;
}

} // namespace

bool ResponseSpeechTextBuffer::isWhiteSpace(char32_t character)
{
    return u_hasBinaryProperty(UChar32(character), UCHAR_WHITE_SPACE);
}

QString ResponseSpeechTextBuffer::trimmed(const QString &text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last) {
        const char32_t code = QStringView(text).mid(first).toUcs4().value(0);
        if (!isWhiteSpace(code))
            break;
        first += code > 0xFFFF ? 2 : 1;
    }
    while (last > first) {
        qsizetype start = last - 1;
        if (text[start].isLowSurrogate() && start > first && text[start - 1].isHighSurrogate())
            --start;
        const char32_t code = QStringView(text).mid(start, last - start).toUcs4().value(0);
        if (!isWhiteSpace(code))
            break;
        last = start;
    }
    return text.mid(first, last - first);
}

std::optional<qsizetype> ResponseSpeechTextBuffer::boundary() const
{
    std::optional<qsizetype> found;
    int words = 0;
    std::optional<char32_t> previous;
    eachCharacter(m_pending, [&](qsizetype, qsizetype end, char32_t code) {
        if (isWhiteSpace(code)) {
            if (previous && !isWhiteSpace(*previous))
                ++words;
            if (previous && endsSentence(*previous)) {
                found = end;
                return false;
            }
            if ((!m_emittedOpening && words > openingWordLimit) || (m_emittedOpening && words >= phraseWordLimit)) {
                found = end;
                return false;
            }
        }
        previous = code;
        return true;
    });
    return found;
}

QStringList ResponseSpeechTextBuffer::append(const QString &text)
{
    m_pending += text;
    QStringList phrases;
    while (const std::optional<qsizetype> end = boundary()) {
        const QString cut = trimmed(m_pending.left(*end));
        m_pending.remove(0, *end);
        if (cut.isEmpty())
            continue;
        phrases << cut;
        m_emittedOpening = true;
    }
    return phrases;
}

std::optional<QString> ResponseSpeechTextBuffer::flushOpening()
{
    if (m_emittedOpening)
        return std::nullopt;
    std::optional<qsizetype> afterLastSpace;
    eachCharacter(m_pending, [&](qsizetype, qsizetype end, char32_t code) {
        if (isWhiteSpace(code))
            afterLastSpace = end;
        return true;
    });
    if (!afterLastSpace)
        return std::nullopt;
    const QString cut = trimmed(m_pending.left(*afterLastSpace));
    if (wordCount(cut) < openingFlushWords)
        return std::nullopt;
    m_pending.remove(0, *afterLastSpace);
    m_emittedOpening = true;
    return cut;
}

std::optional<QString> ResponseSpeechTextBuffer::finish()
{
    const QString rest = trimmed(m_pending);
    m_pending.clear();
    if (rest.isEmpty())
        return std::nullopt;
    return rest;
}

} // namespace Tessaline
