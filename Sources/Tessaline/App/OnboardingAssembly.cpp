// The onboarding: its models, narration and updater, its callbacks, its
// window, and how its presentation reaches the notch.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include <QQmlEngine>
#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Updates/OnboardingUpdater.h"
#include <QPointer>
#include <QQuickView>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/DesktopPrivacyPanes.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Notch/NotchWindow.h"

namespace Tessaline {

using namespace DelegateSupport;

namespace {
const QString weekAheadOffered = QStringLiteral("Tessaline.weekAhead.offered");
// The onboarding lets the user use the notch unless it is shown at a stage
// that does not ask the user to.
bool onboardingInvitesToNotch(bool presented, ProductOnboardingStage stage)
{
    if (!presented)
        return true;
    switch (stage) {
    case ProductOnboardingStage::assistantDemo:
    case ProductOnboardingStage::pointAndAsk:
    case ProductOnboardingStage::appConnections:
    case ProductOnboardingStage::brackwelPractice:
    case ProductOnboardingStage::selectionRewrite:
        return true;
    default:
        return false;
    }
}
} // namespace

void OnboardingAssembly::build(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    // The notch's Google sign-in signs the account in through the user's
    // Google connection.
    app.m_onboarding =
        std::make_unique<PermissionsOnboarding>(app.clock(), app.m_googleConnection.get(), app.m_auth.get());
    // The narration's clips come from the resources, over the sound output.
    app.m_onboardingAudio = std::make_shared<OnboardingAudioLibrary>(app.clock(), app.m_services.audioOutput.get());
    app.m_narration = std::make_unique<OnboardingNarrationPlayer>(
        app.clock(), [audio = app.m_onboardingAudio](const QString &name) { return audio->load(name); });
    app.m_onboardingUpdater = std::make_unique<OnboardingUpdater>(*app.m_updateFramework, app.clock());
    {
        ProductOnboarding::Services onboardingServices{
            app.clock(), app.defaults(), *app.m_analytics, *app.m_privacyAccess, *app.m_privacyPanes, app.m_permissionHelper.get()};
        onboardingServices.narration = app.m_narration.get();
        onboardingServices.updater = app.m_onboardingUpdater.get();
        onboardingServices.localCalendarPlace = app.m_localCalendarPlace;
        // The dictation practice waits for the on-device voice model.
        onboardingServices.readVoiceReady = [self] {
            return self && self->m_localDictationSetup && self->m_localDictationSetup->isReady();
        };
        app.m_productOnboarding = std::make_unique<ProductOnboarding>(std::move(onboardingServices));
    }
}

void OnboardingAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    ProductOnboarding &onboarding = *app.m_productOnboarding;
    onboarding.onRequestPresentation = [self] {
        if (self)
            self->presentProductOnboarding();
    };
    onboarding.onNarrationPlaybackChange = [self](bool) {
        if (self)
            self->updateOnboardingNarration();
    };
    onboarding.onSetupStatusChanged = [self] {
        if (self)
            self->reportSetupStatus();
    };
    app.m_conversation->onAppCatalogPresented = [self] {
        if (!self)
            return;
        ProductOnboarding &product = *self->m_productOnboarding;
        if (product.isPresented() && product.stage() == ProductOnboardingStage::appConnections)
            product.insertCompletedLab(ProductOnboardingStage::appConnections);
    };
    onboarding.onCompletion = [self] {
        if (self)
            self->onboardingDidComplete();
    };
    onboarding.onNameCommitted = [self](const QString &firstName, const QString &lastName) {
        if (!self)
            return;
        [[maybe_unused]] auto synchronizing = self->synchronizeProfileName(firstName, lastName);
    };
    onboarding.onScreenGlowChange = [self](bool visible) {
        if (!self)
            return;
        if (visible)
            self->showScreenGlow();
        else
            self->m_screenGlow->hide();
    };
}

void AppDelegate::showProductTour()
{
    qCInfo(lcAppDelegate) << "product tour requested";
    if (!requireAuthenticatedUser())
        return;
    ProductOnboarding &onboarding = *m_productOnboarding;
    if (!onboarding.requiresCompletion()) {
        onboarding.replay(ProductOnboardingStage::welcome);
        return;
    }
    if (onboarding.isPresented()) {
        if (onboarding.onRequestPresentation)
            onboarding.onRequestPresentation();
    } else {
        onboarding.prepareForLaunch(true);
    }
}

