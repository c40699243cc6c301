#include "Tessaline/Conversation/ResponseReveal.h"

namespace Tessaline::ResponseReveal {

namespace {

bool isStylingMark(QChar c)
{
    return c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('`') || c == QLatin1Char('~');
}

} // namespace

int wordCount(const QString &text)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (isStylingMark(c))
            continue;
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

} // namespace Tessaline::ResponseReveal
