#pragma once

#include "Platform/PrivacyPanes.h"

#include <functional>

namespace Tessaline::Platform {

class DesktopPrivacyAccess;

// The privacy places of a Linux desktop. The microphone, speech-recognition
// and calendar places ask Tessaline's consent again (the answer replaces the
// stored one), the files-and-folders place opens the file manager at the
// folder, and the places for input monitoring, accessibility, screen capture
// and automation open nothing: the desktop has no switch of that kind to
// show, and the guide panel explains what to do instead. The consent is
// asked from the event loop, after open() has returned, as a settings
// window would come up on its own.
class DesktopPrivacyPanes final : public PrivacyPanes
{
public:
    explicit DesktopPrivacyPanes(DesktopPrivacyAccess &access);

    // Shows a folder in the desktop's file manager; by default the desktop's
    // handler of file addresses.
    std::function<bool(const QUrl &folder)> openFolder;

    void open(const QUrl &address, const QString &folder = {}) override;

private:
    DesktopPrivacyAccess &m_access;
};

} // namespace Tessaline::Platform