namespace {

// The onboarding's window: its content is the onboarding's root view; a
// close of a first run is refused, any other close tells the onboarding.
class ProductOnboardingWindow final : public QQuickView
{
public:
    explicit ProductOnboardingWindow(ProductOnboarding &onboarding) : m_onboarding(&onboarding)
    {
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!m_onboarding) {
            QQuickView::closeEvent(event);
            return;
        }
        const bool firstRun = m_onboarding->isPresented() && !m_onboarding->isReplay();
        if (firstRun) {
            qCInfo(lcAppDelegate) << "the first run's onboarding window stays open";
            event->ignore();
            return;
        }
        QQuickView::closeEvent(event);
        m_onboarding->windowDidClose();
    }

private:
    QPointer<ProductOnboarding> m_onboarding;
};

} // namespace

QRect AppDelegate::onboardingScreenFrame() const
{
    const std::vector<Platform::DisplayInfo> displays = m_services.displays->displays();
    for (const Platform::DisplayInfo &display : displays)
        if (display.isPrimary)
            return display.geometry;
    if (const auto screen = notchScreen())
        return screen->geometry;
    if (!displays.empty())
        return displays.front().geometry;
    return {};
}

void AppDelegate::configureOnboardingWindow(QQuickView &window)
{
    window.setTitle(QStringLiteral("Welcome to Tessaline"));
    window.setColor(Qt::transparent);
    window.setFlag(Qt::WindowTransparentForInput, false);
}

void AppDelegate::presentProductOnboarding()
{
    qCInfo(lcAppDelegate) << "onboarding presentation requested";
    ProductOnboarding &onboarding = *m_productOnboarding;
    const ProductOnboardingPreset preset = onboarding.preset();
    if (!m_onboardingWindowPreset || *m_onboardingWindowPreset != preset) {
        if (m_onboardingWindow) {
            m_onboardingWindow->hide();
            delete m_onboardingWindow.data();
        }
        m_onboardingWindow = nullptr;
        m_onboardingWindowPreset.reset();
    }
    if (!m_onboardingWindow) {
        if (!m_onboardingAccount)
            m_onboardingAccount = std::make_unique<OnboardingAccount>(*m_auth);
        if (!m_onboardingMusic)
            m_onboardingMusic = std::make_unique<OnboardingMusicPlayer>(
                [audio = m_onboardingAudio](const QString &name) { return audio->load(name); });
        auto *window = new ProductOnboardingWindow(onboarding);
        window->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        window->setResizeMode(QQuickView::SizeRootObjectToView);
        window->setInitialProperties({
            {QStringLiteral("onboarding"), QVariant::fromValue(static_cast<QObject *>(&onboarding))},
            {QStringLiteral("conversation"), QVariant::fromValue(static_cast<QObject *>(m_conversation.get()))},
            {QStringLiteral("rare"), QVariant::fromValue(static_cast<QObject *>(m_brackwel.get()))},
            {QStringLiteral("managed"), QVariant::fromValue(static_cast<QObject *>(m_conversation->managed().get()))},
            {QStringLiteral("auth"), QVariant::fromValue(m_onboardingAccount.get())},
            {QStringLiteral("dictationSetup"),
             QVariant::fromValue(static_cast<QObject *>(m_localDictationSetup.get()))},
            {QStringLiteral("music"), QVariant::fromValue(m_onboardingMusic.get())},
            {QStringLiteral("input"), QVariant::fromValue(static_cast<QObject *>(m_services.input.get()))},
        });
        window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/Onboarding/ProductOnboardingView.qml")));
        for (const QQmlError &error : window->errors())
            TESSALINE_LOG_ERROR(lcAppDelegate, "the onboarding view did not load: %1", error.toString());
        if (preset == ProductOnboardingPreset::presetTwo) {
            const QRect frame = onboardingScreenFrame();
            window->setFlags(Qt::Window | Qt::FramelessWindowHint);
            window->setGeometry(frame.isValid() ? frame : QRect(0, 0, 1180, 760));
            configureOnboardingWindow(*window);
            window->setColor(Qt::black);
        } else {
            window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
            window->setMinimumSize(QSize(1180, 760));
            window->setMaximumSize(QSize(1180, 760));
            window->resize(1180, 760);
            configureOnboardingWindow(*window);
        }
        m_onboardingWindow = window;
        m_onboardingWindowPreset = preset;
        m_permissionHelper->setPresentingWindow(window);
    }
    auto *window = static_cast<QQuickView *>(m_onboardingWindow.data());
    if (preset == ProductOnboardingPreset::presetTwo) {
        if (m_settingsWindow)
            m_settingsWindow->hide();
        const QRect frame = onboardingScreenFrame();
        if (frame.isValid())
            window->setGeometry(frame);
    } else {
        // A first run offers no close button; a replay does.
        const bool closable = onboarding.isReplay() || !onboarding.isPresented();
        Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
        if (closable)
            flags |= Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint;
        window->setFlags(flags);
        const QRect frame = onboardingScreenFrame();
        if (frame.isValid())
            window->setPosition(frame.center() - QPoint(1180 / 2, 760 / 2));
    }
    window->show();
    window->raise();
    window->requestActivate();
    qCInfo(lcAppDelegate) << "onboarding window shown";
}

