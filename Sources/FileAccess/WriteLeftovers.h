#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace Tessaline {

// What an atomic write leaves when the program is killed in its middle: the
// new contents under "<name>.XXXXXX" beside the file, six random letters or
// digits (QSaveFile links its unnamed file there before the rename; mkstemp
// makes one of that form), a full copy of the file that nothing removes.
//
// Removes every regular file of `folder` (not of its subfolders) named
// "<name>.<six letters or digits>" whose <name> `isOurs` accepts, and gives
// the names removed, in name order. Links, folders and everything else are
// left alone. For the launch, before the owner writes again.
//
// A sweep that may run while another process of ours is saving in the same
// folder gives `minimumAge`: a leftover younger than that may be a save in
// its last instant, between the link and the rename, and stays.
QStringList removeWriteLeftovers(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
                                 std::chrono::seconds minimumAge = std::chrono::seconds{0});

// "<name>.<six letters or digits>": the name of the file such a leftover
// stands for, or nothing.
[[nodiscard]] QString leftoverOf(const QString &entry);

} // namespace Tessaline
