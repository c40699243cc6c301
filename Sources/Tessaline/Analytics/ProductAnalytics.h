#pragma once

#include "Tessaline/Analytics/AnalyticsEvent.h"
#include "Tessaline/Analytics/AnalyticsSink.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Outcome.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class AppConfig;
class AuthStore;
class Preferences;

namespace Platform {
class SystemEvents;
}

// The one entry through which the application reports product events. It
// stamps every event with the properties that travel with all of them,
// keeps the events that arrive before the analytics client exists, reports
// a heartbeat with the surface the user looks at, sends no heartbeat while
// the machine or its displays sleep or its screen is locked, keeps the
// user's identity in step with the account, and honours the user's choice
// to send nothing, here and on the backend. One instance lives for the
// whole process on the main thread; the application delegate creates it,
// starts it at launch, stops it at quit and hands it to the components that
// report.
//
// The application holds no analytics project token: the client is created
// once a token and a region come from the environment ("MIXPANEL_PROJECT_TOKEN",
// "MIXPANEL_REGION") or from the backend ("/v1/analytics/config"). Nothing
// here is shown to the user or logged.
class ProductAnalytics : public QObject
{
    Q_OBJECT
public:
    // An event tracked while there is no client: its name, its finished
    // properties and the user identified when it happened.
    struct PendingEvent
    {
        QString event;
        QJsonObject properties;
        std::optional<QString> userID;
    };

    // What the facade asks of the backend; backendRequests() makes them from
    // the backend's address and endpoint table.
    struct BackendRequests
    {
        // GET "/v1/analytics/config", without a token.
        std::function<HttpRequest()> configuration;
        // PUT "/v1/analytics/preferences" with {"enabled"} and the bearer token.
        std::function<HttpRequest(const QString &accessToken, bool enabled)> preference;
    };

    struct Services
    {
        // Sleep and wake of the machine and of its displays, and the screen
        // lock; none: never suspended or locked.
        Platform::SystemEvents *systemEvents = nullptr;
        // The shared HTTP session; none: no configuration, upload or client.
        HttpSession *http = nullptr;
        BackendRequests backend;
        // Reads one variable of the process environment; none: nothing is set.
        std::function<std::optional<QString>(const QString &name)> environment;
        // Where the client keeps its queue and state; empty: the data folder's
        // "Tessaline/Analytics".
        QString storageDirectory;
    };

    // The user's choice; absent, or not a flag, means enabled.
    static inline const QString enabledKey = QStringLiteral("Tessaline.analyticsEnabled");
    // True once "App First Opened" has been handed to the client.
    static inline const QString firstOpenedKey = QStringLiteral("Tessaline.analyticsFirstOpened");
    static inline const QString installationIDKey = QStringLiteral("Tessaline.analyticsInstallationID");
    // An ingestion server used instead of the region's (https, or http to a
    // loopback host); for a proxy or a test server.
    static inline const QString serverURLKey = QStringLiteral("Tessaline.analyticsServerURL");
    static inline const QString tokenVariable = QStringLiteral("MIXPANEL_PROJECT_TOKEN");
    static inline const QString regionVariable = QStringLiteral("MIXPANEL_REGION");

    // Events kept while there is no client; the oldest goes first.
    static constexpr int pendingLimit = 100;
    static constexpr Duration tickInterval = std::chrono::seconds(60);
    // The least time between two heartbeats, and between a heartbeat and a
    // forced one (at wake and unlock).
    static constexpr Duration heartbeatInterval = std::chrono::seconds(900);
    static constexpr Duration forcedHeartbeatInterval = std::chrono::seconds(30);
    // An interaction this recent counts as "recent_interaction".
    static constexpr Duration recentInteractionWindow = std::chrono::seconds(900);

    // Without services: nothing leaves the process until a sink is installed.
    ProductAnalytics(Preferences &defaults, Clock &clock);
    ProductAnalytics(Preferences &defaults, Clock &clock, Services services,
                     std::unique_ptr<AnalyticsSink> sink = nullptr, QObject *parent = nullptr);
    ~ProductAnalytics() override;

    // The clock of every timestamp and interval here.
    [[nodiscard]] QDateTime now() const { return m_clock.wallNow(); }

    // The installation's identifier, a lower-case UUID kept under
    // installationIDKey. Read (and written back, lower-cased, or made anew
    // when what is stored is not a UUID) on first use, so that preferences
    // carried over from the former identifier are in place by then.
    [[nodiscard]] const QString &installationID();
    [[nodiscard]] bool isEnabled() const;

    // Begins reporting: the launch events, a heartbeat, the 60-second timer,
    // the sleep, wake, lock and unlock observers, then the configuration of
    // the client. A second call while started does nothing.
    void start();
    // Ends reporting (timer and observers) and asks the client to flush.
    void stop();
    [[nodiscard]] bool isStarted() const { return m_started; }

    // Records one event: nothing while analytics is disabled; otherwise the
    // properties that pass the schema plus the common ones, handed to the
    // client or kept until there is one.
    void track(AnalyticsEvent event, const AnalyticsProperties &properties = {});

