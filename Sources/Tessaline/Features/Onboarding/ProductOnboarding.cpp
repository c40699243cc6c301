#include "Tessaline/Features/Onboarding/ProductOnboarding.h"

#include "Tessaline/Features/Onboarding/OnboardingProgressCards.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/PermissionSetupHelper.h"
#include "Tessaline/Features/Updates/OnboardingUpdater.h"

#include <QCoreApplication>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcOnboarding, "Onboarding")

namespace Tessaline {

using Stage = ProductOnboardingStage;

QStringList narrationResources(ProductOnboardingStage stage)
{
    switch (stage) {
    case Stage::welcome: return {QStringLiteral("welcome")};
    case Stage::name: return {QStringLiteral("enter-name")};
    case Stage::occupation: return {QStringLiteral("occupation")};
    case Stage::musicPreference: return {QStringLiteral("music-preference")};
    case Stage::sportsPreference: return {QStringLiteral("sports-preference")};
    case Stage::language: return {QStringLiteral("language")};
    case Stage::access: return {QStringLiteral("permissions")};
    case Stage::assistantHotkey: return {QStringLiteral("assistant-hotkey")};
    case Stage::email: return {QStringLiteral("email")};
    case Stage::calendar: return {QStringLiteral("calendar")};
    case Stage::assistantDemo: return {QStringLiteral("assistant-demo")};
    case Stage::screenAccess: return {QStringLiteral("screen-access")};
    case Stage::pointAndAsk: return {QStringLiteral("point-and-ask")};
    case Stage::appConnections: return {QStringLiteral("app-connections")};
    case Stage::brackwelIntro: return {QStringLiteral("brackwel-intro")};
    case Stage::brackwelHotkey: return {QStringLiteral("brackwel-hotkey")};
    case Stage::brackwelPractice: return {QStringLiteral("brackwel-practice")};
    case Stage::speed: return {QStringLiteral("speed")};
    case Stage::selectionRewrite: return {QStringLiteral("selection-rewrite")};
    case Stage::screenGuide: return {QStringLiteral("screen-guide")};
    }
    return {};
}

QList<ProductOnboardingStage> presetStages(ProductOnboardingPreset preset)
{
    switch (preset) {
    case ProductOnboardingPreset::presetOne:
        return {Stage::welcome,          Stage::name,           Stage::occupation,      Stage::musicPreference,
                Stage::sportsPreference, Stage::language,       Stage::access,          Stage::assistantHotkey,
                Stage::email,            Stage::calendar,       Stage::assistantDemo,   Stage::screenAccess,
                Stage::pointAndAsk,      Stage::appConnections, Stage::brackwelIntro,   Stage::brackwelHotkey,
                Stage::brackwelPractice, Stage::speed,          Stage::selectionRewrite};
    case ProductOnboardingPreset::presetTwo:
        return {Stage::welcome,          Stage::name,           Stage::occupation,       Stage::musicPreference,
                Stage::sportsPreference, Stage::access,         Stage::email,            Stage::calendar,
                Stage::assistantHotkey,  Stage::assistantDemo,  Stage::screenAccess,     Stage::pointAndAsk,
                Stage::appConnections,   Stage::brackwelIntro,  Stage::brackwelHotkey,   Stage::brackwelPractice,
                Stage::speed,            Stage::selectionRewrite, Stage::screenGuide};
    }
    return {};
}

std::optional<ProductOnboardingStage> productOnboardingStageNamed(const QString &name)
{
    for (const Stage stage : allProductOnboardingStages)
        if (rawValue(stage) == name)
            return stage;
    return std::nullopt;
}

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
    readVoiceReady = std::move(m_services.readVoiceReady);
    m_narration = m_services.narration;
    if (!m_narration) {
        m_ownNarration = std::make_unique<OnboardingNarrationPlayer>(m_services.clock);
        m_narration = m_ownNarration.get();
    }
    const QPointer<ProductOnboarding> self(this);
    m_narration->onPlaybackChange = [self](bool playing) {
        if (!self)
            return;
        Q_EMIT self->stateChanged();
        if (self->onNarrationPlaybackChange)
            self->onNarrationPlaybackChange(playing);
    };
    if (OnboardingUpdater *updater = m_services.updater) {
        connect(updater, &OnboardingUpdater::phaseChanged, this, &ProductOnboarding::stateChanged);
        connect(updater, &OnboardingUpdater::versionChanged, this, &ProductOnboarding::stateChanged);
    }

