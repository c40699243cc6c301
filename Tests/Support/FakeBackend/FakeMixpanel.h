#pragma once

#include "FakeHttpServer.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>

namespace Tessaline::Testing {

// The loopback stand-in for the Mixpanel ingestion service: "POST /track"
// answers "1" unless a test queues or routes another answer; every request
// is recorded as it came (gzip included).
class FakeMixpanel : public FakeHttpServer
{
    Q_OBJECT
public:
    explicit FakeMixpanel(Clock &clock, QObject *parent = nullptr);

    // The JSON batch of one "/track" request, un-gzipped when it says
    // "Content-Encoding: gzip"; nothing when it is no JSON array.
    [[nodiscard]] static std::optional<QJsonArray> batch(const RecordedRequest &request);
    // Every event of every "/track" request, in arrival order.
    [[nodiscard]] QList<QJsonObject> events() const;
    // The events of the requests the server answered with success ("1").
    [[nodiscard]] QList<QJsonObject> acceptedEvents() const { return m_accepted; }

private:
    QList<QJsonObject> m_accepted;
};

} // namespace Tessaline::Testing
