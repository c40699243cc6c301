#pragma once

#include <QString>

#include <optional>

namespace Tessaline {

// The category word of a file: "pdf", "image", "sheet", "doc", "text",
// "code", "archive" or "other". The content type is a MIME type name as the
// desktop's shared MIME database gives it for the file's name (no content is
// read). Any thread.
namespace FileCategory {

inline const QString pdf = QStringLiteral("pdf");
inline const QString image = QStringLiteral("image");
inline const QString sheet = QStringLiteral("sheet");
inline const QString doc = QStringLiteral("doc");
inline const QString text = QStringLiteral("text");
inline const QString code = QStringLiteral("code");
inline const QString archive = QStringLiteral("archive");
inline const QString other = QStringLiteral("other");

// The content type of the file at `path`, from its name; nothing when the
// database knows no type for it.
[[nodiscard]] std::optional<QString> contentType(const QString &path);

// The category of the file at `path`, with its content type read from its name.
[[nodiscard]] QString of(const QString &path);

// The category from the content type where one of its tests applies, else
// from the lowercased extension of `path`.
[[nodiscard]] QString of(const QString &path, const std::optional<QString> &contentType);

// The part of the last path component after its last ".", or nothing.
[[nodiscard]] QString pathExtension(const QString &path);

} // namespace FileCategory

} // namespace Tessaline