    // The preset: an unreadable one is replaced by the narrated one.
    const QString preset = m_services.defaults.stringValue(presetKey).value_or(QString());
    if (preset == rawValue(ProductOnboardingPreset::presetOne)) {
        m_preset = ProductOnboardingPreset::presetOne;
    } else {
        m_preset = ProductOnboardingPreset::presetTwo;
        if (preset != rawValue(ProductOnboardingPreset::presetTwo))
            m_services.defaults.setString(presetKey, rawValue(ProductOnboardingPreset::presetTwo));
    }
    reloadHotkeys();
}

ProductOnboarding::~ProductOnboarding()
{
    m_narration->onPlaybackChange = {};
}

QObject *ProductOnboarding::narrationObject() const
{
    return m_narration;
}

void ProductOnboarding::setPresented(bool presented)
{
    if (!presented) {
        m_narration->stop();
    }
    if (m_isPresented == presented)
        return;
    m_isPresented = presented;
    Q_EMIT isPresentedChanged();
    Q_EMIT stateChanged();
}

void ProductOnboarding::setPreset(ProductOnboardingPreset preset)
{
    if (m_preset == preset)
        return;
    m_preset = preset;
    Q_EMIT presetChanged();
    Q_EMIT stageChanged();
}

void ProductOnboarding::setReplay(bool replay)
{
    if (m_isReplay == replay)
        return;
    m_isReplay = replay;
    Q_EMIT stateChanged();
}

void ProductOnboarding::setAuthenticationGate(bool gate)
{
    if (m_isAuthenticationGate == gate)
        return;
    m_isAuthenticationGate = gate;
    Q_EMIT stateChanged();
}

void ProductOnboarding::insertCompletedLab(ProductOnboardingStage stage)
{
    if (m_completedLabs.contains(stage))
        return;
    m_completedLabs.insert(stage);
    Q_EMIT stateChanged();
}

bool ProductOnboarding::requiresCompletion() const
{
    return !m_services.defaults.boolValue(completedKey);
}

QList<ProductOnboardingStage> ProductOnboarding::stages() const
{
    QList<Stage> list = presetStages(m_preset);
    if (readAccess(ProductOnboardingAccess::screenRecording) == ProductAccessState::granted
        || m_stage == Stage::pointAndAsk)
        return list;
    list.removeAll(Stage::pointAndAsk);
    return list;
}

QStringList ProductOnboarding::stageNames() const
{
    QStringList names;
    for (const Stage stage : stages())
        names << rawValue(stage);
    return names;
}

int ProductOnboarding::stagePosition() const
{
    return int(stages().indexOf(m_stage));
}

bool ProductOnboarding::isLastStage() const
{
    const QList<Stage> list = stages();
    return !list.isEmpty() && list.last() == m_stage;
}

QVariantMap ProductOnboarding::updateProgress() const
{
    const OnboardingUpdater *updater = m_services.updater;
    if (!updater)
        return OnboardingProgressCards::update(OnboardingUpdater::Idle{}, std::nullopt).toMap();
    return OnboardingProgressCards::update(updater->phase(), updater->version()).toMap();
}

QObject *ProductOnboarding::clockObject() const
{
    return &m_services.clock;
}

bool ProductOnboarding::updaterBusy() const
{
    const OnboardingUpdater *updater = m_services.updater;
    if (!updater)
        return false;
    const OnboardingUpdater::Phase &phase = updater->phase();
    return !std::holds_alternative<OnboardingUpdater::Idle>(phase)
           && !std::holds_alternative<OnboardingUpdater::Done>(phase);
}

QString ProductOnboarding::updaterPhase() const
{
    const OnboardingUpdater *updater = m_services.updater;
    if (!updater)
        return QStringLiteral("idle");
    const OnboardingUpdater::Phase &phase = updater->phase();
    if (std::holds_alternative<OnboardingUpdater::Checking>(phase))
        return QStringLiteral("checking");
    if (std::holds_alternative<OnboardingUpdater::Downloading>(phase))
        return QStringLiteral("downloading");
    if (std::holds_alternative<OnboardingUpdater::Installing>(phase))
        return QStringLiteral("installing");
    if (std::holds_alternative<OnboardingUpdater::Done>(phase))
        return QStringLiteral("done");
    return QStringLiteral("idle");
}

