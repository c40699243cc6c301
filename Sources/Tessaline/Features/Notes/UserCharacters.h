#pragma once

#include <QString>
#include <QTextBoundaryFinder>

namespace Tessaline {

// The first `count` user-perceived characters (extended grapheme clusters)
// of a text.
[[nodiscard]] inline QString leftCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    while (kept < count && finder.toNextBoundary() >= 0)
        ++kept;
    return finder.position() < 0 ? text : text.left(finder.position());
}

} // namespace Tessaline
