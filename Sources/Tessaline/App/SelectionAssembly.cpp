// The selection assist: the watcher, the bar, the rewrite voice and their
// wiring into the cards.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/Selection/SelectionWatcher.h"
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

namespace Tessaline {

using namespace DelegateSupport;

namespace {

// The compose agent's failure as the selection bar tells them apart.
SelectionComposeError selectionComposeError(const BrackwelAgent::Error &error)
{
    if (const auto *agent = std::get_if<BrackwelAgent::AgentError>(&error)) {
        switch (agent->kind) {
        case BrackwelAgent::AgentError::Kind::signInRequired:
            return {SelectionComposeError::Kind::signInRequired, {}, false};
        case BrackwelAgent::AgentError::Kind::emptyResult:
            return {SelectionComposeError::Kind::emptyResult, {}, false};
        case BrackwelAgent::AgentError::Kind::requestFailed:
            return {SelectionComposeError::Kind::requestFailed, agent->message, false};
        }
    }
    if (const auto *transport = std::get_if<TransportError>(&error))
        return {SelectionComposeError::Kind::other, {}, transport->code == TransportError::cancelled};
    return {SelectionComposeError::Kind::other, {}, false};
}

// The title of a rewrite card's write-again button.
QString rewriteAgainLabel(const RewriteStyle &style)
{
    const std::optional<RewriteTone> tone = style.toneValue();
    if (!tone)
        return QStringLiteral("try again");
    switch (*tone) {
    case RewriteTone::funny:
        return QStringLiteral("nah..funnier");
    case RewriteTone::professional:
        return QStringLiteral("rewrite");
    case RewriteTone::bro:
        return QStringLiteral("nah bro..again");
    }
    return QStringLiteral("try again");
}

// A card of a selection's summary or rewrite.
ProactiveCandidate selectionCard(const QString &source)
{
    ProactiveCandidate card;
    card.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.kind = ProactiveKind::selection;
    card.source = source;
    card.title = QStringLiteral("Summary");
    card.expires = QDateTime(QDate(9999, 12, 31), QTime(0, 0), Qt::UTC);
    return card;
}

} // namespace

void SelectionAssembly::build(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    app.m_selectionWatcher = std::make_unique<SelectionWatcher>(SelectionWatcher::Services{
        .clock = app.clock(),
        .input = *app.m_services.input,
        .windows = *app.m_services.windows,
        .ownPid = QCoreApplication::applicationPid(),
        .isTrusted =
            [self] {
                return self
                       && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::accessibility)
                              == Platform::PrivacyAccess::Status::granted;
            },
        .read = [self] { return self ? self->readSelection() : SelectionWatcher::Reading{}; },
    });
    app.m_selectionAssist = std::make_unique<SelectionAssistController>(app.clock());
    app.m_rewriteVoice = std::make_unique<SpeechService>(*app.m_speechEngines);
}

void SelectionAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    SelectionWatcher &watcher = *app.m_selectionWatcher;
    SelectionAssistController &bar = *app.m_selectionAssist;
    watcher.isEnabled = [self] { return self && self->defaults().boolValue(DefaultsKey::selectionActions); };
    watcher.onChange = [self](const std::optional<SelectedText> &selection, bool offer) {
        if (self)
            self->m_selectionAssist->selectionChanged(selection, offer);
    };
    bar.isEnabled = [self] { return self && self->selectionAssistIsEnabled(); };
    bar.canPresent = [self] { return self && self->selectionAssistCanPresent(); };
    bar.open = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    bar.close = [self] {
        if (self)
            self->m_viewModel->close();
    };
    bar.askKeyLabel = [self] {
        const std::optional<HotkeyTrigger> trigger =
            self ? HotkeyTriggers::fromRawValue(
                       self->defaults().stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()))
                 : std::nullopt;
        return HotkeyTriggers::shortLabel(trigger.value_or(HotkeyTrigger::leftControl));
    };
    bar.compose = [self](QString instruction, SelectedText selection,
                         CancellationHandle cancel) -> QCoro::Task<SelectionComposeResult> {
        if (!self)
            co_return std::unexpected(SelectionComposeError{SelectionComposeError::Kind::other, {}, true});
        const DictationWritingStyle style = selection.isEditable && selection.target
                                                ? selection.target->writingStyle
                                                : DictationWritingStyle::standard;
        auto request = BrackwelAgent::compose(std::move(instruction), selection.text, style,
                                              QPointer<AuthStore>(self->m_auth.get()), seconds(20), cancel);
        const std::expected<QString, BrackwelAgent::Error> composed = co_await std::move(request);
        if (!composed)
            co_return std::unexpected(selectionComposeError(composed.error()));
        co_return *composed;
    };
    bar.onSummary = [self](const QString &summary, const SelectedText &selection) {
        if (self)
            self->showSelectionSummary(summary, selection);
    };
    bar.onRewriteReady = [self](const QString &text, const SelectedText &selection, const RewriteStyle &style) {
        if (self)
            self->showSelectionRewrite(text, selection, style);
    };
    bar.onAsk = [self](const SelectedText &selection) {
        if (!self || !self->requireAuthenticatedUser())
            return;
        self->m_conversation->speech()->stopSpeaking();
        self->proactive().dismiss(false);
        self->m_brackwel->cancel(true);
        self->m_chime.play(HotkeyChime::press);
        self->m_viewModel->open(false);
        self->m_conversation->askAboutSelection(selection);
    };
    // The bar's spoken rewrites glow with the rewrite voice's levels.
    bar.setVoiceLevels(app.m_rewriteVoice->inputLevels());
    bar.startVoice = [self](SelectionAssistController::TextCallback onPartial,
                            SelectionAssistController::TextCallback onFinal,
                            SelectionAssistController::TextCallback onError) {
        if (!self)
            return;
        self->m_conversation->speech()->stopSpeaking();
        SpeechService *voice = self->m_rewriteVoice.get();
        QObject::disconnect(self->m_rewriteVoicePartials);
        self->m_rewriteVoicePartials = QObject::connect(
            voice, &SpeechService::partialTranscriptChanged, self,
            [voice, onPartial] { onPartial(voice->partialTranscript()); }, Qt::QueuedConnection);
        self->m_chime.play(HotkeyChime::press);
        voice->startDictation(
            true, false,
            [self, onFinal](QString transcript) {
                QTimer::singleShot(0, self, [self, onFinal, transcript] {
                    if (self)
                        QObject::disconnect(self->m_rewriteVoicePartials);
                    onFinal(transcript);
                });
            },
            [self, onError](QString message) {
                QTimer::singleShot(0, self, [self, onError, message] {
                    if (self)
                        QObject::disconnect(self->m_rewriteVoicePartials);
                    onError(message);
                });
            });
    };
    bar.stopVoice = [self](bool deliverPartial) {
        if (!self)
            return;
        if (!deliverPartial)
            QObject::disconnect(self->m_rewriteVoicePartials);
        self->m_rewriteVoice->stopDictation(deliverPartial);
    };
    app.m_conversation->onSelectionContextUsed = [self](const QUuid &id) {
        if (self)
            self->m_selectionAssist->usedID = id;
    };
    app.m_productOnboarding->onRewritePracticeSelection = [self](const std::optional<DictationPasteTarget> &target) {
        if (!self)
            return;
        self->m_rewritePracticeSelection.cancel();
        self->m_rewritePracticeSelection = self->clock().schedule(seconds(0.15), self, [self, target] {
            if (!self)
                return;
            std::optional<SelectedText> selection;
            if (target)
                selection = AppDelegate::selectedText(*target, QStringLiteral("Tessaline"));
            self->m_selectionAssist->selectionChanged(selection, true);
        });
    };
}

SelectionWatcher::Reading AppDelegate::readSelection() const
{
    const SelectionReading reading = DictationPasteTarget::selectionSnapshot(m_dictationDesktop);
    SelectionWatcher::Reading result;
    switch (reading.kind) {
    case SelectionReading::Kind::unreadable:
        result.kind = SelectionWatcher::Reading::Kind::unreadable;
        return result;
    case SelectionReading::Kind::nothingSelected:
        result.kind = SelectionWatcher::Reading::Kind::nothingSelected;
        return result;
    case SelectionReading::Kind::selected:
        break;
    }
    if (!reading.target) {
        result.kind = SelectionWatcher::Reading::Kind::unreadable;
        return result;
    }
    result.kind = SelectionWatcher::Reading::Kind::selected;
    result.pid = reading.target->pid;
    result.selection = selectedText(*reading.target, reading.appName);
    return result;
}

