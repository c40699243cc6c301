#include "Tessaline/Features/BrackwelDictation/WorkerOutputLines.h"

#include <algorithm>

namespace Tessaline {

namespace {

// Bytes that end a line or may begin a separator: LF, CR, the lead of
// U+0085 (C2 85) and the lead of U+2028 and U+2029 (E2 80 A8, E2 80 A9).
bool isSpecial(char byte)
{
    const auto b = static_cast<unsigned char>(byte);
    return b == 0x0A || b == 0x0D || b == 0xC2 || b == 0xE2;
}

} // namespace

void WorkerOutputLines::keep(QByteArrayView bytes)
{
    const qsizetype room = keptBytes - m_line.size();
    if (bytes.size() > room) {
        m_overlong = true;
        bytes = bytes.first(std::max<qsizetype>(room, 0));
    }
    if (!bytes.isEmpty())
        m_line.append(bytes);
}

void WorkerOutputLines::endLine(QStringList &lines)
{
    if (!m_overlong && !m_line.isEmpty()) {
        QString line = QString::fromUtf8(m_line);
        if (line.toUtf8().size() <= longestLine)
            lines << std::move(line);
    }
    m_line.clear();
    m_overlong = false;
}

QStringList WorkerOutputLines::append(QByteArrayView bytes)
{
    QStringList lines;
    qsizetype index = 0;
    while (index < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[index]);
        switch (m_held) {
        case Held::c2:
            m_held = Held::none;
            if (b == 0x85) {
                endLine(lines);
                ++index;
                continue;
            }
            keep("\xC2");
            continue; // the byte again, as an ordinary one
        case Held::e2:
            if (b == 0x80) {
                m_held = Held::e280;
                ++index;
                continue;
            }
            m_held = Held::none;
            keep("\xE2");
            continue;
        case Held::e280:
            m_held = Held::none;
            if (b == 0xA8 || b == 0xA9) {
                endLine(lines);
                ++index;
                continue;
            }
            keep("\xE2\x80");
            continue;
        case Held::none:
            break;
        }
        if (b == 0x0A || b == 0x0D) {
            // CR LF ends one line and then an empty one, which is skipped.
            endLine(lines);
            ++index;
        } else if (b == 0xC2) {
            m_held = Held::c2;
            ++index;
        } else if (b == 0xE2) {
            m_held = Held::e2;
            ++index;
        } else {
            const auto rest = bytes.sliced(index);
            const auto next = std::find_if(rest.begin(), rest.end(), isSpecial);
            const qsizetype run = next - rest.begin();
            keep(rest.first(run));
            index += run;
        }
    }
    return lines;
}

std::optional<QString> WorkerOutputLines::finish()
{
    switch (std::exchange(m_held, Held::none)) {
    case Held::c2: keep("\xC2"); break;
    case Held::e2: keep("\xE2"); break;
    case Held::e280: keep("\xE2\x80"); break;
    case Held::none: break;
    }
    QStringList lines;
    endLine(lines);
    if (lines.isEmpty())
        return std::nullopt;
    return lines.first();
}

} // namespace Tessaline
