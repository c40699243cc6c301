#pragma once

#include <QByteArray>
#include <QColor>
#include <QFuture>

#include <optional>

namespace Tessaline {

// The accent colour of a cover: the image's average colour with its
// saturation raised by 40 % (up to full) and its brightness held between
// 60 % and 90 %. Decoding and averaging run off the main thread.
namespace ArtworkColor {

// Images larger than this many megabytes once decoded are not read.
constexpr int allocationLimitMegabytes = 64;

// None for no bytes (at once) or bytes that are no image.
[[nodiscard]] QFuture<std::optional<QColor>> accent(std::optional<QByteArray> artwork);
// The same, on the calling thread.
[[nodiscard]] std::optional<QColor> accentNow(const QByteArray &artwork);

} // namespace ArtworkColor

} // namespace Tessaline
