#include "Tessaline/Features/Media/LineSplitter.h"

namespace Tessaline {

QList<QByteArray> LineSplitter::linesAfterAdding(QByteArrayView chunk)
{
    QList<QByteArray> lines;
    QByteArrayView rest = chunk;
    for (;;) {
        const qsizetype newline = rest.indexOf('\n');
        if (newline < 0) {
            keep(rest);
            return lines;
        }
        keep(rest.first(newline));
        if (!discarding && !pending.isEmpty())
            lines.append(pending);
        pending.clear();
        discarding = false;
        rest = rest.sliced(newline + 1);
    }
}

void LineSplitter::keep(QByteArrayView bytes)
{
    if (discarding)
        return;
    if (qint64(pending.size()) + qint64(bytes.size()) > limit) {
        pending.clear();
        discarding = true;
        return;
    }
    pending.append(bytes);
}

} // namespace Tessaline
