#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// The clean-up worker's standard output cut into lines as the worker
// protocol reads them: a line ends at LF, CR, CR LF, U+0085, U+2028 or
// U+2029; empty lines are skipped; a line whose UTF-8 form is longer than
// 999,999 bytes is dropped whole. Bytes that are not UTF-8 read as U+FFFD.
//
// At most 1,000,000 bytes of one line are kept; the rest, up to the next
// line break, is dropped as it arrives, so a worker that never ends a line
// can't exhaust memory. Any thread, one at a time.
class WorkerOutputLines
{
public:
    static constexpr qsizetype longestLine = 999'999;
    static constexpr qsizetype keptBytes = 1'000'000;

    // The lines `bytes` completes, in order.
    [[nodiscard]] QStringList append(QByteArrayView bytes);
    // The last line, when the output ended inside one.
    [[nodiscard]] std::optional<QString> finish();

private:
    void keep(QByteArrayView bytes);
    void endLine(QStringList &lines);

    enum class Held { none, c2, e2, e280 };
    QByteArray m_line;
    bool m_overlong = false;
    // The first bytes of what may be a separator of several bytes.
    Held m_held = Held::none;
};

} // namespace Tessaline
