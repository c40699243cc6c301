#include "Tessaline/Analytics/ProductAnalytics.h"

#include "Platform/SystemEvents.h"
#include "Tessaline/Analytics/AnalyticsSchema.h"
#include "Tessaline/Analytics/MixpanelSink.h"
#include "Tessaline/Core/MachineInfo.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QUuid>

namespace Tessaline {

namespace {

const QString notchSurface = QStringLiteral("notch");
const QString settingsSurface = QStringLiteral("settings");
const QString onboardingSurface = QStringLiteral("onboarding");
const QString backgroundSurface = QStringLiteral("background");

QString lowerCaseUuid(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

// A UUID in its 36-character text form, in either case. The nil UUID
// parses like any other; QUuid gives it for text that does not parse too,
// so that text is told apart by its digits.
std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

qint64 millisecondsOf(Duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

AnalyticsProperties heartbeatProperties(const QString &reason, const QString &surface, bool recent)
{
    return {{AnalyticsField::entry, AnalyticsValue::category(reason)},
            {AnalyticsField::surface, AnalyticsValue::category(surface)},
            {AnalyticsField::recentInteraction, AnalyticsValue::flag(recent)}};
}

} // namespace

ProductAnalytics::ProductAnalytics(Preferences &defaults, Clock &clock)
    : ProductAnalytics(defaults, clock, Services())
{
}

ProductAnalytics::ProductAnalytics(Preferences &defaults, Clock &clock, Services services,
                                   std::unique_ptr<AnalyticsSink> sink, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_services(std::move(services)), m_sink(std::move(sink))
{
}

ProductAnalytics::~ProductAnalytics()
{
    m_timer.cancel();
    if (m_preferenceSync)
        m_preferenceSync->cancelled = true;
}

const QString &ProductAnalytics::installationID()
{
    if (!m_installationID) {
        std::optional<QUuid> uuid;
        if (const auto stored = m_defaults.stringValue(installationIDKey))
            uuid = parseUuid(*stored);
        m_installationID = lowerCaseUuid(uuid ? *uuid : QUuid::createUuid());
        m_defaults.setString(installationIDKey, *m_installationID);
    }
    return *m_installationID;
}

bool ProductAnalytics::isEnabled() const
{
    const QJsonValue value = m_defaults.value(enabledKey);
    return !value.isBool() || value.toBool();
}

QString ProductAnalytics::appVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("development") : version;
}

QString ProductAnalytics::architecture()
{
    return MachineInfo::architecture();
}

// Starting and stopping.

void ProductAnalytics::start()
{
    if (m_started)
        return;
    m_started = true;
    // Every launch writes the identifier back, lower-cased.
    [[maybe_unused]] const QString &installation = installationID();
    if (!m_defaults.boolValue(firstOpenedKey) && isEnabled())
        track(AnalyticsEvent::appFirstOpened);
    track(AnalyticsEvent::appLaunched);
    m_locked = m_services.systemEvents && m_services.systemEvents->isScreenLocked();
    heartbeat(QStringLiteral("launch"), false);
    scheduleTick();

    if (Platform::SystemEvents *events = m_services.systemEvents) {
        // The machine or its displays asleep; of the two wakes only the
        // first sends.
        const auto suspend = [this] { m_suspended = true; };
        const auto wake = [this] {
            if (!m_suspended)
                return;
            m_suspended = false;
            heartbeat(QStringLiteral("wake"), true);
        };
        m_observers << connect(events, &Platform::SystemEvents::willSleep, this, suspend);
        m_observers << connect(events, &Platform::SystemEvents::screensDidSleep, this, suspend);
        m_observers << connect(events, &Platform::SystemEvents::didWake, this, wake);
        m_observers << connect(events, &Platform::SystemEvents::screensDidWake, this, wake);
        m_observers << connect(events, &Platform::SystemEvents::screenLocked, this, [this] { m_locked = true; });
        m_observers << connect(events, &Platform::SystemEvents::screenUnlocked, this, [this] {
            if (!m_locked)
                return;
            m_locked = false;
            heartbeat(QStringLiteral("unlock"), true);
        });
    }
    configure();
}

void ProductAnalytics::scheduleTick()
{
    m_timer = m_clock.schedule(
        tickInterval,
        [this] {
            scheduleTick();
            heartbeat(QStringLiteral("timer"), false);
        },
        this);
}

void ProductAnalytics::stop()
{
    m_started = false;
    m_timer.cancel();
    for (const QMetaObject::Connection &observer : std::as_const(m_observers))
        disconnect(observer);
    m_observers.clear();
    if (m_sink)
        m_sink->flush();
}

// Events.

QJsonObject ProductAnalytics::finished(const QJsonObject &properties)
{
    QJsonObject result = properties;
    result.insert(QStringLiteral("installation_id"), installationID());
    result.insert(QStringLiteral("$insert_id"), lowerCaseUuid(QUuid::createUuid()));
    result.insert(QStringLiteral("time"), double(now().toMSecsSinceEpoch()));
    result.insert(QStringLiteral("app_version"), appVersion());
    result.insert(QStringLiteral("schema_version"), 1);
    result.insert(QStringLiteral("architecture"), architecture());
    result.insert(QStringLiteral("environment"), QStringLiteral("production"));
    return result;
}

void ProductAnalytics::track(AnalyticsEvent event, const AnalyticsProperties &properties)
{
    if (!isEnabled())
        return;
    const QString name = rawValue(event);
    const QJsonObject finishedProperties = finished(AnalyticsSchema::properties(properties));
    if (m_sink) {
        m_sink->track(name, finishedProperties);
        if (event == AnalyticsEvent::appFirstOpened)
            m_defaults.setBool(firstOpenedKey, true);
        return;
    }
    if (m_pending.size() >= pendingLimit)
        m_pending.removeFirst();
    // The first-open mark waits until the event reaches a client.
    m_pending.append({name, finishedProperties, m_userID});
}

void ProductAnalytics::heartbeat(const QString &reason, bool force)
{
    if (!isEnabled() || m_suspended || m_locked)
        return;
    const QDateTime at = now();
    const Duration gap = force ? forcedHeartbeatInterval : heartbeatInterval;
    if (m_lastHeartbeat && m_lastHeartbeat->msecsTo(at) < millisecondsOf(gap))
        return;
    m_lastHeartbeat = at;

    QString surface = backgroundSurface;
    for (const QString &candidate : {onboardingSurface, settingsSurface, notchSurface}) {
        if (m_surfaces.contains(candidate)) {
            surface = candidate;
            break;
        }
    }
    const bool recent =
        m_lastInteraction && m_lastInteraction->msecsTo(at) < millisecondsOf(recentInteractionWindow);
    track(AnalyticsEvent::appHeartbeat, heartbeatProperties(reason, surface, recent));

    if (m_sink)
        m_sink->flush();
    else
        configure();
    if (m_preferenceNeedsSync)
        syncPreference();
}

void ProductAnalytics::setSurface(const QString &surface, bool visible)
{
    if (surface != notchSurface && surface != settingsSurface && surface != onboardingSurface)
        return;
    AnalyticsEvent event = AnalyticsEvent::appUIOpened;
    if (visible) {
        if (m_surfaces.contains(surface))
            return;
        m_surfaces.insert(surface);
    } else {
        if (!m_surfaces.remove(surface))
            return;
        event = AnalyticsEvent::appUIClosed;
    }
    track(event, {{AnalyticsField::surface, AnalyticsValue::category(surface)}});
}

// Identity and the user's choice.

void ProductAnalytics::identify(const QString &userID)
{
    const auto uuid = parseUuid(userID);
    if (!uuid)
        return;
    const QString id = lowerCaseUuid(*uuid);
    if (m_userID) {
        if (*m_userID == id)
            return;
        if (m_sink)
            m_sink->reset();
    }
    m_userID = id;
    if (isEnabled() && m_sink)
        m_sink->identify(id);
}

void ProductAnalytics::signOut()
{
    if (m_sink)
        m_sink->reset();
    m_pending.clear();
    m_userID.reset();
    disconnect(m_authObserver);
    m_auth.clear();
    m_accessToken = nullptr;
    if (m_preferenceSync)
        m_preferenceSync->cancelled = true;
    m_preferenceNeedsSync = false;
}

void ProductAnalytics::setEnabled(bool enabled)
{
    if (enabled == isEnabled())
        return;
    m_defaults.setBool(enabledKey, enabled);
    m_pending.clear();
    if (!enabled) {
        if (m_sink)
            m_sink->setTrackingEnabled(false);
        m_preferenceNeedsSync = true;
        syncPreference();
        return;
    }
    if (m_sink) {
        m_sink->setTrackingEnabled(true);
        if (m_userID)
            m_sink->identify(*m_userID);
    }
    m_preferenceNeedsSync = true;
    syncPreference();
    heartbeat(QStringLiteral("timer"), true);
}

void ProductAnalytics::bindAccount(QObject &store, AccessTokenSource accessToken)
{
    m_auth = &store;
    m_accessToken = std::move(accessToken);
    m_preferenceNeedsSync = true;
    syncPreference();
}

void ProductAnalytics::syncPreference()
{
    if (!m_auth || !m_accessToken || !m_services.http || !m_services.backend.preference)
        return;
    auto upload = std::make_shared<PreferenceUpload>();
    auto previous = std::exchange(m_preferenceSync, upload);
    uploadPreference(std::move(previous), std::move(upload), m_auth, m_accessToken, isEnabled());
}

QCoro::Task<void> ProductAnalytics::uploadPreference(std::shared_ptr<PreferenceUpload> previous,
                                                     std::shared_ptr<PreferenceUpload> upload, QPointer<QObject> store,
                                                     AccessTokenSource accessToken, bool enabled)
{
    const QPointer<ProductAnalytics> self(this);
    // One upload after another, in the order they were started.
    if (previous)
        co_await previous->finished.wait();
    std::optional<QString> token;
    if (self && !upload->cancelled)
        token = co_await accessToken();
    if (self && !upload->cancelled && token) {
        HttpSession *http = m_services.http;
        const auto response = co_await http->send(m_services.backend.preference(*token, enabled));
        if (self && !upload->cancelled && response && response->status == 200 && enabled == isEnabled() && store
            && m_auth == store)
            m_preferenceNeedsSync = false;
    }
    if (self && m_preferenceSync == upload)
        m_preferenceSync.reset();
    upload->finished.settle(true);
}

// Configuration of the client.

std::optional<ProductAnalytics::Configuration> ProductAnalytics::environmentConfiguration() const
{
    if (!m_services.environment)
        return std::nullopt;
    const auto token = m_services.environment(tokenVariable);
    if (!token || token->trimmed().isEmpty())
        return std::nullopt;
    return Configuration{token->trimmed(), m_services.environment(regionVariable).value_or(QStringLiteral("us"))};
}

QCoro::Task<std::optional<ProductAnalytics::Configuration>> ProductAnalytics::fetchConfiguration()
{
    if (!m_services.http || !m_services.backend.configuration)
        co_return std::nullopt;
    HttpSession *http = m_services.http;
    const auto response = co_await http->send(m_services.backend.configuration());
    if (!response || response->status != 200)
        co_return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response->body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        co_return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue region = object.value(QStringLiteral("region"));
    const QJsonValue token = object.value(QStringLiteral("token"));
    if (!region.isString() || !(token.isString() || token.isNull() || token.isUndefined()))
        co_return std::nullopt;
    Configuration configuration;
    configuration.region = region.toString();
    if (token.isString())
        configuration.token = token.toString();
    co_return configuration;
}

QCoro::Task<void> ProductAnalytics::configure()
{
    if (m_sink || m_isConfiguring)
        co_return;
    m_isConfiguring = true;
    const QPointer<ProductAnalytics> self(this);
    std::optional<Configuration> configuration = environmentConfiguration();
    if (!configuration)
        configuration = co_await fetchConfiguration();
    if (!self)
        co_return;
    m_isConfiguring = false;
    if (configuration && !m_sink)
        installConfigured(*configuration);
}

void ProductAnalytics::installConfigured(const Configuration &configuration)
{
    const QString token = configuration.token.value_or(QString()).trimmed();
    if (token.isEmpty())
        return;
    auto server = MixpanelSink::serverURL(configuration.region);
    if (!server)
        return;
    if (const auto stored = m_defaults.stringValue(serverURLKey)) {
        const QUrl override(stored->trimmed(), QUrl::StrictMode);
        if (isSecureOrLoopback(override))
            server = override;
    }
    if (!m_services.http)
        return;
    QString directory = m_services.storageDirectory;
    if (directory.isEmpty())
        directory = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                        .filePath(QStringLiteral("Tessaline/Analytics"));
    install(std::make_unique<MixpanelSink>(token, *server, isEnabled(),
                                           MixpanelClient::Services{m_services.http, &m_clock, directory}));
}

void ProductAnalytics::install(std::unique_ptr<AnalyticsSink> sink)
{
    m_sink = std::move(sink);
    if (!isEnabled()) {
        m_pending.clear();
        m_sink->setTrackingEnabled(false);
        return;
    }
    m_sink->reset();
    std::optional<QString> current;
    for (const PendingEvent &entry : std::exchange(m_pending, {})) {
        if (entry.userID != current) {
            if (current)
                m_sink->reset();
            if (entry.userID)
                m_sink->identify(*entry.userID);
            current = entry.userID;
        }
        m_sink->track(entry.event, entry.properties);
        if (entry.event == rawValue(AnalyticsEvent::appFirstOpened))
            m_defaults.setBool(firstOpenedKey, true);
    }
    if (current && current != m_userID) {
        m_sink->reset();
        if (m_userID)
            m_sink->identify(*m_userID);
    } else if (!current && m_userID) {
        m_sink->identify(*m_userID);
    }
    m_sink->flush();
}

} // namespace Tessaline
