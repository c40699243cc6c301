#pragma once

#include <QByteArray>
#include <QList>

namespace Tessaline {

// Cuts arriving byte chunks into complete lines (without their line feed),
// dropping empty lines and, whole, every line longer than `limit` bytes.
struct LineSplitter
{
    // The now-playing listener's lines carry artwork inline; one line may
    // take at most this much.
    static constexpr qint64 nowPlayingLimit = 67'108'864;

    qint64 limit = nowPlayingLimit;
    QByteArray pending;
    bool discarding = false;

    // The lines this chunk completes, in order. Bytes after the last line
    // feed wait for the next chunk.
    [[nodiscard]] QList<QByteArray> linesAfterAdding(QByteArrayView chunk);

private:
    void keep(QByteArrayView bytes);
};

} // namespace Tessaline
