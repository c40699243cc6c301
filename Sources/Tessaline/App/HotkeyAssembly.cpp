// The hold keys: the monitor, the chime, the callbacks and what each key does.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/App/OwnKeystrokes.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Features/Hotkey/HotkeyChimePlayback.h"
#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"
#include <QCoreApplication>
#include <QPointer>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"

namespace Tessaline {

using namespace DelegateSupport;

void HotkeyAssembly::build(AppDelegate &app)
{
    app.m_hotkey = std::make_unique<GlobalHotkeyMonitor>(*app.m_services.input, app.clock());
    app.m_hotkey->keyGrab = app.m_services.keyGrab.get();
    if (app.m_services.audioOutput)
        app.m_chime.setPlayback(std::make_shared<HotkeyChimePlayback>(app.clock(), *app.m_services.audioOutput));
}

void HotkeyAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    // Our own synthetic keystrokes are no hotkey; the settings window
    // silences the keys while it records a shortcut or shows its shortcuts
    // or dictation page.
    app.m_hotkey->isSuppressed = [self] {
        return self
            && (self->m_ownKeys->justPosted()
                || (self->m_settingsController && self->m_settingsController->previewsShortcuts()));
    };
    app.m_hotkey->onVoiceSearchPress = [self](double time) {
        if (self)
            self->voiceSearchPressed(time);
    };
    app.m_hotkey->onVoiceSearchRelease = [self](double time) {
        if (self)
            self->voiceSearchReleased(time);
    };
    app.m_hotkey->onDictationPress = [self](double) {
        if (self)
            self->dictationPressed();
    };
    app.m_hotkey->onDictationRelease = [self](double) {
        if (self)
            self->dictationReleased();
    };
}

bool AppDelegate::onboardingAllowsAssistantKey() const
{
    if (!m_productOnboarding->isPresented())
        return true;
    switch (m_productOnboarding->stage()) {
    case ProductOnboardingStage::assistantDemo:
    case ProductOnboardingStage::pointAndAsk:
    case ProductOnboardingStage::appConnections:
        return true;
    default:
        return false;
    }
}

bool AppDelegate::onboardingAllowsDictationKey() const
{
    return !m_productOnboarding->isPresented()
           || m_productOnboarding->stage() == ProductOnboardingStage::brackwelPractice;
}

bool AppDelegate::mayRecordPointer() const
{
    using Kind = Platform::PrivacyAccess::Kind;
    using Status = Platform::PrivacyAccess::Status;
    return m_privacyAccess->status(Kind::screenRecording) == Status::granted
           || m_privacyAccess->status(Kind::accessibility) == Status::granted;
}

void AppDelegate::voiceSearchPressed(std::optional<double> eventTime)
{
    if (startReplyVoiceKey(ReplyVoiceKey::search))
        return;
    // A card gives way to the key even when the press goes no further.
    proactive().dismiss(false);
    if (!onboardingAllowsAssistantKey())
        return;
    if (!requireAuthenticatedUser())
        return;
    if (m_brackwel->isActive())
        m_brackwel->cancel(true);
    const std::optional<SelectedText> selection = m_selectionAssist->contextForQuestion();
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
        m_selectionAssist->hide(false);
    qCInfo(lcAppDelegate) << "assistant key pressed";
    m_voicePressedAt = clock().continuousNow();
    m_voicePressedEventTime = eventTime;
    m_notchWasOpenAtVoicePress = m_viewModel->stance() == NotchViewModel::Stance::open;
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
    if (defaults().boolValue(DefaultsKey::compactVoice))
        m_viewModel->close();
    else
        m_viewModel->open(false);
    if (mayRecordPointer())
        m_pointerTrail->begin();
    m_conversation->startPushToTalk(selection);
}

