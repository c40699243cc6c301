#pragma once

#include "Tessaline/Features/Notetaker/MeetingDetectionState.h"
#include "Tessaline/Features/Notetaker/MeetingDetector.h"

#include "Platform/AudioActivity.h"
#include "Platform/DesktopWindows.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace Tessaline {

// What the meeting detector observes on this desktop: the sound server's
// streams of other programs by application id, and, while a browser
// records, the titled windows of other programs.
namespace MeetingScan {

// A process's application id: its flatpak id (the sandbox's
// ".flatpak-info", read only as a regular file, not a link, of at most
// maximumFlatpakInfoSize bytes), else its executable's file name; empty
// when the process cannot be read.
// Far above the few lines of a sandbox's info file.
inline constexpr qint64 maximumFlatpakInfoSize = 64 * 1024;
[[nodiscard]] QString processID(qint64 pid, const QString &procRoot = QStringLiteral("/proc"),
                                qint64 maximumInfoSize = maximumFlatpakInfoSize);

// The application name of a flatpak sandbox's ".flatpak-info" (the "name"
// of its "[Application]" group); empty when it names none.
[[nodiscard]] QString flatpakApplication(const QByteArray &info);

using ProcessID = std::function<QString(qint64 pid)>;

// The streams as audio clients: the portal's id, else the application id,
// else the process's id, else the executable the stream names. Streams of
// `ownPid`, and those without any id, are left out.
[[nodiscard]] QList<AudioClient> clients(const QList<Platform::AudioActivityStream> &streams, qint64 ownPid,
                                         const ProcessID &process);
// The titled windows of other processes, owners by their process's id.
[[nodiscard]] QList<AppWindow> windows(const Platform::WindowStackSnapshot &stack, qint64 ownPid,
                                       const ProcessID &process);

// The detector's scan: the streams off the main thread (the scan keeps the
// activity alive while it runs there), then the windows when some client
// that records is a browser.
[[nodiscard]] MeetingDetector::Scan scan(std::shared_ptr<Platform::AudioActivity> activity,
                                         Platform::DesktopWindows *windows, qint64 ownPid);

} // namespace MeetingScan

} // namespace Tessaline
