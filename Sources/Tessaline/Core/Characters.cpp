#include "Tessaline/Core/Characters.h"

#include "Tessaline/Core/IcuText.h"

#include <unicode/brkiter.h>

#include <memory>

namespace Tessaline::Characters {

namespace {

std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks)
        return nullptr;
    breaks->setText(text);
    return breaks;
}

} // namespace

qsizetype count(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const icu::UnicodeString icuText = toIcu(text);
    const auto breaks = characterBreaks(icuText);
    if (!breaks)
        return scalarCount(text);
    qsizetype result = 0;
    breaks->first();
    while (breaks->next() != icu::BreakIterator::DONE)
        ++result;
    return result;
}

qsizetype scalarCount(const QString &text)
{
    qsizetype result = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
            ++index;
        ++result;
    }
    return result;
}

QString prefix(const QString &text, qsizetype characters, qsizetype scalars)
{
    if (characters <= 0 || scalars <= 0)
        return {};
    // Every character holds at least one scalar, so a text within the scalar
    // limit and holding no more units than characters allowed is whole.
    if (text.size() <= characters && text.size() <= scalars)
        return text;
    const icu::UnicodeString icuText = toIcu(text);
    const auto breaks = characterBreaks(icuText);
    qsizetype end = 0;
    qsizetype taken = 0;
    qsizetype scalarsTaken = 0;
    if (!breaks) {
        // Without ICU's rules, one scalar is one character.
        while (end < text.size() && taken < characters && taken < scalars) {
            end += text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate() ? 2 : 1;
            ++taken;
        }
        return text.left(end);
    }
    breaks->first();
    for (int32_t next = breaks->next(); next != icu::BreakIterator::DONE && taken < characters; next = breaks->next()) {
        const qsizetype more = scalarCount(text.mid(end, next - end));
        if (scalarsTaken + more > scalars)
            break;
        scalarsTaken += more;
        end = next;
        ++taken;
    }
    return text.left(end);
}

bool isLineBreak(QChar character)
{
    switch (character.unicode()) {
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case 0x0085:
    case 0x2028:
    case 0x2029: return true;
    default: return false;
    }
}

QString lineBreaksAsSpaces(const QString &text)
{
    QString shown = text;
    for (QChar &character : shown)
        if (isLineBreak(character))
            character = u' ';
    return shown;
}

QString joinedLines(const QString &text)
{
    QString joined;
    joined.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isLineBreak(text.at(at)))
            continue;
        if (at > start) {
            if (!joined.isEmpty())
                joined += u' ';
            joined += text.sliced(start, at - start);
        }
        start = at + 1;
    }
    return joined;
}

} // namespace Tessaline::Characters
