#pragma once

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace Tessaline {

// What our atomic write (writeFileAtomically) leaves when the program is
// killed in its middle: the new contents, whole or in part, under
// "<name>.tessaline-save-<16 hexadecimal digits>" beside the file, which
// nothing else removes. The mark and the random part are a shape no person
// gives a copy of their own: "<name>.backup", "<name>.before" or
// "<name>.250101" are never taken for one.
inline constexpr QLatin1String writeLeftoverMark{".tessaline-save-"};
inline constexpr qsizetype writeLeftoverRandomLength = 16;

// How old a leftover must be before a sweep removes it: a younger one may
// be a save of this process or another of ours still under way.
inline constexpr std::chrono::seconds writeLeftoverAge{60};

// A new name for the temporary file of a save of `fileName`, of the shape
// above, with a random part from the system's generator.
[[nodiscard]] QString newWriteLeftoverName(const QString &fileName);

// "<name>.tessaline-save-<16 hexadecimal digits>": the name of the file
// such a leftover stands for, or nothing.
[[nodiscard]] QString leftoverOf(const QString &entry);

// Removes every regular file of `folder` (not of its subfolders) that
// belongs to this user, whose name `isOurs` accepts and whose last change is
// at least `minimumAge` ago, and gives the names removed, in name order.
// Links, folders and everything else are left alone. What every sweep of
// the program's own leftovers is made of.
QStringList removeOwnStaleFiles(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
                                std::chrono::seconds minimumAge);

// The same for the leftovers of the files whose names `isOurs` accepts. For
// the launch, before the owner writes again.
QStringList removeWriteLeftovers(const QString &folder, const std::function<bool(const QString &name)> &isOurs,
                                 std::chrono::seconds minimumAge = writeLeftoverAge);

// The same for one file: its leftovers beside it and, where it is a link,
// those beside the file the link leads to (where its saves write). Gives
// the paths removed.
QStringList removeWriteLeftoversOf(const QString &path, std::chrono::seconds minimumAge = writeLeftoverAge);

} // namespace Tessaline
