#include "Tessaline/Analytics/ProductAnalytics.h"

#include "Tessaline/Analytics/AnalyticsSchema.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QUuid>

namespace Tessaline {

namespace {

const QString notchSurface = QStringLiteral("notch");
const QString settingsSurface = QStringLiteral("settings");
const QString onboardingSurface = QStringLiteral("onboarding");

QString lowerCaseUuid(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toLower();
}

} // namespace

ProductAnalytics::ProductAnalytics(Preferences &defaults, Clock &clock, std::unique_ptr<AnalyticsSink> sink,
                                   QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock), m_sink(std::move(sink))
{
}

ProductAnalytics::~ProductAnalytics() = default;

const QString &ProductAnalytics::installationID()
{
    if (!m_installationID) {
        QUuid uuid;
        if (const auto stored = m_defaults.stringValue(installationIDKey))
            uuid = QUuid::fromString(*stored);
        if (uuid.isNull())
            uuid = QUuid::createUuid();
        m_installationID = lowerCaseUuid(uuid);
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
    // Qt names 64-bit ARM "arm64" and 64-bit Intel "x86_64".
    return QSysInfo::currentCpuArchitecture();
}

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

void ProductAnalytics::identify(const QString &userID)
{
    const QUuid uuid = QUuid::fromString(userID);
    if (uuid.isNull())
        return;
    const QString user = lowerCaseUuid(uuid);
    if (m_userID == user)
        return;
    if (m_userID && m_sink)
        m_sink->reset();
    m_userID = user;
    if (m_sink)
        m_sink->identify(user);
}

void ProductAnalytics::signOut()
{
    if (m_sink)
        m_sink->reset();
    m_userID.reset();
    m_pending.clear();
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

} // namespace Tessaline