void AppDelegate::voiceSearchReleased(std::optional<double> eventTime)
{
    if (stopReplyVoiceKey(ReplyVoiceKey::search))
        return;
    if (!onboardingAllowsAssistantKey())
        return;
    m_ducker->restore();
    // The hold runs from the press to the confirmed release. It is the
    // key's own, taken between the desktop's times of its two events (to the
    // millisecond they are counted in) and the confirmation, however late
    // the events reached us: a busy moment would otherwise turn a tap into a
    // question. Without those times it is measured here; without a press
    // time it counts as long.
    bool spoken = true;
    if (m_voicePressedEventTime && eventTime)
        spoken = std::chrono::round<std::chrono::milliseconds>(
                     std::chrono::duration<double>(*eventTime - *m_voicePressedEventTime))
                     + GlobalHotkeyMonitor::releaseConfirmation
                 >= spokenQuestionHold;
    else if (m_voicePressedAt)
        spoken = clock().continuousNow() - *m_voicePressedAt >= spokenQuestionHold;
    m_voicePressedAt.reset();
    m_voicePressedEventTime.reset();
    qCInfo(lcAppDelegate) << "assistant key released:" << (spoken ? "a spoken question" : "a tap");
    if (spoken) {
        m_chime.play(HotkeyChime::release);
        if (std::optional<PointerGesture> gesture = m_pointerTrail->finish()) {
            auto pending = std::make_shared<PendingValue<PointerContext>>();
            m_conversation->setPointerContext(pending);
            PointerContextCapture::Services services{*m_services.displays, *m_privacyAccess,
                                                     *m_services.screenCapture, *m_services.windows,
                                                     *m_services.accessibility, QCoreApplication::applicationPid()};
            [[maybe_unused]] auto reading = readPointerContext(pending, std::move(services), std::move(*gesture));
        }
        m_conversation->stopPushToTalk();
        return;
    }
    // A tap: nothing is asked; a closed notch opens for a typed question.
    m_pointerTrail->cancel();
    m_conversation->rejectListening();
    if (!m_notchWasOpenAtVoicePress)
        m_viewModel->open(false);
}

QCoro::Task<void> AppDelegate::readPointerContext(std::shared_ptr<PendingValue<PointerContext>> pending,
                                                  PointerContextCapture::Services services, PointerGesture gesture)
{
    std::optional<PointerContext> context = co_await PointerContextCapture::capture(services, std::move(gesture));
    pending->settle(std::move(context));
}

void AppDelegate::dictationPressed()
{
    if (startReplyVoiceKey(ReplyVoiceKey::dictation))
        return;
    if (!onboardingAllowsDictationKey())
        return;
    if (m_productOnboarding->isVoicePracticeBlocked())
        return;
    if (requireAuthenticatedUser())
        startFunctionOnlyDictation();
}

void AppDelegate::startFunctionOnlyDictation()
{
    proactive().dismiss(false);
    if (!requireAuthenticatedUser())
        return;
    if (m_onboarding->isActive() || m_conversation->isMicBusy())
        return;
    if (m_music->now().isPlaying)
        m_ducker->duck();
    m_chime.play(HotkeyChime::press);
    qCInfo(lcAppDelegate) << "dictation key pressed";
    m_brackwel->start(DictationPasteTarget::capture(m_dictationDesktop, false));
}

void AppDelegate::dictationReleased()
{
    if (stopReplyVoiceKey(ReplyVoiceKey::dictation))
        return;
    if (!onboardingAllowsDictationKey())
        return;
    m_ducker->restore();
    if (m_brackwel->isListeningOrActivating()) {
        qCInfo(lcAppDelegate) << "dictation key released: listening ends";
        m_chime.play(HotkeyChime::release);
        m_brackwel->stop();
    }
}

bool AppDelegate::startReplyVoiceKey(ReplyVoiceKey key)
{
    if (!m_proactive || !m_proactive->replyDraft())
        return false;
    m_replyVoiceKeys.insert(key);
    ProactiveReplyVoice &reply = *m_proactive->replyVoice();
    if (reply.isListening() || reply.isWorking())
        return true;
    if (reply.isEditable) {
        m_replyVoiceOwner = key;
        reply.start(true);
    }
    return true;
}

bool AppDelegate::stopReplyVoiceKey(ReplyVoiceKey key)
{
    if (!m_replyVoiceKeys.remove(key))
        return false;
    if (m_replyVoiceOwner != key)
        return true;
    m_replyVoiceOwner.reset();
    if (m_proactive)
        m_proactive->replyVoice()->stop();
    return true;
}

void AppDelegate::applyHotkeySetting()
{
    const bool enabled = defaults().boolValue(DefaultsKey::hotkeyEnabled);
    m_hotkey->dictationTrigger =
        HotkeyTriggers::fromRawValue(defaults().stringValue(DefaultsKey::dictationTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::fn);
    m_hotkey->voiceSearchTrigger =
        HotkeyTriggers::fromRawValue(defaults().stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::leftControl);
    if (enabled && defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && notchInteractionAllowed()) {
        m_hotkey->start();
        applySelectionAssistSetting();
        return;
    }
    m_ducker->restore();
    m_brackwel->cancel(true);
    m_hotkey->stop();
    applySelectionAssistSetting();
}

} // namespace Tessaline
