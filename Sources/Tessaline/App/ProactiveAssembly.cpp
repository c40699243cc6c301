// The proactive cards: their voice, their coordinator (made on first use)
// and its callbacks.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Features/Proactive/ProactiveArrivalChime.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include <QPointer>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

namespace Tessaline {

using namespace DelegateSupport;

void ProactiveAssembly::build(AppDelegate &app)
{
    app.m_proactiveSpeech = std::make_unique<SpeechService>(*app.m_speechEngines);
}

ProactiveCoordinator &AppDelegate::proactive()
{
    if (!m_proactive) {
        const QPointer<AppDelegate> self(this);
        m_proactive = std::make_unique<ProactiveCoordinator>(
            ProactiveCoordinator::Services{.clock = &clock(),
                                           .defaults = &defaults(),
                                           .auth = m_auth.get(),
                                           .managed = m_conversation->managed(),
                                           .analytics = m_analytics.get(),
                                           .systemEvents = m_services.systemEvents.get(),
                                           .inputIdle = m_services.inputIdle.get(),
                                           .calendarStore = m_calendarStore,
                                           .calendar = {},
                                           .selectedAccount = {},
                                           .googleAPI = {},
                                           .measure = {}},
            m_proactiveSpeech.get(),
            [self](const QString &text) {
                if (self)
                    self->m_proactiveSpeech->speak(text, self->m_auth.get());
            },
            [self] {
                if (self)
                    self->m_proactiveSpeech->stopSpeaking();
            });
    }
    return *m_proactive;
}

void ProactiveAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    ProactiveCoordinator &cards = app.proactive();
    cards.setNotetaker(&app.notetaker());
    cards.isAvailable = [self] { return self && self->proactiveIsAvailable(); };
    cards.availableUpdate = [self]() -> std::optional<std::pair<QString, QDateTime>> {
        if (!self || !self->m_updates->available())
            return std::nullopt;
        const UpdateController::Available &update = *self->m_updates->available();
        return std::pair(update.version, update.foundAt);
    };
    cards.installUpdate = [self] {
        if (!self)
            return;
        UpdateController &updates = *self->m_updates;
        updates.start();
        updates.setAvailable(std::nullopt);
        if (updates.controller())
            updates.controller()->checkForUpdates();
    };
    cards.openFeedback = [self] {
        if (self)
            self->openSettings(QStringLiteral("feedback"));
    };
    cards.composeEvent = [self](const QString &title, const QDateTime &start, const QDateTime &end,
                                const QString &notes) {
        if (self)
            self->m_conversation->showCalendarDraft(title, start, end, notes);
    };
    // A card gives way to whatever the user does, also once the delegate is gone.
    cards.shouldPreempt = [self] { return !self || self->proactiveShouldPreempt(); };
    cards.canPresent = [self] {
        if (!self)
            return false;
        if (self->m_viewModel->stance() == NotchViewModel::Stance::open)
            return false;
        const auto &preempt = self->proactive().shouldPreempt;
        return !(preempt && preempt());
    };
    cards.open = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    cards.close = [self] {
        if (self)
            self->m_viewModel->close();
    };
    cards.openURL = [self](const QUrl &url) { return self && self->m_workspace && self->m_workspace->openURL(url); };
    cards.openCalendarApplication = [self] { return self && self->m_workspace && self->m_workspace->openDefaultCalendar(); };
    const auto capture = [self](bool starting) {
        if (self)
            self->cardVoiceCaptureChanged(starting);
    };
    cards.askVoice()->onCaptureChanged = capture;
    cards.replyVoice()->onCaptureChanged = capture;
    // Each card voice listens through a speech engine of its own.
    const auto makeSpeech = [self]() -> std::unique_ptr<SpeechService> {
        return self ? std::make_unique<SpeechService>(*self->m_speechEngines) : nullptr;
    };
    cards.askVoice()->makeSpeech = makeSpeech;
    cards.replyVoice()->makeSpeech = makeSpeech;
    cards.pasteboard = app.m_services.pasteboard.get();
    if (app.m_services.audioOutput) {
        app.m_arrivalChime = std::make_unique<ProactiveArrivalChime>(app.clock(), *app.m_services.audioOutput);
        cards.playPromptSound = [self] {
            if (self && self->m_arrivalChime)
                self->m_arrivalChime->play();
        };
    }
}

bool AppDelegate::proactiveShouldPreempt() const
{
    return m_brackwel->isActive() || m_systemHUD->reading() || m_onboarding->isActive()
           || m_productOnboarding->isPresented() || m_conversation->isMicBusy() || m_conversation->isStreaming()
           || m_conversation->speech()->outputPhase() == SpeechOutputPhase::speaking;
}

bool AppDelegate::proactiveIsAvailable() const
{
    return defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && !m_productOnboarding->isPresented()
           && !m_onboarding->isActive();
}

void AppDelegate::cardVoiceCaptureChanged(bool starting)
{
    if (!starting) {
        m_ducker->restore();
        return;
    }
    m_conversation->speech()->stopSpeaking();
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
}

} // namespace Tessaline
