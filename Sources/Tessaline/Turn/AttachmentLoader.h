#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QByteArray>
#include <QImage>
#include <QUrl>

#include <optional>

namespace Tessaline {

// Turns a file into an attachment that can go with a question: images are
// redrawn as JPEG no larger than 1568 pixels on their longer side, PDFs go
// whole as base64 up to 28 MiB, and every other file is read as UTF-8 text
// up to its first 400 KiB. Blocking (file reads, image decoding): call it off
// the main thread.
namespace AttachmentLoader {

inline constexpr int longestImageSide = 1568;
inline constexpr int jpegQuality = 80;
inline constexpr qint64 pdfLimit = 29'360'128;
inline constexpr qint64 textPrefix = 409'600;
// The largest image file opened; as much as the decoder may take at once.
inline constexpr qint64 imageFileLimit = qint64(512) << 20;

// Whether the extension, compared in lower case, names an image.
[[nodiscard]] bool isImageExtension(const QString &extension);

// The attachment for the file at `url`, or nothing when the file cannot be
// used (unreadable, an image that does not decode, a PDF over the limit, a
// text prefix that is not UTF-8). Never throws.
[[nodiscard]] std::optional<Attachment> load(const QUrl &url);

// The image redrawn at its attachment size and encoded as JPEG; nothing when
// it cannot be drawn or encoded.
[[nodiscard]] std::optional<QByteArray> redrawnJpeg(const QImage &image);

// The leading bytes of a text file decoded as UTF-8. When `truncated`, a
// character that the cut split in two is left out; any other invalid byte
// gives nothing.
[[nodiscard]] std::optional<QString> decodeTextPrefix(QByteArray prefix, bool truncated);

} // namespace AttachmentLoader

} // namespace Tessaline
