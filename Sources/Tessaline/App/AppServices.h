#pragma once

#include "Platform/Accessibility.h"
#include "Platform/AudioActivity.h"
#include "Platform/AudioCapture.h"
#include "Platform/AudioOutput.h"
#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Platform/FileManager.h"
#include "Platform/GlobalInput.h"
#include "Platform/InputIdle.h"
#include "Platform/Haptics.h"
#include "Platform/LoginItems.h"
#include "Platform/MetadataSearch.h"
#include "Platform/SystemEvents.h"
#include "Platform/Keychain.h"
#include "Platform/NetworkPathMonitor.h"
#include "Tessaline/Features/Media/NowPlayingService.h"
#include "Platform/Backlight.h"
#include "Platform/KeyGrab.h"
#include "Platform/MediaKeys.h"
#include "Platform/OutputVolume.h"
#include "Platform/SystemSound.h"
#include "Platform/Pasteboard.h"
#include "Platform/ScreenCapture.h"
#include "Platform/SyntheticKeys.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Updates/UpdateBundle.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Speech/SpeechEngines.h"

#include <QPointF>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// A modal alert and its buttons; the first button is the default one.
struct ModalAlert
{
    enum class Style {
        informational,
        warning,
        critical,
    };
    Style style = Style::informational;
    QString messageText;
    QString informativeText;
    QStringList buttons;
};

// What the application delegate is given rather than creates: the clock, the
// preference store and the platform facilities. main() fills it with the
// Linux implementations; tests fill it with fakes and a manual clock.
struct AppServices
{
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Preferences> defaults;
    std::unique_ptr<Platform::LoginItems> loginItems;
    std::unique_ptr<Platform::DisplayProbe> displays;
    std::unique_ptr<Platform::GlobalInput> input;
    std::unique_ptr<Platform::DesktopWindows> windows;
    std::unique_ptr<Platform::Haptics> haptics;
    std::unique_ptr<Platform::SystemEvents> systemEvents;
    // How long the user has left the keyboard and pointer alone; none: the
    // proactive mail scan never waits for the user's return.
    std::unique_ptr<Platform::InputIdle> inputIdle;
    // Secrets at rest (the Secret Service).
    std::unique_ptr<Platform::Keychain> keychain;
    // Whether the machine has a usable network path.
    std::unique_ptr<Platform::NetworkPathMonitor> networkPathMonitor;
    // The default output device's volume; none: it cannot be read, and
    // nothing is ducked.
    std::unique_ptr<Platform::OutputVolume> outputVolume;
    // The built-in display's brightness; none: brightness keys pass.
    std::unique_ptr<Platform::Backlight> backlight;
    // The volume, mute and brightness keys; none: the display never shows.
    std::unique_ptr<Platform::MediaKeys> mediaKeys;
    // Takes the hold keys from the applications while they are watched;
    // none: every key still reaches them.
    std::unique_ptr<Platform::KeyGrab> keyGrab;
    // Finds the now-playing adapter; unset: nothing is ever playing.
    std::function<std::optional<MediaRemoteAdapter>()> nowPlayingAdapter;
    // Shows a file in the desktop's file manager; none: nothing is shown.
    std::unique_ptr<Platform::FileManager> fileManager;
    // Where the pointer is (global logical pixels); unset: Qt's cursor.
    std::function<QPointF()> pointerPosition;

    // The build's version and update feed.
    UpdateBundle updateBundle;
    // The desktop's event sounds; none: silent.
    std::unique_ptr<Platform::SystemSound> systemSound;
    // Whether the desktop keeps the user's calendars itself (Evolution Data
    // Server's registry answers on the session bus); unset: it does not, and
    // the calendars are Tessaline's folder of calendar files.
    std::function<bool()> desktopCalendarsAnswer;
    // The desktop's metadata index, which the file search also asks; none:
    // the file index's own list alone is searched.
    std::unique_ptr<Platform::MetadataSearch> metadataSearch;
    // Where spoken answers, voice previews and the chimes play; none:
    // nothing plays (spoken answers fail, the chimes are silent).
    std::shared_ptr<Platform::AudioOutput> audioOutput;
    // Recording from the sound server's devices, for the meeting notetaker;
    // none: no meeting can be recorded.
    std::shared_ptr<Platform::AudioCapture> audioCapture;
    // Which other programs record and play audio, for the meeting detector;
    // none: no call is detected.
    std::shared_ptr<Platform::AudioActivity> audioActivity;
    // What dictation writes into other applications with: their focused
    // elements and text, the clipboard, typed keys.
    std::unique_ptr<Platform::Accessibility> accessibility;
    std::unique_ptr<Platform::Pasteboard> pasteboard;
    std::unique_ptr<Platform::SyntheticKeys> keys;
    // Still pictures of the screen for the screen tools and the pointer
    // context; none: the X server's root window.
    std::unique_ptr<Platform::ScreenCapture> screenCapture;
    // The speech engines' desktop side: microphones, the desktop's
    // recogniser, the on-device recognisers' loaders and models, the locale.
    SpeechPlatform speech;

    // Reads one variable of the process environment; none: nothing is set.
    std::function<std::optional<QString>(const QString &name)> environment;

    // The running application's identifier; nothing for a build without one.
    std::optional<QString> bundleIdentifier;
    // The program file of this process, started again by "Relaunch".
    QString executablePath;

    // Ends the process's event loop with an exit status.
    std::function<void(int)> terminate;
    // Starts a detached program; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments)> startDetached;
    // Lets a new instance take over before this one has ended (relaunch).
    std::function<void()> releaseSingleInstance;
    // Shows a modal alert and returns once it is answered, with the index
    // of the button chosen.
    std::function<int(const ModalAlert &alert)> runModalAlert;
};

// The Linux services of a real run.
[[nodiscard]] AppServices makeSystemServices();

// The alert of a real run: a modal message box of the desktop; closing it
// answers -1.
int runSystemAlert(const ModalAlert &alert);

} // namespace Tessaline
