// What an MCP server writes on its standard output, in pieces of any size:
// the lines put together again and read as JSON-RPC replies. The line limit
// is small here, so that inputs cross it: past it nothing is kept.

#include "Tessaline/Features/MCP/MCPLineBuffer.h"
#include "Tessaline/Features/MCP/MCPClient.h"

#include <cstdint>
#include <cstdlib>

using namespace Tessaline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Split the same bytes at every position the first byte suggests: the
    // lines must not depend on where the reads were cut.
    const qsizetype step = size ? qsizetype(data[0] % 7) + 1 : 1;
    constexpr qsizetype limit = 256;
    MCPLineBuffer whole(limit);
    MCPLineBuffer pieces(limit);
    const QList<MCPLineBuffer::Line> once = whole.append(bytes);
    QList<MCPLineBuffer::Line> cut;
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        cut += pieces.append(bytes.mid(at, step));
        if (pieces.pending() > limit || (pieces.overflowed() && pieces.pending() != 0))
            std::abort();
    }
    if (once.size() != cut.size() || whole.pending() != pieces.pending() || whole.overflowed() != pieces.overflowed())
        std::abort();
    if (whole.overflowed() && !whole.append("\n{\"id\":1,\"result\":{}}\n").isEmpty())
        std::abort();
    for (qsizetype i = 0; i < once.size(); ++i) {
        if (once.at(i).message.has_value() != cut.at(i).message.has_value())
            std::abort();
        if (once.at(i).message) {
            if (*once.at(i).message != *cut.at(i).message)
                std::abort();
            if (const auto reply = MCPLineBuffer::replyTo(*once.at(i).message, 1))
                if (const auto *result = std::get_if<QJsonObject>(&reply->outcome))
                    (void)MCPClient::resultText(*result);
        }
    }
    return 0;
}
