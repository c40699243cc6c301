#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"

#include <algorithm>

namespace Tessaline {

namespace {

using Platform::PrivacyAccess;

PrivacyAccess::Kind privacyKind(ProductOnboardingAccess kind)
{
    switch (kind) {
    case ProductOnboardingAccess::microphone: return PrivacyAccess::Kind::microphone;
    case ProductOnboardingAccess::speech: return PrivacyAccess::Kind::speech;
    case ProductOnboardingAccess::inputMonitoring: return PrivacyAccess::Kind::inputMonitoring;
    case ProductOnboardingAccess::accessibility: return PrivacyAccess::Kind::accessibility;
    case ProductOnboardingAccess::screenRecording: return PrivacyAccess::Kind::screenRecording;
    case ProductOnboardingAccess::calendar: return PrivacyAccess::Kind::calendar;
    case ProductOnboardingAccess::files: return PrivacyAccess::Kind::files;
    }
    return PrivacyAccess::Kind::files;
}

// The guide panel's kind of a permission the desktop gates.
PermissionSetupKind setupKind(ProductOnboardingAccess kind)
{
    switch (kind) {
    case ProductOnboardingAccess::accessibility: return PermissionSetupKind::accessibility;
    case ProductOnboardingAccess::screenRecording: return PermissionSetupKind::screenRecording;
    default: return PermissionSetupKind::inputMonitoring;
    }
}

std::optional<ProductOnboardingAccess> accessNamed(const QString &name)
{
    for (const ProductOnboardingAccess kind : allProductOnboardingAccess)
        if (rawValue(kind) == name)
            return kind;
    return std::nullopt;
}

ProductOnboarding::AccessStates initialAccess()
{
    ProductOnboarding::AccessStates states;
    for (const ProductOnboardingAccess kind : allProductOnboardingAccess)
        states.insert(kind, ProductAccessState::unknown);
    return states;
}

AnalyticsProperties permissionProperties(ProductOnboardingAccess kind)
{
    return {{AnalyticsField::permission, AnalyticsValue::category(rawValue(kind))}};
}

AnalyticsProperties resultProperties(ProductOnboardingAccess kind, bool granted)
{
    return {{AnalyticsField::permission, AnalyticsValue::category(rawValue(kind))},
            {AnalyticsField::outcome, AnalyticsValue::category(granted ? QStringLiteral("granted")
                                                                       : QStringLiteral("denied"))}};
}

} // namespace

ProductOnboarding::ProductOnboarding(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_access(initialAccess())
{
    readAccess = std::move(m_services.readAccess);
    if (!readAccess) {
        Platform::PrivacyAccess *privacy = &m_services.privacy;
        readAccess = [privacy](ProductOnboardingAccess kind) { return currentAccessState(*privacy, kind); };
    }
}

ProductOnboarding::~ProductOnboarding() = default;

void ProductOnboarding::setPresented(bool presented)
{
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
}

void ProductOnboarding::setStage(ProductOnboardingStage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

void ProductOnboarding::setPreset(ProductOnboardingPreset preset)
{
    if (m_preset == preset)
        return;
    m_preset = preset;
    Q_EMIT presetChanged();
}

void ProductOnboarding::setReplay(bool replay)
{
    m_isReplay = replay;
}

void ProductOnboarding::setAuthenticationGate(bool gate)
{
    m_isAuthenticationGate = gate;
}

void ProductOnboarding::insertCompletedLab(ProductOnboardingStage stage)
{
    m_completedLabs.insert(stage);
}

bool ProductOnboarding::requiresCompletion() const
{
    return !m_services.defaults.boolValue(completedKey);
}

// Reading.

ProductAccessState ProductOnboarding::currentAccessState(const Platform::PrivacyAccess &privacy,
                                                         ProductOnboardingAccess kind)
{
    using Status = PrivacyAccess::Status;
    const Status status = privacy.status(privacyKind(kind));
    switch (kind) {
    case ProductOnboardingAccess::microphone:
    case ProductOnboardingAccess::speech:
        switch (status) {
        case Status::granted: return ProductAccessState::granted;
        case Status::notDetermined: return ProductAccessState::unknown;
        default: return ProductAccessState::denied;
        }
    case ProductOnboardingAccess::inputMonitoring:
    case ProductOnboardingAccess::accessibility:
    case ProductOnboardingAccess::screenRecording:
        // These are never reported as refused.
        return status == Status::granted ? ProductAccessState::granted : ProductAccessState::unknown;
    case ProductOnboardingAccess::calendar:
        switch (status) {
        case Status::notDetermined: return ProductAccessState::unknown;
        case Status::granted:
        case Status::writeOnly: return ProductAccessState::granted;
        default: return ProductAccessState::denied;
        }
    case ProductOnboardingAccess::files:
        return ProductAccessState::unknown;
    }
    return ProductAccessState::unknown;
}

ProductAccessState ProductOnboarding::access(ProductOnboardingAccess kind) const
{
    return m_access.value(kind, ProductAccessState::unknown);
}

QVariantMap ProductOnboarding::accessByRawValue() const
{
    QVariantMap map;
    for (auto it = m_access.cbegin(); it != m_access.cend(); ++it)
        map.insert(rawValue(it.key()), caseName(it.value()));
    return map;
}

bool ProductOnboarding::coreAccessGranted() const
{
    return std::all_of(requiredAccess.begin(), requiredAccess.end(),
                       [this](ProductOnboardingAccess kind) { return access(kind) == ProductAccessState::granted; });
}

void ProductOnboarding::setAccessStates(const AccessStates &states)
{
    if (m_access == states)
        return;
    m_access = states;
    Q_EMIT accessChanged();
}

void ProductOnboarding::setAccessState(ProductOnboardingAccess kind, ProductAccessState state)
{
    AccessStates states = m_access;
    states.insert(kind, state);
    setAccessStates(states);
}

void ProductOnboarding::refreshAccess()
{
    const bool coreBefore = coreAccessGranted();
    AccessStates states = m_access;
    for (const ProductOnboardingAccess kind : allProductOnboardingAccess)
        if (kind != ProductOnboardingAccess::files)
            states.insert(kind, readAccess(kind));
    setAccessStates(states);

    if (m_services.permissionHelper)
        m_services.permissionHelper->dismissIfGranted();

    if (!coreBefore && coreAccessGranted() && m_isPresented && m_stage == ProductOnboardingStage::access) {
        const auto bringForward = onRequestPresentation;
        if (bringForward)
            bringForward();
    }

    // A refused files request is forgotten; a granted one stays.
    if (access(ProductOnboardingAccess::files) != ProductAccessState::granted)
        setAccessState(ProductOnboardingAccess::files, ProductAccessState::unknown);

    for (const ProductOnboardingAccess kind : allProductOnboardingAccess) {
        if (m_analyticsPermissions.contains(kind) && access(kind) == ProductAccessState::granted) {
            m_services.analytics.track(AnalyticsEvent::permissionResult, resultProperties(kind, true));
            m_analyticsPermissions.remove(kind);
        }
    }

    const auto statusChanged = onSetupStatusChanged;
    if (statusChanged)
        statusChanged();
}

// The monitor.

void ProductOnboarding::monitorAccess()
{
    const std::uint64_t generation = ++m_monitorGeneration;
    m_isMonitoring = true;
    watchAccess(QPointer(this), generation);
}

QCoro::Task<void> ProductOnboarding::watchAccess(QPointer<ProductOnboarding> onboarding, std::uint64_t generation)
{
    while (onboarding && onboarding->m_monitorGeneration == generation && onboarding->m_isPresented
           && (onboarding->m_stage == ProductOnboardingStage::access
               || onboarding->m_stage == ProductOnboardingStage::screenAccess)) {
        onboarding->refreshAccess();
        Clock &clock = onboarding->m_services.clock;
        co_await clock.sleep(accessMonitorInterval, onboarding.data());
    }
    if (onboarding && onboarding->m_monitorGeneration == generation)
        onboarding->m_isMonitoring = false;
}

// Requests.

void ProductOnboarding::request(ProductOnboardingAccess kind)
{
    request(QList<ProductOnboardingAccess>{kind});
}

void ProductOnboarding::request(const QStringList &kinds)
{
    QList<ProductOnboardingAccess> list;
    for (const QString &name : kinds)
        if (const std::optional<ProductOnboardingAccess> kind = accessNamed(name))
            list.append(*kind);
    request(list);
}

void ProductOnboarding::request(const QList<ProductOnboardingAccess> &kinds)
{
    if (m_services.permissionHelper)
        m_services.permissionHelper->dismiss();
    QMetaObject::invokeMethod(this, [this, kinds] { walk(QPointer(this), kinds); }, Qt::QueuedConnection);
}

QCoro::Task<void> ProductOnboarding::walk(QPointer<ProductOnboarding> onboarding, QList<ProductOnboardingAccess> kinds)
{
    if (!onboarding)
        co_return;
    onboarding->refreshAccess();
    for (const ProductOnboardingAccess kind : kinds) {
        if (!onboarding)
            co_return;
        if (onboarding->access(kind) == ProductAccessState::granted)
            continue;
        ProductAnalytics &analytics = onboarding->m_services.analytics;
        onboarding->m_analyticsPermissions.insert(kind);
        analytics.noteInteraction();
        analytics.track(AnalyticsEvent::permissionRequested, permissionProperties(kind));
        const bool wasDenied = onboarding->access(kind) == ProductAccessState::denied;
        Platform::PrivacyAccess &privacy = onboarding->m_services.privacy;
        const bool granted = co_await privacy.request(privacyKind(kind));
        if (!onboarding)
            co_return;
        onboarding->setAccessState(kind, granted ? ProductAccessState::granted : ProductAccessState::denied);
        if (granted) {
            onboarding->reportResult(kind, true);
            continue;
        }
        // The first refusal ends the walk, whatever the list still holds.
        switch (kind) {
        case ProductOnboardingAccess::inputMonitoring:
        case ProductOnboardingAccess::accessibility:
        case ProductOnboardingAccess::screenRecording:
            // A later refresh reports the grant.
            if (PermissionSetupHelper *helper = onboarding->m_services.permissionHelper)
                helper->openSettings(setupKind(kind));
            break;
        case ProductOnboardingAccess::calendar:
        case ProductOnboardingAccess::files:
            if (wasDenied)
                onboarding->openSystemSettings(kind);
            break;
        case ProductOnboardingAccess::microphone:
        case ProductOnboardingAccess::speech:
            onboarding->reportResult(kind, false);
            if (wasDenied)
                onboarding->openSystemSettings(kind);
            break;
        }
        co_return;
    }
}

void ProductOnboarding::reportResult(ProductOnboardingAccess kind, bool granted)
{
    m_services.analytics.track(AnalyticsEvent::permissionResult, resultProperties(kind, granted));
    m_analyticsPermissions.remove(kind);
}

void ProductOnboarding::openSystemSettings(ProductOnboardingAccess kind)
{
    const QUrl address = Platform::PrivacyPanes::address(privacyAnchor(kind));
    if (address.isValid())
        m_services.panes.open(address);
}

// Practice, the launch and the sign-in gate.

bool ProductOnboarding::insertPracticeText(const QString &text)
{
    if (!m_isPresented || m_stage != ProductOnboardingStage::brackwelPractice)
        return false;
    m_practiceText += text;
    return true;
}

bool ProductOnboarding::isVoicePracticeBlocked() const
{
    return m_isPresented && m_stage == ProductOnboardingStage::brackwelPractice && readVoiceReady
           && !readVoiceReady();
}

void ProductOnboarding::present()
{
    setPresented(true);
    refreshAccess();
    const auto bringForward = onRequestPresentation;
    if (bringForward)
        bringForward();
}

bool ProductOnboarding::prepareForLaunch(bool isSignedIn)
{
    if (!requiresCompletion())
        return false;
    setReplay(false);
    if (!isSignedIn) {
        // The stage comes back after the sign-in on the welcome stage.
        if (m_stage != ProductOnboardingStage::welcome)
            m_resumeStage = m_stage;
        setStage(ProductOnboardingStage::welcome);
    }
    present();
    return true;
}

void ProductOnboarding::requireAuthentication()
{
    setAuthenticationGate(true);
    setStage(ProductOnboardingStage::welcome);
    present();
}

void ProductOnboarding::authDidChange(bool isSignedIn)
{
    if (!isSignedIn || !m_isPresented)
        return;
    if (m_isAuthenticationGate) {
        setAuthenticationGate(false);
        setPresented(false);
        if (onCompletion)
            onCompletion();
        return;
    }
    if (m_resumeStage) {
        setStage(*m_resumeStage);
        m_resumeStage.reset();
    }
}

} // namespace Tessaline
