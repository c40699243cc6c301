#pragma once

#include "Platform/LoginItems.h"

namespace Tessaline::Platform {

// Launch at login through an XDG autostart entry,
// "$XDG_CONFIG_HOME/autostart/com.marrowfinches.tessaline.desktop".
//
// - enabled: the entry exists, is not hidden and starts our program;
// - notRegistered: there is no entry, or it is hidden / switched off;
// - notFound: the program the entry would start does not exist;
// - requiresApproval does not occur on Linux desktops.
//
// The entry is read only as a regular file of at most maximumEntrySize
// bytes, there or wherever a link there leads (the user's file kept
// elsewhere; registering writes through the link into it). Making it
// removes what interrupted writes of the entry left, once a minute old
// ("com.marrowfinches.tessaline.desktop.tessaline-save-<16 hexadecimal
// digits>").
class XdgAutostartLoginItems final : public LoginItems
{
public:
    // `program` is the executable to start; `autostartFolder` defaults to
    // the XDG autostart folder of the user.
    explicit XdgAutostartLoginItems(QString program, QString autostartFolder = {});

    [[nodiscard]] LoginItemStatus status() const override;
    std::expected<void, LoginItemError> registerApplication() override;
    std::expected<void, LoginItemError> unregisterApplication() override;

    [[nodiscard]] QString entryPath() const;
    [[nodiscard]] static QString entryFileName() { return QStringLiteral("com.marrowfinches.tessaline.desktop"); }
    static constexpr qint64 maximumEntrySize = qint64(1) << 20;
    // The Exec value for `program`, quoted as desktop entries require.
    [[nodiscard]] static QString execLine(const QString &program);

private:
    QString m_program;
    QString m_folder;
};

} // namespace Tessaline::Platform
