// The clean-up worker's output from anywhere, cut into lines: however the
// bytes arrive in pieces, the same lines come out, none empty, none holding
// a line break, none longer than the limit; and each line read as a reply.

#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Features/BrackwelDictation/WorkerOutputLines.h"

#include <cstdint>
#include <cstdlib>

using Tessaline::LocalCleanupRuntime;
using Tessaline::WorkerOutputLines;

namespace {

QStringList linesOf(QByteArrayView bytes, qsizetype piece)
{
    WorkerOutputLines reader;
    QStringList lines;
    for (qsizetype start = 0; start < bytes.size(); start += piece)
        lines += reader.append(bytes.sliced(start, std::min(piece, bytes.size() - start)));
    if (const auto last = reader.finish())
        lines << *last;
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList whole = linesOf(bytes, std::max<qsizetype>(bytes.size(), 1));
    for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(7)})
        if (linesOf(bytes, piece) != whole)
            std::abort();
    for (const QString &line : whole) {
        if (line.isEmpty() || line.toUtf8().size() > WorkerOutputLines::longestLine)
            std::abort();
        for (const QChar c : line)
            if (c == u'\n' || c == u'\r' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029')
                std::abort();
        const auto reply = LocalCleanupRuntime::WorkerLine::decode(line);
        // A reply is a JSON object, which starts with "{" after white space.
        if (reply && !line.trimmed().startsWith(u'{'))
            std::abort();
    }
    // The whole input as one line, as a reply reads it.
    (void)LocalCleanupRuntime::WorkerLine::decode(QString::fromUtf8(bytes));
    return 0;
}
