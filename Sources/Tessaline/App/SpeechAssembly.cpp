// The speech engines every speech service runs on, and the on-device
// models and recognisers under them.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalCleanupRuntime.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include <QPointer>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/HttpSession.h"

namespace Tessaline {

using namespace DelegateSupport;

namespace {
// Where the desktop offers no speech recognition.
class NoSpeechRecognition final : public Platform::SpeechRecognition
{
public:
    [[nodiscard]] QList<QLocale> supportedLocales() const override { return {}; }
    [[nodiscard]] std::shared_ptr<Platform::SpeechRecognizer> recognizer(const QLocale &) override { return nullptr; }
};
} // namespace

void SpeechAssembly::build(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    // The speech engines, shared by every speech service made below.
    app.m_streamingRecognizer = std::make_unique<ParakeetRuntime>(app.speechModels(), app.accurateRecognizer(),
                                                              app.m_services.speech.locale,
                                                              app.m_services.speech.streamingLoader
                                                                  ? app.m_services.speech.streamingLoader
                                                                  : ParakeetRuntime::transducerLoader());
    app.m_cleanupRuntime = std::make_unique<LocalCleanupRuntime>(LocalCleanupRuntime::Services{app.clock(), app.speechModels()});
    app.m_localDictationSetup = std::make_unique<LocalDictationSetup>(LocalDictationSetup::Services{
        app.clock(), *app.m_streamingRecognizer, app.accurateRecognizer(), *app.m_cleanupRuntime, app.speechModels()});
    QObject::connect(app.m_localDictationSetup.get(), &LocalDictationSetup::isReadyChanged, &app, [] { releaseFreedMemory(); });
    if (!app.m_services.speech.recognition)
        app.m_services.speech.recognition = std::make_shared<NoSpeechRecognition>();
    app.m_speechEngines = std::make_unique<SpeechEngines>(SpeechEngines{
        .clock = app.clock(),
        .streaming = *app.m_streamingRecognizer,
        .accurate = app.accurateRecognizer(),
        .models = app.speechModels(),
        .microphone = app.m_services.speech.microphone,
        .recognition = *app.m_services.speech.recognition,
        .privacy = *app.m_privacyAccess,
        .locale = app.m_services.speech.locale,
        .localDictation =
            {
                .isReady = [self] { return self && self->m_localDictationSetup->isReady(); },
                .prepare =
                    [self] {
                        if (self)
                            self->m_localDictationSetup->prepare();
                    },
                .message = [self] { return self ? self->m_localDictationSetup->message() : QString(); },
            },
        .contextualStrings =
            [self] { return self ? DictationVocabulary::contextualStrings(self->defaults()) : QStringList(); },
        .speaking = {.output = app.m_services.audioOutput.get(), .defaults = &app.defaults(), .analytics = app.m_analytics.get()},
    });
}

QCoro::Task<void> AppDelegate::prepareAccurateRecognizer(QPointer<AppDelegate> self)
{
    // Loaded while the first segment is recorded; a failure shows later,
    // with that segment.
    auto pending = self->accurateRecognizer().readyManager();
    [[maybe_unused]] const auto ready = co_await pending;
}

LocalSpeechModels &AppDelegate::speechModels()
{
    if (!m_speechModels)
        m_speechModels = std::make_unique<LocalSpeechModels>(*m_http, defaults(), m_services.speech.modelLocations,
                                                             m_services.environment);
    return *m_speechModels;
}

TdtRuntime &AppDelegate::accurateRecognizer()
{
    if (!m_accurateRecognizer)
        m_accurateRecognizer = std::make_unique<TdtRuntime>(
            speechModels(), m_services.speech.accurateLoader ? m_services.speech.accurateLoader
                                                             : TdtRuntime::transducerLoader());
    return *m_accurateRecognizer;
}

} // namespace Tessaline
