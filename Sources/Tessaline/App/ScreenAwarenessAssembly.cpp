// Screen awareness: the spotlight, the screen glow, the pointer trail,
// screen capture and the guided task.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QScreen>
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Notch/NotchWindow.h"

namespace Tessaline {

using namespace DelegateSupport;

void ScreenAwarenessAssembly::build(AppDelegate &app)
{
    const std::function<QPointF()> pointer = app.pointer();
    app.m_spotlight = std::make_unique<SpotlightOverlayController>(
        SpotlightOverlayController::Services{app.clock(), *app.m_services.windows, app.m_services.input.get()});
    app.m_screenGlow = std::make_unique<ScreenGlowController>(
        *app.m_services.displays, *app.m_services.windows, pointer);
    app.m_pointerTrail = std::make_unique<PointerTrail>(
        PointerTrail::Services{app.clock(), *app.m_services.displays, *app.m_services.windows, pointer});
    if (!app.m_services.screenCapture)
        app.m_services.screenCapture = std::make_unique<Platform::X11ScreenCapture>();
    app.m_screenCapture = std::make_unique<ScreenCaptureService>(ScreenCaptureService::Services{
        *app.m_services.screenCapture, *app.m_services.displays, *app.m_privacyAccess, pointer, [helper = app.m_permissionHelper.get()] {
            if (helper)
                helper->offer(PermissionSetupKind::screenRecording);
        }});
    // The overlays stay below the notch: the panel is raised after each.
    const auto raisePanel = [self = QPointer<AppDelegate>(&app)] {
        if (self && self->m_window && self->m_window->isVisible())
            self->m_window->raise();
    };
    app.m_spotlight->onWindowShown = raisePanel;
    app.m_pointerTrail->onWindowsShown = raisePanel;
    app.configureGuide(raisePanel);
}

void AppDelegate::configureGuide(std::function<void()> raisePanel)
{
    const QPointer<AppDelegate> self(this);
    m_guideVoice = std::make_unique<SpeechService>(*m_speechEngines);
    auto services = std::make_unique<GuidedTaskController::Services>(GuidedTaskController::Services{
        .clock = clock(),
        .input = *m_services.input,
        .accessibility = *m_services.accessibility,
        .targeting = std::make_shared<ScreenTargeting>(ScreenTargeting::Services{
            *m_services.accessibility,
            [self] {
                return self
                       && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::accessibility)
                              == Platform::PrivacyAccess::Status::granted;
            },
            // The topmost shown window under the point, of another program.
            [self](QPointF point) -> std::optional<qint64> {
                if (!self)
                    return std::nullopt;
                const auto stack = self->m_services.windows->windowStack().bottomToTop;
                for (auto client = stack.rbegin(); client != stack.rend(); ++client)
                    if (!client->isHidden && client->frame && client->frame->contains(point) && client->pid
                        && *client->pid != QCoreApplication::applicationPid())
                        return client->pid;
                return std::nullopt;
            },
            [] {
                QList<QRectF> frames;
                for (const QScreen *screen : QGuiApplication::screens())
                    frames << screen->geometry();
                return frames;
            }}),
    });
    services->capture = [self](int longEdge, std::optional<quint32> display) -> QCoro::Task<std::optional<ScreenCapture>> {
        if (!self)
            co_return std::nullopt;
        auto capturing = self->m_screenCapture->capture(longEdge, display);
        std::optional<ScreenCapture> captured = co_await std::move(capturing);
        co_return captured;
    };
    services->screenRecordingGranted = [self] {
        return self
               && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::screenRecording)
                      == Platform::PrivacyAccess::Status::granted;
    };
    services->inputMonitoringGranted = [self] {
        return self
               && self->m_privacyAccess->status(Platform::PrivacyAccess::Kind::inputMonitoring)
                      == Platform::PrivacyAccess::Status::granted;
    };
    services->offerInputMonitoring = [self] {
        if (self)
            self->m_permissionHelper->offer(PermissionSetupKind::inputMonitoring);
    };
    services->speak = [self](const QString &text, AuthStore *auth) {
        if (self)
            self->m_guideVoice->speak(text, auth);
    };
    services->stopSpeaking = [self] {
        if (self)
            self->m_guideVoice->stopSpeaking();
    };
    services->showOverlay = [self, raisePanel](const QRectF &frame) {
        if (!self)
            return;
        self->m_guideOverlay = std::make_unique<OverlayWindow>(*self->m_services.windows, frame.toAlignedRect());
        self->m_guideOverlay->setInitialProperties(
            {{QStringLiteral("state"), QVariant::fromValue(&GuidedTaskController::shared().state())}});
        self->m_guideOverlay->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/ScreenAwareness/GuideOverlayView.qml")));
        if (self->m_guideOverlay->status() == QQuickView::Error)
            qCWarning(lcAppDelegate) << "guide overlay:" << self->m_guideOverlay->errors();
        self->m_guideOverlay->present();
        raisePanel();
    };
    services->hideOverlay = [self] {
        if (self)
            self->m_guideOverlay.reset();
    };
    GuidedTaskController::shared().configure(std::move(services));
}

void AppDelegate::showScreenGlow()
{
    if (m_screenGlow->window())
        return;
    m_screenGlow->show();
    // Above the other applications, below the notch.
    if (m_screenGlow->window() && m_window && m_window->isVisible())
        m_window->raise();
}

} // namespace Tessaline