    // Reports "App Heartbeat" with the reason (an entry word: "launch",
    // "timer", "wake", "unlock"), the surface in front and whether the user
    // did something lately; at most once per heartbeatInterval, or per
    // forcedHeartbeatInterval when forced; never while disabled, suspended
    // or locked.
    void heartbeat(const QString &reason, bool force);

    // The notch ("notch"), the settings window ("settings") or the onboarding
    // ("onboarding") became visible or hidden; other names are ignored, and
    // so is a report of the state already known. A change is tracked as
    // "App UI Opened" or "App UI Closed".
    void setSurface(const QString &surface, bool visible);
    [[nodiscard]] const QSet<QString> &surfaces() const { return m_surfaces; }

    // The time of the user's last interaction.
    [[nodiscard]] std::optional<QDateTime> lastInteraction() const { return m_lastInteraction; }
    void setLastInteraction(const QDateTime &when) { m_lastInteraction = when; }
    // Sets the last interaction to now(); called on each user action.
    void noteInteraction() { m_lastInteraction = now(); }

    // The signed-in account's user id (a UUID; anything else is ignored).
    // Another user than the one before resets the client's identity first.
    void identify(const QString &userID);
    // Forgets the account: the client's identity, the queued events, the
    // account store and a running preference upload.
    void signOut();
    // The user's opt-in (true) or opt-out (false), from the settings page;
    // stored, applied to the client and uploaded until the backend confirms.
    void setEnabled(bool enabled);
    // Gives the facade the account store, weakly held, for bearer tokens, and
    // uploads the current choice. The store's sign-out (its state becoming
    // signed out) signs the facade out.
    void bind(AuthStore &auth);
    // Uploads the current choice when an account store is bound; uploads run
    // one after another and only a confirmed, still current choice for the
    // still bound store counts.
    void syncPreference();
    [[nodiscard]] bool preferenceNeedsSync() const { return m_preferenceNeedsSync; }

    // Obtains a token and region and, with them, installs the client; a
    // failed attempt is silent and retried by the next heartbeat sent
    // without a client.
    QCoro::Task<void> configure();
    // Installs the client: replays the queue, each event under the user of
    // its moment, then brings the client to the present identity.
    void install(std::unique_ptr<AnalyticsSink> sink);
    [[nodiscard]] bool isConfiguring() const { return m_isConfiguring; }

    [[nodiscard]] const std::optional<QString> &userID() const { return m_userID; }
    [[nodiscard]] const QList<PendingEvent> &pending() const { return m_pending; }
    [[nodiscard]] AnalyticsSink *sink() const { return m_sink.get(); }
    [[nodiscard]] bool isSuspended() const { return m_suspended; }
    [[nodiscard]] bool isLocked() const { return m_locked; }
    [[nodiscard]] std::optional<QDateTime> lastHeartbeat() const { return m_lastHeartbeat; }

    // The common properties' machine values: the application's version
    // ("development" without one) and the processor architecture.
    [[nodiscard]] static QString appVersion();
    [[nodiscard]] static QString architecture();

    // The requests to the backend that AppConfig points at.
    [[nodiscard]] static BackendRequests backendRequests(const AppConfig &config);

private:
    using AccessTokenSource = std::function<QCoro::Task<std::optional<QString>>()>;
    struct Configuration
    {
        std::optional<QString> token;
        QString region;
    };
    struct PreferenceUpload
    {
        bool cancelled = false;
        Outcome<bool> finished;
    };

    [[nodiscard]] QJsonObject finished(const QJsonObject &properties);
    void scheduleTick();
    void bindAccount(QObject &store, AccessTokenSource accessToken);
    [[nodiscard]] std::optional<Configuration> environmentConfiguration() const;
    QCoro::Task<std::optional<Configuration>> fetchConfiguration();
    void installConfigured(const Configuration &configuration);
    QCoro::Task<void> uploadPreference(std::shared_ptr<PreferenceUpload> previous,
                                       std::shared_ptr<PreferenceUpload> upload, QPointer<QObject> store,
                                       AccessTokenSource accessToken, bool enabled);

    Preferences &m_defaults;
    Clock &m_clock;
    Services m_services;
    std::unique_ptr<AnalyticsSink> m_sink;
    QList<PendingEvent> m_pending;
    std::optional<QString> m_userID;
    QSet<QString> m_surfaces;
    std::optional<QDateTime> m_lastInteraction;
    std::optional<QDateTime> m_lastHeartbeat;
    bool m_isConfiguring = false;
    bool m_suspended = false;
    bool m_locked = false;
    bool m_started = false;
    ScheduledWork m_timer;
    QList<QMetaObject::Connection> m_observers;
    std::shared_ptr<PreferenceUpload> m_preferenceSync;
    bool m_preferenceNeedsSync = false;
    QPointer<QObject> m_auth;
    AccessTokenSource m_accessToken;
    QMetaObject::Connection m_authObserver;
    std::optional<QString> m_installationID;
};

} // namespace Tessaline
