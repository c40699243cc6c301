#include "Tessaline/Conversation/Widgets/SingleLineText.h"

#include "Tessaline/Core/Characters.h"

#include <algorithm>

namespace Tessaline {

SingleLineText::SingleLineText(QObject *parent) : QObject(parent) {}

QString SingleLineText::shown(const QString &text)
{
    return Characters::lineBreaksAsSpaces(text);
}

QString SingleLineText::edited(const QString &text, const QString &fieldText)
{
    const QString before = shown(text);
    if (before == fieldText)
        return text;
    const qsizetype shorter = std::min(before.size(), fieldText.size());
    qsizetype head = 0;
    while (head < shorter && before.at(head) == fieldText.at(head))
        ++head;
    qsizetype tail = 0;
    while (tail < shorter - head && before.at(before.size() - 1 - tail) == fieldText.at(fieldText.size() - 1 - tail))
        ++tail;
    // `shown` keeps the text's length, so its positions are the text's.
    return text.first(head) + fieldText.sliced(head, fieldText.size() - head - tail) + text.last(tail);
}

} // namespace Tessaline
