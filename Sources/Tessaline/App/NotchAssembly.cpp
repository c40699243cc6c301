// The notch panel: the click monitors, the window on its screen, the
// preferences and the stance it follows.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Notch/NotchHardware.h"
#include <QMenu>
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Notch/NotchGeometry.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/OutsideClickMonitor.h"
#include "Tessaline/Notch/TopEdgeClickMonitor.h"
#include <QMetaEnum>
#include <QPointer>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/Media/VolumeDucker.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"
#include "Tessaline/App/MenuBarExtra.h"

namespace Tessaline {

using namespace DelegateSupport;

namespace {
// An outside click this soon after the notch opened is the tail of the
// gesture that opened it.
constexpr Duration outsideClickGuard = seconds(0.35);
} // namespace

void NotchAssembly::build(AppDelegate &app)
{
    app.m_topEdgeClicker = std::make_unique<TopEdgeClickMonitor>(*app.m_services.input);
    app.m_outsideClicker = std::make_unique<OutsideClickMonitor>(*app.m_services.input);
}

void AppDelegate::screenParametersChanged()
{
    if (m_terminating)
        return;
    // A screen change passes through moments without any screen at all; the
    // probe reports again once the screens are back, so that is no reason to
    // refuse the machine.
    if (m_services.displays->displays().empty())
        return;
    if (!verifyHardware())
        return;
    if (!m_window)
        return;
    if (const auto screen = notchScreen())
        attach(*m_window, *screen);
}

OverlaySpace &AppDelegate::overlaySpace()
{
    if (!m_overlaySpace)
        m_overlaySpace.emplace(*m_services.windows);
    return *m_overlaySpace;
}

void AppDelegate::setupWindow()
{
    const auto screen = notchScreen();
    if (!screen)
        return; // the application runs without a panel
    const QPointer<AppDelegate> self(this);
    const NotchEnvironment environment{
        .conversation = m_conversation.get(),
        .music = m_music.get(),
        .onboarding = m_onboarding.get(),
        .brackwel = m_brackwel.get(),
        .hud = m_systemHUD.get(),
        .proactive = &proactive(),
        .selectionAssist = m_selectionAssist.get(),
        .notetaker = &notetaker(),
        .narrationLevels = m_narration->levels(),
    };
    m_window = std::make_unique<NotchWindow>(
        *m_viewModel, environment,
        NotchContentModel::Collaborators{clock(), defaults(), *m_analytics, *m_services.windows,
                                         m_services.fileManager.get()},
        [self] {
            if (!self)
                return;
            self->m_viewModel->close();
            self->openSettings();
        });
    m_window->allowsKey = [self] { return !self || self->panelMayBecomeKey(); };
    // The end of the launch's timeline: the panel's first frame on the
    // screen, timed on the render thread as it is swapped.
    auto firstFrameSeen = std::make_shared<std::atomic_bool>(false);
    connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this, firstFrameSeen] {
        if (firstFrameSeen->exchange(true))
            return;
        const QString stamp = sinceExecStamp();
        QMetaObject::invokeMethod(this, [this, stamp] {
            qCInfo(lcAppDelegate).noquote().nospace()
                << stamp << "the notch drew its first frame, "
                << QMetaEnum::fromType<NotchViewModel::Stance>().valueToKey(int(m_viewModel->stance()));
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    m_viewModel->quitFeedback()->onCancel = [self] {
        if (self)
            self->m_viewModel->close();
    };
    m_viewModel->quitFeedback()->send = [self](QString note, CancellationHandle cancel) {
        return sendQuitFeedback(self, std::move(note), std::move(cancel));
    };
    // Quitting from the card takes the same termination steps as the menu.
    m_viewModel->quitFeedback()->terminate = [self] {
        if (self)
            self->terminate();
    };
    // Where the desktop has no tray, the closed notch carries the menu.
    m_window->onSecondaryClick = [self](QPoint at) {
        if (!self || self->m_menuBar->isInTray())
            return false;
        self->m_menuBar->menu()->popup(at);
        return true;
    };
    // The onboarding's presentation and stage, as a pair, from the event
    // loop with the values they had; the current pair comes first.
    const auto deliverOnboarding = [self] {
        if (!self)
            return;
        const bool presented = self->m_productOnboarding->isPresented();
        const ProductOnboardingStage stage = self->m_productOnboarding->stage();
        QMetaObject::invokeMethod(self, [self, presented, stage] {
            if (self)
                self->onboardingPresentationChanged(presented, stage);
        }, Qt::QueuedConnection);
    };
    connect(m_productOnboarding.get(), &ProductOnboarding::isPresentedChanged, this, deliverOnboarding);
    connect(m_productOnboarding.get(), &ProductOnboarding::stageChanged, this, deliverOnboarding);
    deliverOnboarding();
    attach(*m_window, *screen);
    m_window->orderFrontRegardless();
    overlaySpace().add(*m_window);
    // The machine going to sleep, and the displays going dark without it.
    connect(m_services.systemEvents.get(), &Platform::SystemEvents::willSleep, this, &AppDelegate::systemWentToSleep);
    connect(m_services.systemEvents.get(), &Platform::SystemEvents::screensDidSleep, this,
            &AppDelegate::systemWentToSleep);
}

void AppDelegate::attach(NotchWindow &window, const Platform::DisplayInfo &screen)
{
    m_viewModel->setClosedSize(NotchMetrics::closedSize(NotchMetrics::display(screen)));
    window.placeOn(screen.geometry, screen.name);
}

void AppDelegate::applyNotchEnabled(bool enabled)
{
    if (!m_window)
        return;
    // Signed out, the notch shows only its own sign-in.
    if (enabled && (isSignedIn() || m_onboarding->showsGoogleSignIn())) {
        m_window->orderFrontRegardless();
        overlaySpace().add(*m_window);
        return;
    }
    m_ducker->restore();
    m_brackwel->cancel(true);
    m_viewModel->close();
    overlaySpace().remove(*m_window);
    m_window->orderOut();
    // The notch switched off under its sign-in: the onboarding's gate asks.
    if (m_onboarding->showsGoogleSignIn()) {
        m_onboarding->setActive(false);
        m_productOnboarding->requireAuthentication();
    }
}

bool AppDelegate::panelMayBecomeKey() const
{
    // The card's note is typed into the panel.
    if (m_viewModel->quitFeedback()->isPresented())
        return true;
    // The selection bar and a result that can replace the selection act on
    // the other application's selection, which keeps the keyboard.
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
        return false;
    return !(m_proactive && m_proactive->canReplaceResult());
}

void AppDelegate::stanceChanged(NotchViewModel::Stance stance)
{
    if (!m_window)
        return;
    if (stance != NotchViewModel::Stance::open) {
        // The keyboard goes back where it was before the notch took it.
        m_window->resignKey();
        // The open face's views go over the fade and the deferred deletions
        // after it; what they held goes back once the notch has come to rest.
        m_releaseAfterClose = clock().schedule(closedReleaseDelay, this, [] { releaseFreedMemory(); });
        return;
    }
    m_releaseAfterClose.cancel();
    const bool onboardingHolds = m_viewModel->onboardingNarrationActive() || m_viewModel->onboardingAppCatalogActive()
                                 || m_onboarding->showsGoogleSignIn();
    if (!onboardingHolds && !requireAuthenticatedUser())
        return;
    // Dictation, a card, the selection bar or an onboarding moment leave the
    // keyboard with the application below.
    const bool holdsNotch = m_brackwel->isActive() || (m_proactive && m_proactive->current())
                            || m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden || onboardingHolds;
    if (holdsNotch)
        m_window->orderFrontRegardless();
    else
        m_window->makeKeyAndOrderFront();
}

void AppDelegate::applyClickToOpenSetting()
{
    if (defaults().boolValue(DefaultsKey::notchEnabled) && isSignedIn()
        && defaults().boolValue(DefaultsKey::clickToOpen))
        m_topEdgeClicker->start();
    else
        m_topEdgeClicker->stop();
}

bool AppDelegate::acceptsTopEdgeClick(QPointF location) const
{
    if (!notchInteractionAllowed())
        return false;
    if (!defaults().boolValue(DefaultsKey::clickToOpen))
        return false;
    const auto screen = notchScreen();
    if (!screen)
        return false;
    const qreal halfWidth =
        NotchGeometry::topEdgeHalfWidth(m_viewModel->visibleClosedWidth(), m_viewModel->closedSize().width());
    return NotchGeometry::isTopEdgeClick(location, QRectF(screen->geometry), halfWidth);
}

void AppDelegate::topEdgeClicked()
{
    if (!notchInteractionAllowed() || !requireAuthenticatedUser())
        return;
    if (m_viewModel->stance() == NotchViewModel::Stance::open || m_onboarding->isActive() || m_brackwel->isActive()
        || m_systemHUD->reading())
        return;
    m_conversation->setLastInteractionAt(clock().wallNow());
    m_analytics->setLastInteraction(m_analytics->now());
    m_viewModel->open(false);
}

bool AppDelegate::ignoresOutsideClick(QPointF location) const
{
    std::optional<QRectF> panel;
    if (m_window)
        panel = QRectF(m_window->geometry());
    std::optional<QRectF> screenFrame;
    if (const auto screen = notchScreen())
        screenFrame = QRectF(screen->geometry);
    const qreal halfWidth =
        NotchGeometry::topEdgeHalfWidth(m_viewModel->visibleClosedWidth(), m_viewModel->closedSize().width());
    return NotchGeometry::isByTheNotch(location, panel, m_viewModel->drawnSize(), screenFrame, halfWidth);
}

void AppDelegate::clickedOutside()
{
    if (m_viewModel->stance() != NotchViewModel::Stance::open)
        return;
    if (m_selectionAssist->phaseKind() != SelectionAssistPhaseKind::hidden)
        return;
    // A card that counts down ends itself: the click only lets its
    // countdown run on.
    if (m_proactive && m_proactive->countdownOwnsDismissal()) {
        m_proactive->setHovered(false);
        m_proactive->setFocused(false);
        return;
    }
    if (const auto openedAt = m_viewModel->openedAt(); openedAt && clock().continuousNow() - *openedAt < outsideClickGuard)
        return;
    if (m_viewModel->onboardingNarrationActive() || m_conversation->isStreaming() || m_conversation->isMicBusy()
        || m_brackwel->isActive() || m_onboarding->isActive() || m_systemHUD->reading())
        return;
    m_viewModel->close();
}

} // namespace Tessaline