void AppDelegate::updateOnboardingNarration()
{
    const ProductOnboarding &onboarding = *m_productOnboarding;
    const ProductOnboardingStage stage = onboarding.stage();
    if (onboarding.showsNarrationInNotch() && stage != ProductOnboardingStage::appConnections) {
        const bool active = stage != ProductOnboardingStage::selectionRewrite;
        m_viewModel->setOnboardingNarrationActive(active);
        if (active && m_window)
            m_window->orderFrontRegardless();
        return;
    }
    m_viewModel->setOnboardingNarrationActive(false);
}

bool AppDelegate::notchInteractionAllowed() const
{
    return onboardingInvitesToNotch(m_productOnboarding->isPresented(), m_productOnboarding->stage());
}

void AppDelegate::onboardingPresentationChanged(bool presented, ProductOnboardingStage stage)
{
    const bool allowed = onboardingInvitesToNotch(presented, stage);
    if (m_window) {
        m_window->setNotchInteractionEnabled(allowed);
        m_window->refreshMousePassThrough();
    }
    // Every stage change closes a notch that nothing holds open (a stage
    // that keeps the user from the notch among them); only the
    // app-connections stage keeps the app catalogue in it, and the notch's
    // own sign-in its notch.
    const bool showsAppCatalog = presented && stage == ProductOnboardingStage::appConnections;
    if (!showsAppCatalog) {
        m_viewModel->setOnboardingAppCatalogActive(false);
        if (!m_onboarding->showsGoogleSignIn())
            m_viewModel->close();
        // Takes the onboarding's catalogue out of the conversation, if it is
        // there, and starts afresh.
        conversation().setOnboardingAppCatalogVisible(false);
    }
    applyHotkeySetting();
    const bool welcomeGlow = presented && stage == ProductOnboardingStage::welcome
                             && m_productOnboarding->preset() == ProductOnboardingPreset::presetTwo;
    if (m_viewModel->onboardingWelcomeGlowActive() != welcomeGlow)
        m_viewModel->setOnboardingWelcomeGlowActive(welcomeGlow);
    updateOnboardingNarration();
    if (!presented)
        return;
    if (showsAppCatalog) {
        m_viewModel->setOnboardingAppCatalogActive(true);
        m_viewModel->open(true);
        conversation().setOnboardingAppCatalogVisible(true);
    } else if (!allowed && !m_viewModel->onboardingNarrationActive() && !m_onboarding->showsGoogleSignIn()) {
        m_viewModel->close();
    }
}

void AppDelegate::onboardingPresentedChanged(bool presented)
{
    if (presented) {
        m_firstRunSetupOpen = !m_productOnboarding->isReplay() && !m_productOnboarding->isAuthenticationGate();
        return;
    }
    if (!m_firstRunSetupOpen || defaults().boolValue(weekAheadOffered))
        return;
    m_firstRunSetupOpen = false;
    [[maybe_unused]] auto offering = offerWeekAhead();
}

QCoro::Task<void> AppDelegate::offerWeekAhead()
{
    const QPointer<AppDelegate> self(this);
    // The wait ends with the delegate.
    co_await clock().sleep(weekAheadOfferDelay, this);
    if (!self)
        co_return;
    co_await m_conversation->managed()->refresh();
    if (!self)
        co_return;
    proactive().presentWeekAhead();
}

void AppDelegate::onboardingDidComplete()
{
    const bool stillRequired = m_productOnboarding->requiresCompletion();
    if (m_onboardingWindow)
        m_onboardingWindow->hide();
    if (!m_productOnboarding->requiresCompletion())
        m_updates->start();
    applyHotkeySetting();
    if (stillRequired)
        return;
    clock().schedule(settingsAfterOnboardingDelay, this, [this] { openSettings(); });
}

} // namespace Tessaline
