#pragma once

#include <QByteArray>

#include <optional>

namespace Tessaline::Gzip {

// The data in the gzip format (RFC 1952), as HTTP's "Content-Encoding: gzip"
// carries it.
[[nodiscard]] QByteArray compress(const QByteArray &data);
// The data of one gzip stream; nothing when it is not one, or is cut short.
[[nodiscard]] std::optional<QByteArray> decompress(const QByteArray &data);

} // namespace Tessaline::Gzip
