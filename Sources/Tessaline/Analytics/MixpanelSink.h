#pragma once

#include "Tessaline/Analytics/AnalyticsSink.h"
#include "Tessaline/Analytics/MixpanelClient.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace Tessaline {

// The analytics sink that delivers to the Mixpanel service through our own
// client; each operation is one client call.
class MixpanelSink final : public AnalyticsSink
{
public:
    static inline const QString instanceName = QStringLiteral("TessalineProduct");

    // The ingestion server of a data-residency region ("us", "eu", "in",
    // exactly); nothing for any other text.
    [[nodiscard]] static std::optional<QUrl> serverURL(const QString &region);

    // Creates the client: flushing every 60 seconds, opted out on a first
    // launch exactly when not enabled, gzip on; when enabled and the client
    // remembers an opt-out, it is opted in again.
    MixpanelSink(const QString &token, const QUrl &serverURL, bool enabled, MixpanelClient::Services services);
    ~MixpanelSink() override;

    void track(const QString &event, const QJsonObject &properties) override;
    void identify(const QString &distinctID) override;
    void reset() override;
    void setTrackingEnabled(bool enabled) override;
    void flush() override;

    [[nodiscard]] MixpanelClient &sdk() const { return *m_sdk; }

private:
    std::unique_ptr<MixpanelClient> m_sdk;
};

} // namespace Tessaline
