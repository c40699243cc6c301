#include "Tessaline/App/AppServices.h"

#include "Platform/Linux/TrackerMetadataSearch.h"
#include "Platform/Linux/CanberraSystemSound.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/EdsCalendarStore.h"
#include "Platform/Linux/FreedesktopFileManager.h"
#include "Platform/Linux/LogindSystemEvents.h"
#include "Platform/Linux/XScreenSaverInputIdle.h"
#include "Platform/Linux/PocketSphinxSpeechRecognition.h"
#include "Platform/Linux/PulseAudioActivity.h"
#include "Platform/Linux/PulseAudioCapture.h"
#include "Platform/Linux/PulseAudioOutputVolume.h"
#include "Platform/Linux/PulseAudioOutput.h"
#include "Platform/Linux/NoHaptics.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/LogindBacklight.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11KeyGrab.h"
#include "Platform/Linux/X11MediaKeys.h"
#include "Platform/Linux/QtNetworkPathMonitor.h"
#include "Platform/Linux/QtPasteboard.h"
#include "Platform/Linux/SecretServiceKeychain.h"
#include "Platform/Linux/XTestSyntheticKeys.h"
#include "Platform/Linux/XdgAutostartLoginItems.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/JsonFilePreferencesStore.h"
#include "Tessaline/Speech/MicrophoneCaptureDriver.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace Tessaline {

namespace {
const QString applicationIdentifier = QStringLiteral("com.marrowfinches.tessaline");

// One microphone over the sound server's capture, which it keeps alive.
struct Microphone
{
    Microphone(std::shared_ptr<Platform::PulseAudioCapture> capture, Preferences &defaults)
        : capture(std::move(capture)), driver(*this->capture, defaults)
    {
    }
    std::shared_ptr<Platform::PulseAudioCapture> capture;
    MicrophoneCaptureDriver driver;
};

// The speech engines over the sound server (one connection, made when a
// microphone or a playback stream first opens), the desktop's recogniser and
// the on-device models.
SpeechPlatform systemSpeech(Preferences &defaults, std::shared_ptr<Platform::PulseAudioContext> sound)
{
    SpeechPlatform speech;
    auto capture = std::make_shared<Platform::PulseAudioCapture>(std::move(sound));
    speech.microphone = [capture, defaults = &defaults]() -> std::shared_ptr<SpeechCaptureDriver> {
        auto microphone = std::make_shared<Microphone>(capture, *defaults);
        return std::shared_ptr<SpeechCaptureDriver>(microphone, &microphone->driver);
    };
    speech.recognition = std::make_shared<Platform::PocketSphinxSpeechRecognition>();
    speech.streamingLoader = ParakeetRuntime::transducerLoader();
    speech.accurateLoader = TdtRuntime::transducerLoader();
    speech.modelLocations = LocalSpeechModels::defaultLocations();
    speech.locale = [] { return QLocale::system(); };
    return speech;
}
} // namespace

int runSystemAlert(const ModalAlert &alert)
{
    QMessageBox box;
    switch (alert.style) {
    case ModalAlert::Style::informational: box.setIcon(QMessageBox::Information); break;
    case ModalAlert::Style::warning: box.setIcon(QMessageBox::Warning); break;
    case ModalAlert::Style::critical: box.setIcon(QMessageBox::Critical); break;
    }
    box.setWindowTitle(QStringLiteral("Tessaline"));
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton *> buttons;
    for (const QString &title : alert.buttons)
        buttons << box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    if (!buttons.isEmpty())
        box.setDefaultButton(static_cast<QPushButton *>(buttons.first()));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

AppServices makeSystemServices()
{
    AppServices services;
    services.clock = std::make_unique<SystemClock>();
    services.defaults = std::make_unique<Preferences>(std::make_shared<JsonFilePreferencesStore>(), applicationIdentifier);
    services.executablePath = QCoreApplication::applicationFilePath();
    services.loginItems = std::make_unique<Platform::XdgAutostartLoginItems>(services.executablePath);
    services.keychain = std::make_unique<Platform::SecretServiceKeychain>();
    services.networkPathMonitor = std::make_unique<Platform::QtNetworkPathMonitor>();
    services.bundleIdentifier = applicationIdentifier;
    services.updateBundle = UpdateBundle::current();
    services.environment = AppConfig::processEnvironment();
    // Queued, so that a termination during the launch sequence, before the
    // event loop runs, still ends the process once it starts.
    services.terminate = [](int status) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
                                  Qt::QueuedConnection);
    };
    services.startDetached = [](const QString &program, const QStringList &arguments) {
        return QProcess::startDetached(program, arguments);
    };
    auto *clock = static_cast<SystemClock *>(services.clock.get());
    services.displays = std::make_unique<Platform::QtDisplayProbe>(*clock);
    services.input = std::make_unique<Platform::X11GlobalInput>();
    services.mediaKeys = std::make_unique<Platform::X11MediaKeys>(services.input.get());
    services.keyGrab = std::make_unique<Platform::X11KeyGrab>();
    services.backlight = std::make_unique<Platform::LogindBacklight>();
    services.nowPlayingAdapter = &MediaRemoteAdapter::locate;
    services.windows = std::make_unique<Platform::X11DesktopWindows>();
    services.fileManager = std::make_unique<Platform::FreedesktopFileManager>();
    services.desktopCalendarsAnswer = &Platform::EdsCalendarStore::registryAnswers;
    services.haptics = std::make_unique<Platform::NoHaptics>();
    services.systemSound = std::make_unique<Platform::CanberraSystemSound>();
    services.metadataSearch = std::make_unique<Platform::TrackerMetadataSearch>();
    // Follows other applications' focus from the start.
    services.accessibility = std::make_unique<Platform::AtspiAccessibility>();
    services.pasteboard = std::make_unique<Platform::QtPasteboard>();
    services.keys = std::make_unique<Platform::XTestSyntheticKeys>();
    auto systemEvents = std::make_unique<Platform::LogindSystemEvents>(QDBusConnection::systemBus(), clock);
    // Timers sleep with the machine; work that fell due meanwhile runs at wake.
    QObject::connect(systemEvents.get(), &Platform::SystemEvents::didWake, clock, &SystemClock::systemDidWake);
    services.systemEvents = std::move(systemEvents);
    services.inputIdle = std::make_unique<Platform::XScreenSaverInputIdle>();
    services.runModalAlert = runSystemAlert;
    // One connection to the sound server for capture, playback and the output volume.
    auto sound = std::make_shared<Platform::PulseAudioContext>();
    services.audioOutput = std::make_shared<Platform::PulseAudioOutput>(sound);
    services.outputVolume = std::make_unique<Platform::PulseAudioOutputVolume>(sound);
    services.audioCapture = std::make_shared<Platform::PulseAudioCapture>(sound);
    services.audioActivity = std::make_shared<Platform::PulseAudioActivity>(sound);
    services.speech = systemSpeech(*services.defaults, sound);
    return services;
}

} // namespace Tessaline
