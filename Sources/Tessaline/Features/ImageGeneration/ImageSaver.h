#pragma once

#include "Platform/FileManager.h"
#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace Tessaline {

// Saving a generated picture from the notch into the user's Downloads folder.
namespace ImageSaver {

// Writes the bytes as "notch-image-<yyyyMMdd-HHmmss>.png" (local time) in
// the Downloads folder and shows the file in the file manager. A file of
// that name with other bytes is never replaced: the name gets " 2", " 3", …
// before the extension; a file with the same bytes is the saved file. The
// path of the saved file; nothing when there is no Downloads folder or the
// write fails. Main thread.
[[nodiscard]] std::optional<QString> saveToDownloads(const QByteArray &png, const Clock &clock,
                                                     Platform::FileManager &fileManager);

} // namespace ImageSaver

} // namespace Tessaline
