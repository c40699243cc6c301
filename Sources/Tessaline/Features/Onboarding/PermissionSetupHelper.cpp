#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"

#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Core/Logging.h"
#include "Platform/ProductOnboardingAccess.h"

#include <QQmlError>
#include <QQuickView>

#include <algorithm>
#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcPermissionSetup, "PermissionSetup")

namespace Tessaline {

namespace {

Platform::PrivacyAccess::Kind privacyKind(PermissionSetupKind kind)
{
    switch (kind) {
    case PermissionSetupKind::inputMonitoring: return Platform::PrivacyAccess::Kind::inputMonitoring;
    case PermissionSetupKind::accessibility: return Platform::PrivacyAccess::Kind::accessibility;
    case PermissionSetupKind::screenRecording: return Platform::PrivacyAccess::Kind::screenRecording;
    }
    return Platform::PrivacyAccess::Kind::inputMonitoring;
}

ProductOnboardingAccess onboardingAccess(PermissionSetupKind kind)
{
    switch (kind) {
    case PermissionSetupKind::inputMonitoring: return ProductOnboardingAccess::inputMonitoring;
    case PermissionSetupKind::accessibility: return ProductOnboardingAccess::accessibility;
    case PermissionSetupKind::screenRecording: return ProductOnboardingAccess::screenRecording;
    }
    return ProductOnboardingAccess::inputMonitoring;
}

const QUrl panelSource(QStringLiteral("qrc:/qt/qml/Tessaline/Onboarding/PermissionHelperView.qml"));

} // namespace

QString rawValue(PermissionSetupKind kind)
{
    switch (kind) {
    case PermissionSetupKind::inputMonitoring: return QStringLiteral("inputMonitoring");
    case PermissionSetupKind::accessibility: return QStringLiteral("accessibility");
    case PermissionSetupKind::screenRecording: return QStringLiteral("screenRecording");
    }
    return {};
}

// Placement.

namespace PermissionHelperLayout {

Placement placement(const std::optional<QRectF> &settings, const QRectF &visible)
{
    const double width = std::min(visible.width(), panelWidth);
    const double height = std::min(visible.height(), panelHeight);
    const QRectF anchor = settings.value_or(QRectF(visible.center(), QSizeF(0, 0)));

    const double roomRight = visible.right() - anchor.right();
    const double roomLeft = anchor.left() - visible.left();
    Placement result;
    double x = 0;
    if (roomRight >= width + gap || (roomLeft < width + gap && roomLeft < roomRight)) {
        x = anchor.right() + gap;
        result.pointsLeft = true;
    } else {
        x = anchor.left() - width - gap;
        result.pointsLeft = false;
    }
    double y = settings ? settings->top() + belowSettingsTop - height / 2 : visible.top() + belowVisibleTop;
    x = std::min(std::max(x, visible.left()), visible.right() - width);
    y = std::min(std::max(y, visible.top()), visible.bottom() - height);
    result.frame = QRectF(x, y, width, height);
    return result;
}

double arrowPhase(double referenceSeconds, bool reduceMotion)
{
    if (reduceMotion || !std::isfinite(referenceSeconds))
        return 0;
    return std::sin(3 * referenceSeconds);
}

double arrowOpacity(double phase)
{
    return 0.75 + 0.25 * phase;
}

double arrowOffset(double phase, bool pointsLeft)
{
    return pointsLeft ? -6 * phase : 6 * phase;
}

} // namespace PermissionHelperLayout

// The panel's state.

PermissionHelperState::PermissionHelperState(QObject *parent) : QObject(parent) {}

void PermissionHelperState::setPointsLeft(bool pointsLeft)
{
    if (m_pointsLeft == pointsLeft)
        return;
    m_pointsLeft = pointsLeft;
    Q_EMIT pointsLeftChanged();
}

void PermissionHelperState::setShowsArrow(bool shows)
{
    if (m_showsArrow == shows)
        return;
    m_showsArrow = shows;
    Q_EMIT showsArrowChanged();
}

void PermissionHelperState::setPermission(PermissionSetupKind permission)
{
    if (m_permission == permission)
        return;
    m_permission = permission;
    Q_EMIT permissionChanged();
}

QString PermissionHelperState::subtitle(PermissionSetupKind kind)
{
    switch (kind) {
    case PermissionSetupKind::accessibility:
        return accessibilitySubtitle;
    case PermissionSetupKind::inputMonitoring:
    case PermissionSetupKind::screenRecording:
        // Granted in every X11 session; missing only elsewhere.
        return x11SessionSubtitle;
    }
    return {};
}

int PermissionHelperState::arrowSwingMilliseconds()
{
    return int(std::lround(2 * M_PI / 3 * 1000));
}

double PermissionHelperState::arrowPhase(double referenceSeconds, bool reduceMotion)
{
    return PermissionHelperLayout::arrowPhase(referenceSeconds, reduceMotion);
}

double PermissionHelperState::arrowOpacity(double phase)
{
    return PermissionHelperLayout::arrowOpacity(phase);
}

double PermissionHelperState::arrowOffset(double phase, bool pointsLeft)
{
    return PermissionHelperLayout::arrowOffset(phase, pointsLeft);
}

// The helper.

PermissionSetupHelper::PermissionSetupHelper(Services services, QObject *parent)
    : QObject(parent), m_services(services), m_state(new PermissionHelperState(this))
{
}

PermissionSetupHelper::~PermissionSetupHelper()
{
    stopTracking();
}

bool PermissionSetupHelper::isGranted(PermissionSetupKind kind) const
{
    return m_services.privacy.status(privacyKind(kind)) == Platform::PrivacyAccess::Status::granted;
}

bool PermissionSetupHelper::isPanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void PermissionSetupHelper::offer(PermissionSetupKind kind)
{
    QMetaObject::invokeMethod(this, [this, kind] { openSettings(kind); }, Qt::QueuedConnection);
}

void PermissionSetupHelper::openSettings(PermissionSetupKind kind)
{
    if (isGranted(kind))
        return;
    const QUrl address = Platform::PrivacyPanes::address(privacyAnchor(onboardingAccess(kind)));
    if (address.isValid())
        m_services.panes.open(address);
    show(kind);
}

void PermissionSetupHelper::show(PermissionSetupKind kind)
{
    if (isGranted(kind))
        return;
    m_state->setPermission(kind);
    // Without an application bundle to drag there is still a step to explain
    // here, so the panel shows wherever Tessaline runs from.
    if (!m_panel)
        createPanel();
    position(true);
    // Above a window of ours that covers the screen: the desktop keeps such
    // a window over every other, but not over its own transient ones.
    QWindow *presenting = m_presentingWindow && m_presentingWindow->isVisible() ? m_presentingWindow.data() : nullptr;
    if (m_panel->transientParent() != presenting) {
        m_panel->hide();
        m_panel->setTransientParent(presenting);
    }
    qCInfo(lcPermissionSetup) << "guide panel shown at" << m_frame.value_or(QRectF());
    m_panel->show();
    m_services.windows.setOnAllDesktops(*m_panel);
    m_panel->raise();
    stopTracking();
    const std::uint64_t generation = ++m_trackingGeneration;
    m_isTracking = true;
    track(QPointer(this), generation);
}

void PermissionSetupHelper::dismissIfGranted()
{
    if (isGranted(m_state->permission()))
        dismiss();
}

void PermissionSetupHelper::dismiss()
{
    stopTracking();
    if (m_panel)
        m_panel->hide();
}

void PermissionSetupHelper::windowWillClose()
{
    stopTracking();
    if (m_panel)
        m_panel->hide();
}

void PermissionSetupHelper::turnOn()
{
    m_services.privacy.turnOnAccessibility();
}

void PermissionSetupHelper::stopTracking()
{
    ++m_trackingGeneration;
    m_isTracking = false;
}

QCoro::Task<void> PermissionSetupHelper::track(QPointer<PermissionSetupHelper> helper, std::uint64_t generation)
{
    while (helper && helper->m_trackingGeneration == generation) {
        if (!helper->isPanelVisible())
            break;
        if (helper->isGranted(helper->m_state->permission())) {
            helper->dismiss();
            co_return;
        }
        helper->position(false);
        Clock &clock = helper->m_services.clock;
        co_await clock.sleep(trackingInterval, helper.data());
    }
    if (helper && helper->m_trackingGeneration == generation)
        helper->m_isTracking = false;
}

void PermissionSetupHelper::position(bool force)
{
    const std::optional<QRectF> settings = m_services.windows.settingsToolWindow();
    const std::vector<Platform::DisplayInfo> displays = m_services.displays.displays();
    const Platform::DisplayInfo *screen = nullptr;
    if (settings) {
        const QPointF centre = settings->center();
        for (const Platform::DisplayInfo &display : displays)
            if (QRectF(display.geometry).contains(centre)) {
                screen = &display;
                break;
            }
    }
    if (!screen) {
        const auto primary = std::find_if(displays.begin(), displays.end(),
                                          [](const Platform::DisplayInfo &display) { return display.isPrimary; });
        if (primary != displays.end())
            screen = &*primary;
        else if (!displays.empty())
            screen = &displays.front();
    }
    if (!screen)
        return;
    const QRectF visible(screen->availableGeometry);
    if (!force && settings == m_lastSettingsFrame && m_lastVisibleFrame == visible)
        return;
    m_lastSettingsFrame = settings;
    m_lastVisibleFrame = visible;

    const PermissionHelperLayout::Placement placement = PermissionHelperLayout::placement(settings, visible);
    m_state->setPointsLeft(placement.pointsLeft);
    m_state->setShowsArrow(settings.has_value());
    m_frame = placement.frame;
    if (m_panel)
        m_panel->setGeometry(placement.frame.toRect());
}

void PermissionSetupHelper::createPanel()
{
    m_panel = std::make_unique<QQuickView>();
    m_panel->setTitle(panelTitle);
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->resize(int(PermissionHelperLayout::panelWidth), int(PermissionHelperLayout::panelHeight));
    m_panel->setInitialProperties({{QStringLiteral("helper"), QVariant::fromValue(this)}});
    m_panel->setSource(panelSource);
    for (const QQmlError &error : m_panel->errors())
        TESSALINE_LOG_ERROR(lcPermissionSetup, "the guide panel's view did not load: %1", error.toString());
    m_panel->create();
}

} // namespace Tessaline
