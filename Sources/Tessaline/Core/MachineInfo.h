#pragma once

#include <QByteArray>
#include <QString>

namespace Tessaline::MachineInfo {

// The processor architecture of the machine: "x86_64" or "arm64" (Qt's
// names; other processors by Qt's name for them).
[[nodiscard]] QString architecture();

// The Linux distribution, as /etc/os-release names it: NAME and VERSION_ID
// ("Debian GNU/Linux", "12"); either may be empty.
struct Distribution
{
    QString name;
    QString version;

    // "Debian GNU/Linux 12"; "Linux" when the file names nothing.
    [[nodiscard]] QString description() const;
};

// The running machine's, from /etc/os-release, else /usr/lib/os-release.
[[nodiscard]] Distribution distribution();
// The assignments of an os-release file (shell-style, values optionally
// quoted with " or ', backslash escapes inside double quotes).
[[nodiscard]] Distribution parseOsRelease(const QByteArray &text);

} // namespace Tessaline::MachineInfo
