#pragma once

#include "Platform/PrivacyAccess.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace Tessaline::Platform {

// The places where the user changes what Tessaline may use. Callers name a
// place by its privacy address: "x-apple.systempreferences:com.apple.preference.security?"
// followed by the anchor of the place ("Privacy_Microphone"); the opener
// reads the anchor and does what stands for that place on this desktop.
// Main thread only.
class PrivacyPanes
{
public:
    static inline const QString securityAddress =
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?");

    // What opening an address does here.
    struct Target
    {
        enum class Action {
            // Nothing opens: the address is unreadable, or the desktop has no
            // place for it (the guide panel explains those).
            nothing,
            // Tessaline's own consent for the kind is asked again.
            consent,
            // The file manager opens at a folder.
            folder,
        };
        Action action = Action::nothing;
        // The kind asked for again (`consent` only).
        std::optional<PrivacyAccess::Kind> kind;
        friend bool operator==(const Target &, const Target &) = default;
    };

    virtual ~PrivacyPanes() = default;

    // The address of one anchor; an invalid address when the text does not
    // form one.
    [[nodiscard]] static QUrl address(const QString &anchor) { return QUrl(securityAddress + anchor); }
    // The anchor of an address of the security pane; none for any other text.
    [[nodiscard]] static std::optional<QString> anchor(const QUrl &address);
    [[nodiscard]] static Target target(const QUrl &address);

    // Opens the place of `address`. `folder` is the folder a files-and-folders
    // address opens at; empty: the home folder.
    virtual void open(const QUrl &address, const QString &folder = {}) = 0;
};

} // namespace Tessaline::Platform