QString ProductOnboarding::firstName() const
{
    return m_services.defaults.stringValue(firstNameKey).value_or(QString());
}

QString ProductOnboarding::lastName() const
{
    return m_services.defaults.stringValue(lastNameKey).value_or(QString());
}

void ProductOnboarding::setFirstName(const QString &name)
{
    if (name == firstName())
        return;
    m_services.defaults.setString(firstNameKey, name);
    Q_EMIT nameChanged();
}

QString ProductOnboarding::selectedLanguage() const
{
    return m_services.defaults.stringValue(languageKey).value_or(QStringLiteral("English"));
}

void ProductOnboarding::setSelectedLanguage(const QString &language)
{
    if (language == selectedLanguage())
        return;
    m_services.defaults.setString(languageKey, language);
    Q_EMIT nameChanged();
}

void ProductOnboarding::setLastName(const QString &name)
{
    if (name == lastName())
        return;
    m_services.defaults.setString(lastNameKey, name);
    Q_EMIT nameChanged();
}

bool ProductOnboarding::showsNarrationInNotch() const
{
    return m_isPresented && m_stage != Stage::welcome && m_narration->isPlaying();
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
    QStringList names;
    for (const ProductOnboardingAccess kind : kinds)
        names << rawValue(kind);
    qCInfo(lcOnboarding).noquote() << "asking for" << names.join(QStringLiteral(", "));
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

// Presentation, launch and the sign-in gate.

namespace {

AnalyticsProperties presetProperties(ProductOnboardingPreset preset)
{
    return {{AnalyticsField::preset, AnalyticsValue::category(rawValue(preset))}};
}

QString trimmedText(const QString &text)
{
    return text.trimmed();
}

} // namespace

std::optional<ProductOnboardingStage> ProductOnboarding::storedStage() const
{
    const std::optional<QString> stored = m_services.defaults.stringValue(experienceStageKey);
    if (!stored)
        return std::nullopt;
    const std::optional<Stage> stage = productOnboardingStageNamed(*stored);
    if (!stage || !stages().contains(*stage))
        return std::nullopt;
    return stage;
}

void ProductOnboarding::persistProgress()
{
    if (m_isReplay)
        return;
    m_services.defaults.setString(experienceStageKey, rawValue(m_stage));
}

void ProductOnboarding::setStageDirectly(ProductOnboardingStage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    qCDebug(lcOnboarding).noquote() << "stage" << rawValue(stage);
    Q_EMIT stageChanged();
    Q_EMIT stateChanged();
}

void ProductOnboarding::dismissPermissionHelper()
{
    if (m_services.permissionHelper)
        m_services.permissionHelper->dismiss();
}

void ProductOnboarding::glow(bool visible)
{
    const auto change = onScreenGlowChange;
    if (change)
        change(visible);
}

void ProductOnboarding::present()
{
    ProductAnalytics &analytics = m_services.analytics;
    if (!m_isPresented) {
        m_analyticsStartedAt = analytics.now();
        analytics.track(AnalyticsEvent::onboardingStarted, presetProperties(m_preset));
        analytics.track(AnalyticsEvent::onboardingStepViewed,
                        {{AnalyticsField::step, AnalyticsValue::category(rawValue(m_stage))},
                         {AnalyticsField::preset, AnalyticsValue::category(rawValue(m_preset))}});
    }
    analytics.setSurface(QStringLiteral("onboarding"), true);
    setPresented(true);
    refreshAccess();
    glow(m_stage == Stage::screenGuide);
    const auto bringForward = onRequestPresentation;
    if (bringForward)
        bringForward();
}

bool ProductOnboarding::prepareForLaunch(bool isSignedIn)
{
    Preferences &defaults = m_services.defaults;
    // A completion from before the experience had a version carries over.
    if (defaults.integerValue(experienceVersionKey) == 0 && defaults.boolValue(completedKey)) {
        defaults.setInteger(experienceVersionKey, experienceVersion);
        defaults.remove(experienceStageKey);
        return false;
    }
    if (!requiresCompletion())
        return false;
    setReplay(false);
    setAuthenticationGate(false);
    const Stage saved = storedStage().value_or(Stage::welcome);
    m_resumeAfterAuthentication.reset();
    if (saved != Stage::welcome && !isSignedIn)
        m_resumeAfterAuthentication = saved;
    setStageDirectly(isSignedIn ? saved : Stage::welcome);
    if (!m_resumeAfterAuthentication)
        persistProgress();
    present();
    return true;
}

void ProductOnboarding::requireAuthentication()
{
    setReplay(false);
    setAuthenticationGate(!requiresCompletion());
    m_resumeAfterAuthentication.reset();
    if (requiresCompletion()) {
        const std::optional<Stage> stored = storedStage();
        if (stored && *stored != Stage::welcome)
            m_resumeAfterAuthentication = stored;
    }
    setStageDirectly(Stage::welcome);
    present();
}

void ProductOnboarding::authDidChange(bool isSignedIn)
{
    if (!isSignedIn || !m_isPresented)
        return;
    if (m_isAuthenticationGate) {
        m_services.analytics.setSurface(QStringLiteral("onboarding"), false);
        setAuthenticationGate(false);
        setPresented(false);
        if (onCompletion)
            onCompletion();
        return;
    }
    if (m_resumeAfterAuthentication) {
        const Stage resume = *m_resumeAfterAuthentication;
        m_resumeAfterAuthentication.reset();
        setStage(resume);
    }
    Q_EMIT stateChanged();
}

void ProductOnboarding::updateAfterSignInIfNeeded(bool isSignedIn)
{
    if (!m_isPresented || !isSignedIn || m_stage != Stage::welcome || m_isReplay || m_isAuthenticationGate
        || !requiresCompletion())
        return;
    if (OnboardingUpdater *updater = m_services.updater)
        updater->start();
}

// Replay.

void ProductOnboarding::replay(ProductOnboardingStage from)
{
    m_resumeAfterAuthentication.reset();
    setReplay(true);
    setAuthenticationGate(false);
    setStageDirectly(stages().contains(from) ? from : Stage::welcome);
    m_completedLabs.clear();
    if (from == Stage::selectionRewrite && m_rewritePracticeText != rewriteSample) {
        m_rewritePracticeText = rewriteSample;
        Q_EMIT rewritePracticeChanged();
    }
    present();
}

void ProductOnboarding::dismissReplay()
{
    if (!m_isReplay)
        return;
    qCInfo(lcOnboarding).noquote() << "replay dismissed at" << rawValue(m_stage);
    dismissPermissionHelper();
    m_services.analytics.track(AnalyticsEvent::onboardingCancelled,
                               {{AnalyticsField::step, AnalyticsValue::category(rawValue(m_stage))},
                                {AnalyticsField::replay, AnalyticsValue::flag(true)}});
    m_services.analytics.setSurface(QStringLiteral("onboarding"), false);
    glow(false);
    setPresented(false);
    setAuthenticationGate(false);
    if (onCompletion)
        onCompletion();
}

// Navigation.

void ProductOnboarding::setStage(ProductOnboardingStage stage)
{
    if (!stages().contains(stage))
        return;
    if (stage != Stage::access)
        dismissPermissionHelper();
    if (stage != m_stage) {
        m_services.analytics.noteInteraction();
        m_services.analytics.track(AnalyticsEvent::onboardingStepViewed,
                                   {{AnalyticsField::step, AnalyticsValue::category(rawValue(stage))},
                                    {AnalyticsField::preset, AnalyticsValue::category(rawValue(m_preset))},
                                    {AnalyticsField::replay, AnalyticsValue::flag(m_isReplay)}});
    }
    if (m_stage == Stage::screenGuide && stage != Stage::screenGuide)
        glow(false);
    setStageDirectly(stage);
    if (stage == Stage::screenGuide)
        glow(true);
    persistProgress();
}

void ProductOnboarding::setStageNamed(const QString &name)
{
    if (const std::optional<Stage> stage = productOnboardingStageNamed(name))
        setStage(*stage);
}

void ProductOnboarding::advance()
{
    if (m_stage == Stage::brackwelPractice && readVoiceReady && !readVoiceReady())
        return;
    if (m_stage == Stage::welcome && updaterBusy())
        return;
    if (m_stage == Stage::access) {
        refreshAccess();
        if (!coreAccessGranted())
            return;
    }
    if (m_stage == Stage::screenAccess) {
        refreshAccess();
        if (access(ProductOnboardingAccess::screenRecording) != ProductAccessState::granted)
            return;
    }
    const QList<Stage> list = stages();
    const qsizetype position = list.indexOf(m_stage);
    if (position < 0 || position + 1 >= list.size())
        return;
    if (m_stage == Stage::name) {
        const QString first = trimmedText(m_services.defaults.stringValue(firstNameKey).value_or(QString()));
        const QString last = trimmedText(m_services.defaults.stringValue(lastNameKey).value_or(QString()));
        if (!first.isEmpty() && onNameCommitted)
            onNameCommitted(first, last);
    }
    setStage(list.at(position + 1));
}

void ProductOnboarding::back()
{
    const QList<Stage> list = stages();
    const qsizetype position = list.indexOf(m_stage);
    if (position >= 1)
        setStage(list.at(position - 1));
}

// The endings.

void ProductOnboarding::finish()
{
    qCInfo(lcOnboarding).noquote() << "finished at" << rawValue(m_stage);
    dismissPermissionHelper();
    ProductAnalytics &analytics = m_services.analytics;
    const double duration =
        m_analyticsStartedAt ? double(m_analyticsStartedAt->msecsTo(analytics.now())) / 1000.0 : 0.0;
    analytics.track(AnalyticsEvent::onboardingCompleted,
                    {{AnalyticsField::preset, AnalyticsValue::category(rawValue(m_preset))},
                     {AnalyticsField::replay, AnalyticsValue::flag(m_isReplay)},
                     {AnalyticsField::duration, AnalyticsValue::number(std::max(0.0, duration))}});
    analytics.setSurface(QStringLiteral("onboarding"), false);
    if (!m_isReplay) {
        m_services.defaults.setBool(completedKey, true);
        m_services.defaults.setInteger(experienceVersionKey, experienceVersion);
        m_services.defaults.remove(experienceStageKey);
    }
    glow(false);
    setPresented(false);
    setAuthenticationGate(false);
    if (onSetupStatusChanged)
        onSetupStatusChanged();
    if (onCompletion)
        onCompletion();
}

void ProductOnboarding::windowDidClose()
{
    if (!m_isPresented)
        return;
    qCInfo(lcOnboarding).noquote() << "window closed at" << rawValue(m_stage)
                                   << QStringLiteral("(replay=%1)").arg(m_isReplay ? 1 : 0);
    dismissPermissionHelper();
    m_services.analytics.track(AnalyticsEvent::onboardingCancelled,
                               {{AnalyticsField::step, AnalyticsValue::category(rawValue(m_stage))},
                                {AnalyticsField::replay, AnalyticsValue::flag(m_isReplay)}});
    m_services.analytics.setSurface(QStringLiteral("onboarding"), false);
    glow(false);
    setPresented(false);
    if (m_isReplay && onCompletion)
        onCompletion();
}

// The dictation practice.

void ProductOnboarding::updatePracticeText(const QString &text)
{
    if (m_practiceText != text) {
        m_practiceText = text;
        Q_EMIT practiceTextChanged();
    }
    if (!text.trimmed().isEmpty())
        m_completedLabs.insert(Stage::brackwelPractice);
}

bool ProductOnboarding::insertPracticeText(const QString &text)
{
    if (!m_isPresented || m_stage != Stage::brackwelPractice)
        return false;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return false;
    m_practiceText += (m_practiceText.isEmpty() ? QString() : QStringLiteral(" ")) + trimmed;
    m_completedLabs.insert(Stage::brackwelPractice);
    Q_EMIT practiceTextChanged();
    return true;
}

bool ProductOnboarding::isVoicePracticeBlocked() const
{
    return m_isPresented && m_stage == Stage::brackwelPractice && readVoiceReady && !readVoiceReady();
}

// The rewrite practice.

void ProductOnboarding::setRewritePracticeText(const QString &text)
{
    if (m_rewritePracticeText == text)
        return;
    m_rewritePracticeText = text;
    Q_EMIT rewritePracticeChanged();
}

void ProductOnboarding::updateRewritePracticeSelection(int location, int length, const QString &text)
{
    std::optional<DictationPasteTarget::TextSelection> selection;
    if (m_isPresented && m_stage == Stage::selectionRewrite && location >= 0 && length >= 1
        && qsizetype(location) + length <= text.size())
        selection = DictationPasteTarget::TextSelection{text.mid(location, length), location, length};
    const bool differs = selection.has_value() != m_rewritePracticeSelection.has_value()
                         || (selection && (selection->text != m_rewritePracticeSelection->text
                                           || selection->location != m_rewritePracticeSelection->location));
    if (!differs)
        return;
    m_rewritePracticeSelection = selection;
    Q_EMIT rewritePracticeChanged();
    if (onRewritePracticeSelection)
        onRewritePracticeSelection(rewritePracticeTarget());
}

std::optional<DictationPasteTarget> ProductOnboarding::rewritePracticeTarget() const
{
    if (!m_isPresented || m_stage != Stage::selectionRewrite || !m_rewritePracticeSelection)
        return std::nullopt;
    DictationPasteTarget target;
    target.pid = QCoreApplication::applicationPid();
    target.writingStyle = DictationWritingStyle::standard;
    target.selection = m_rewritePracticeSelection;
    target.selectionIsEditable = true;
    return target;
}

bool ProductOnboarding::replaceRewritePracticeText(const QString &text,
                                                   const DictationPasteTarget::TextSelection &selection)
{
    if (!m_isPresented || m_stage != Stage::selectionRewrite || !selection.location || !selection.length)
        return false;
    const qsizetype location = *selection.location;
    const qsizetype length = *selection.length;
    if (location < 0 || length <= 0 || location + length > m_rewritePracticeText.size())
        return false;
    const QString current = m_rewritePracticeText.mid(location, length);
    if (!DictationPasteTarget::sameSelectedText(current, selection.text))
        return false;
    m_rewritePracticeText.replace(location, length, text);
    m_rewritePracticeSelection.reset();
    m_completedLabs.insert(Stage::selectionRewrite);
    Q_EMIT rewritePracticeChanged();
    return true;
}

// The hold keys.

namespace {

HotkeyTrigger firstOtherThan(HotkeyTrigger trigger)
{
    for (const HotkeyTrigger candidate : HotkeyTriggers::allCases)
        if (candidate != trigger)
            return candidate;
    return trigger;
}

} // namespace

void ProductOnboarding::reloadHotkeys()
{
    const Preferences &defaults = m_services.defaults;
    const HotkeyTrigger dictation =
        HotkeyTriggers::fromRawValue(defaults.stringValue(DefaultsKey::dictationTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::fn);
    const HotkeyTrigger assistant =
        HotkeyTriggers::fromRawValue(defaults.stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::leftControl);
    if (dictation == m_selectedHotkey && assistant == m_selectedAssistantHotkey)
        return;
    m_selectedHotkey = dictation;
    m_selectedAssistantHotkey = assistant;
    Q_EMIT hotkeysChanged();
}

void ProductOnboarding::updateHotkey(HotkeyTrigger trigger)
{
    Preferences &defaults = m_services.defaults;
    m_selectedHotkey = trigger;
    defaults.setString(DefaultsKey::dictationTrigger, HotkeyTriggers::rawValue(trigger));
    const std::optional<HotkeyTrigger> assistant =
        HotkeyTriggers::fromRawValue(defaults.stringValue(DefaultsKey::voiceSearchTrigger).value_or(QString()));
    if (assistant == trigger) {
        const HotkeyTrigger other = firstOtherThan(trigger);
        defaults.setString(DefaultsKey::voiceSearchTrigger, HotkeyTriggers::rawValue(other));
        m_selectedAssistantHotkey = other;
    }
    m_completedLabs.insert(Stage::brackwelHotkey);
    Q_EMIT hotkeysChanged();
}

void ProductOnboarding::updateAssistantHotkey(HotkeyTrigger trigger)
{
    Preferences &defaults = m_services.defaults;
    m_selectedAssistantHotkey = trigger;
    defaults.setString(DefaultsKey::voiceSearchTrigger, HotkeyTriggers::rawValue(trigger));
    // Against the stored dictation key, so that a selection the settings
    // have since changed cannot leave both keys equal.
    const HotkeyTrigger dictation =
        HotkeyTriggers::fromRawValue(defaults.stringValue(DefaultsKey::dictationTrigger).value_or(QString()))
            .value_or(HotkeyTrigger::fn);
    if (dictation == trigger)
        updateHotkey(firstOtherThan(trigger));
    else
        m_selectedHotkey = dictation;
    m_completedLabs.insert(Stage::assistantHotkey);
    Q_EMIT hotkeysChanged();
}

void ProductOnboarding::updateHotkeyNamed(const QString &name)
{
    if (const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::fromRawValue(name))
        updateHotkey(*trigger);
}

void ProductOnboarding::updateAssistantHotkeyNamed(const QString &name)
{
    if (const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::fromRawValue(name))
        updateAssistantHotkey(*trigger);
}

} // namespace Tessaline
