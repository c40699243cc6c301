#pragma once

#include "Tessaline/Analytics/AnalyticsEvent.h"
#include "Tessaline/Analytics/AnalyticsSink.h"
#include "Tessaline/Core/Clock.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace Tessaline {

class Preferences;

// The one entry through which the application reports product events. It
// stamps every event with the properties that travel with all of them,
// keeps the events that arrive before the analytics client exists, and
// honours the user's choice to send nothing. One instance lives for the
// whole process on the main thread; the application delegate creates it and
// hands it to the components that report.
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

    // The user's choice; absent, or not a flag, means enabled.
    static inline const QString enabledKey = QStringLiteral("Tessaline.analyticsEnabled");
    // True once "App First Opened" has been handed to the client.
    static inline const QString firstOpenedKey = QStringLiteral("Tessaline.analyticsFirstOpened");
    static inline const QString installationIDKey = QStringLiteral("Tessaline.analyticsInstallationID");
    // Events kept while there is no client; the oldest goes first.
    static constexpr int pendingLimit = 100;

    ProductAnalytics(Preferences &defaults, Clock &clock, std::unique_ptr<AnalyticsSink> sink = nullptr,
                     QObject *parent = nullptr);
    ~ProductAnalytics() override;

    // The clock of every timestamp and interval here.
    [[nodiscard]] QDateTime now() const { return m_clock.wallNow(); }

    // The installation's identifier, a lower-case UUID kept under
    // installationIDKey. Read (and written back, lower-cased, or made anew
    // when what is stored is not a UUID) on first use, so that preferences
    // carried over from the former identifier are in place by then.
    [[nodiscard]] const QString &installationID();
    [[nodiscard]] bool isEnabled() const;

    // Records one event: nothing while analytics is disabled; otherwise the
    // properties that pass the schema plus the common ones, handed to the
    // client or kept until there is one.
    void track(AnalyticsEvent event, const AnalyticsProperties &properties = {});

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

    [[nodiscard]] const std::optional<QString> &userID() const { return m_userID; }
    // The backend profile's user: ignored unless it is a UUID; its lower-case
    // form becomes the user, and a different user before it resets the
    // client first. The same user again changes nothing.
    void identify(const QString &userID);
    // The user signed out: the client is reset, the user and the events
    // still waiting are dropped.
    void signOut();
    [[nodiscard]] const QList<PendingEvent> &pending() const { return m_pending; }
    [[nodiscard]] AnalyticsSink *sink() const { return m_sink.get(); }

    // The common properties' machine values: the application's version
    // ("development" without one) and the processor architecture.
    [[nodiscard]] static QString appVersion();
    [[nodiscard]] static QString architecture();

private:
    [[nodiscard]] QJsonObject finished(const QJsonObject &properties);

    Preferences &m_defaults;
    Clock &m_clock;
    std::unique_ptr<AnalyticsSink> m_sink;
    QList<PendingEvent> m_pending;
    std::optional<QString> m_userID;
    QSet<QString> m_surfaces;
    std::optional<QDateTime> m_lastInteraction;
    std::optional<QString> m_installationID;
};

} // namespace Tessaline
