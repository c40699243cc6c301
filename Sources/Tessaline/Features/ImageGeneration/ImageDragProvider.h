#pragma once

#include <QByteArray>
#include <QStringList>

class QMimeData;

namespace Tessaline {

// What a generated picture carries when the user drags it out of the notch.
namespace ImageDragProvider {

inline const QString fileName = QStringLiteral("Generated Image.png");
inline const QString folderPrefix = QStringLiteral("TessalineDrag-");

// The picture as a file "Generated Image.png" in a new "TessalineDrag-<UUID>"
// folder of the temporary directory, offered by its address; when that file
// cannot be written, the PNG bytes themselves. The caller (the drag) owns
// the data. The folders are removed when the application quits.
[[nodiscard]] QMimeData *make(const QByteArray &png);

// The drag folders made so far and not removed.
[[nodiscard]] QStringList temporaryFolders();
// Removes them (at quit).
void removeTemporaryFolders();

} // namespace ImageDragProvider

} // namespace Tessaline
