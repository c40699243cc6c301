#include "Tessaline/Features/Files/FileText.h"

#include <unicode/uchar.h>

namespace Tessaline::FileText {

namespace {

// A code point that continues the character before it rather than starting
// one (combining marks, joiners, variation selectors).
bool extendsPrevious(char32_t codePoint)
{
    if (codePoint < 0x300)
        return false;
    const auto breakKind = UGraphemeClusterBreak(u_getIntPropertyValue(UChar32(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK));
    return breakKind == U_GCB_EXTEND || breakKind == U_GCB_ZWJ || breakKind == U_GCB_SPACING_MARK;
}

Character classify(char32_t codePoint, QStringView text)
{
    Character character{text};
    if (codePoint < 0x80) {
        const char c = char(codePoint);
        character.isUppercase = c >= 'A' && c <= 'Z';
        character.isLowercase = c >= 'a' && c <= 'z';
        character.isLetter = character.isUppercase || character.isLowercase;
        character.isNumber = c >= '0' && c <= '9';
        return character;
    }
    const auto point = UChar32(codePoint);
    character.isLetter = u_hasBinaryProperty(point, UCHAR_ALPHABETIC);
    character.isNumber = u_getIntPropertyValue(point, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    character.isUppercase = u_hasBinaryProperty(point, UCHAR_UPPERCASE);
    character.isLowercase = u_hasBinaryProperty(point, UCHAR_LOWERCASE);
    return character;
}

template<typename Visit>
void forEachCharacter(QStringView text, Visit visit)
{
    qsizetype start = -1;
    char32_t first = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        char32_t codePoint = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (start < 0 || !extendsPrevious(codePoint)) {
            if (start >= 0)
                visit(classify(first, text.mid(start, i - start)));
            start = i;
            first = codePoint;
        }
        i += width;
    }
    if (start >= 0)
        visit(classify(first, text.mid(start, i - start)));
}

} // namespace

std::vector<Character> characters(QStringView text)
{
    std::vector<Character> result;
    result.reserve(size_t(text.size()));
    forEachCharacter(text, [&result](const Character &character) { result.push_back(character); });
    return result;
}

qsizetype length(QStringView text)
{
    qsizetype count = 0;
    forEachCharacter(text, [&count](const Character &) { ++count; });
    return count;
}

QStringList words(QStringView text)
{
    QStringList result;
    qsizetype start = -1;
    qsizetype end = 0;
    forEachCharacter(text, [&](const Character &character) {
        const qsizetype offset = character.text.data() - text.data();
        if (character.isLetter || character.isNumber) {
            if (start < 0)
                start = offset;
            end = offset + character.text.size();
        } else if (start >= 0) {
            result.append(text.mid(start, end - start).toString());
            start = -1;
        }
    });
    if (start >= 0)
        result.append(text.mid(start, end - start).toString());
    return result;
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

} // namespace Tessaline::FileText
