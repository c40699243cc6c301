#include "Tessaline/Analytics/MixpanelSink.h"

namespace Tessaline {

std::optional<QUrl> MixpanelSink::serverURL(const QString &region)
{
    if (region == QLatin1String("us"))
        return QUrl(QStringLiteral("https://api.mixpanel.com"));
    if (region == QLatin1String("eu"))
        return QUrl(QStringLiteral("https://api-eu.mixpanel.com"));
    if (region == QLatin1String("in"))
        return QUrl(QStringLiteral("https://api-in.mixpanel.com"));
    return std::nullopt;
}

MixpanelSink::MixpanelSink(const QString &token, const QUrl &serverURL, bool enabled, MixpanelClient::Services services)
{
    MixpanelClient::Options options;
    options.token = token;
    options.flushInterval = std::chrono::seconds(60);
    options.instanceName = instanceName;
    options.optOutTrackingByDefault = !enabled;
    options.serverURL = serverURL;
    options.useGzipCompression = true;
    // The client never geolocates (every request says "ip=0") and logs
    // nothing of its own.
    m_sdk = std::make_unique<MixpanelClient>(std::move(options), std::move(services));
    if (enabled && m_sdk->hasOptedOutTracking())
        m_sdk->optInTracking();
}

MixpanelSink::~MixpanelSink() = default;

void MixpanelSink::track(const QString &event, const QJsonObject &properties)
{
    m_sdk->track(event, properties);
}

void MixpanelSink::identify(const QString &distinctID)
{
    m_sdk->identify(distinctID);
}

void MixpanelSink::reset()
{
    m_sdk->reset();
}

void MixpanelSink::setTrackingEnabled(bool enabled)
{
    if (enabled)
        m_sdk->optInTracking();
    else
        m_sdk->optOutTracking();
}

void MixpanelSink::flush()
{
    m_sdk->flush();
}

} // namespace Tessaline
