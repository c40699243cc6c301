#pragma once

#include "Platform/PrivacyAccess.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace Tessaline {
class Preferences;
} // namespace Tessaline

namespace Tessaline::Platform {

class ConsentingCalendarStore;

// What Tessaline may use on a Linux desktop.
//
// - Microphone and speech recognition: Tessaline's own consent, remembered
//   under "Tessaline.microphoneAccessGranted" and
//   "Tessaline.speechAccessGranted" (absent: not decided yet). A request asks
//   through `askConsent` while undecided and remembers the answer.
// - Calendars: the calendar store's own consent.
// - Input monitoring: granted in an X11 session where raw XInput 2 key
//   events can be selected on the root window.
// - Accessibility: granted where the X server has XTEST and the desktop's
//   accessibility bus is on (org.a11y.Status IsEnabled).
// - Screen recording: granted in an X11 session where one pixel of the root
//   window can be read.
// - Files: the Documents, Downloads and Desktop folders, never read; a
//   request lists them.
// In a Wayland session (XDG_SESSION_TYPE "wayland") the three X11 kinds are
// never granted. Every check is made afresh; nothing is cached.
class DesktopPrivacyAccess final : public PrivacyAccess
{
public:
    static inline const QString microphoneAccessGrantedKey = QStringLiteral("Tessaline.microphoneAccessGranted");
    static inline const QString speechAccessGrantedKey = QStringLiteral("Tessaline.speechAccessGranted");

    DesktopPrivacyAccess(Preferences &defaults, std::shared_ptr<ConsentingCalendarStore> calendars);
    ~DesktopPrivacyAccess() override;

    // Asks the user whether Tessaline may use the microphone or turn speech
    // into text: true for Allow. The application fills it with its alert;
    // without it an undecided consent stays undecided.
    std::function<QCoro::Task<bool>(Kind kind)> askConsent;

    [[nodiscard]] Status status(Kind kind) const override;
    [[nodiscard]] QCoro::Task<bool> request(Kind kind) override;
    bool turnOnAccessibility() override;

    // Asks about a consent kind (microphone, speech, calendar) whatever was
    // answered before; the answer replaces the stored one. Any other kind
    // answers its status.
    QCoro::Task<bool> askAgain(Kind kind);

    // The folders a files request lists, in this order.
    [[nodiscard]] static QStringList userFolders();

private:
    [[nodiscard]] static bool isX11Session();
    [[nodiscard]] static bool canListFolders();

    Preferences &m_defaults;
    std::shared_ptr<ConsentingCalendarStore> m_calendars;
};

} // namespace Tessaline::Platform