SelectedText AppDelegate::selectedText(const DictationPasteTarget &target, const QString &appName)
{
    SelectedText selection;
    selection.id = QUuid::createUuid();
    selection.text = target.selection ? target.selection->text : QString();
    selection.appName = appName;
    selection.isEditable = target.selectionIsEditable;
    selection.target = std::make_shared<const DictationPasteTarget>(target);
    return selection;
}


bool AppDelegate::selectionAssistIsEnabled() const
{
    const bool practice = m_productOnboarding->isPresented()
                          && m_productOnboarding->stage() == ProductOnboardingStage::selectionRewrite;
    return (practice || defaults().boolValue(DefaultsKey::selectionActions))
           && defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
           && (practice || !m_productOnboarding->isPresented()) && !m_onboarding->isActive();
}

bool AppDelegate::selectionAssistCanPresent() const
{
    return m_viewModel->stance() == NotchViewModel::Stance::resting && !(m_proactive && m_proactive->current())
           && !m_brackwel->isActive() && !m_systemHUD->reading() && !m_onboarding->isActive()
           && !m_viewModel->onboardingNarrationActive() && !m_conversation->isMicBusy()
           && !m_conversation->isStreaming()
           && m_conversation->speech()->outputPhase() != SpeechOutputPhase::speaking
           && m_proactiveSpeech->outputPhase() == SpeechOutputPhase::idle && !m_voicePressedAt;
}

void AppDelegate::showSelectionSummary(const QString &summary, const SelectedText &selection)
{
    m_conversation->speech()->stopSpeaking();
    const QString trimmed = summary.trimmed();
    if (trimmed.isEmpty())
        return;
    ProactiveCoordinator &cards = proactive();
    cards.dismiss(false);
    cards.replaceAction = nullptr;
    cards.rerollLabel.reset();
    cards.rerollAction = nullptr;
    const QPointer<AppDelegate> self(this);
    cards.askAction = [self, selection, trimmed](QString question) {
        SelectedText withSummary = selection;
        withSummary.summary = trimmed;
        if (!self || !self->requireAuthenticatedUser())
            return;
        self->m_conversation->speech()->stopSpeaking();
        self->m_brackwel->cancel(true);
        self->m_viewModel->open(false);
        self->m_conversation->ask(question, withSummary);
    };
    cards.presentResult(selectionCard(QStringLiteral("Selected text")), trimmed);
    cards.speakSummary(trimmed);
}

void AppDelegate::showSelectionRewrite(const QString &text, const SelectedText &selection, const RewriteStyle &style)
{
    const QString label = rewriteAgainLabel(style);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    ProactiveCoordinator &cards = proactive();
    cards.dismiss(false);
    const QPointer<AppDelegate> self(this);
    cards.replaceAction = [self, selection](QString replacement) -> QCoro::Task<bool> {
        const std::shared_ptr<const DictationPasteTarget> target = selection.target;
        if (!target)
            co_return false;
        if (self && target->pid == QCoreApplication::applicationPid() && target->selection)
            co_return self->m_productOnboarding->replaceRewritePracticeText(replacement, *target->selection);
        auto replacing = target->replaceSelection(std::move(replacement), true);
        const bool replaced = co_await std::move(replacing);
        co_return replaced;
    };
    cards.rerollLabel = label;
    cards.rerollAction = [self, selection, style](QString previous) -> QCoro::Task<std::expected<QString, QString>> {
        if (!self)
            co_return std::unexpected(QStringLiteral("Something went wrong. Try relaunching the app."));
        auto again = self->m_selectionAssist->rewriteAgain(style, selection, std::move(previous));
        const SelectionComposeResult written = co_await std::move(again);
        if (!written)
            co_return std::unexpected(written.error().shownMessage());
        co_return *written;
    };
    cards.askAction = nullptr;
    cards.presentResult(selectionCard(QStringLiteral("Rewrite")), trimmed);
}

void AppDelegate::applySelectionAssistSetting()
{
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn() && notchInteractionAllowed()
        && defaults().boolValue(DefaultsKey::selectionActions)) {
        m_selectionWatcher->start();
        return;
    }
    m_selectionWatcher->stop();
    m_selectionAssist->hide(true);
}

} // namespace Tessaline
