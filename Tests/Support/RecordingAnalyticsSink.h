#pragma once

#include "Tessaline/Analytics/AnalyticsSink.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace Tessaline::Testing {

// An analytics client that writes down every call, in order, for tests of
// the components that report product events. The log outlives the sink, so
// a test keeps it after handing the sink to ProductAnalytics:
//
//   auto sink = std::make_unique<RecordingAnalyticsSink>();
//   auto log = sink->log;
//   ProductAnalytics analytics{defaults, clock, std::move(sink)};
class RecordingAnalyticsSink final : public AnalyticsSink
{
public:
    struct Call
    {
        enum class Kind {
            track,
            identify,
            reset,
            setTrackingEnabled,
            flush,
        };
        Kind kind = Kind::track;
        // track: the event name; identify: the distinct id.
        QString text;
        QJsonObject properties;
        bool enabled = false;
    };

    struct Log
    {
        QList<Call> calls;

        [[nodiscard]] QList<Call> tracked() const
        {
            QList<Call> events;
            for (const Call &call : calls)
                if (call.kind == Call::Kind::track)
                    events << call;
            return events;
        }
        [[nodiscard]] QStringList trackedNames() const
        {
            QStringList names;
            for (const Call &call : tracked())
                names << call.text;
            return names;
        }
        // Each call as one word: "track:App Launched", "identify:<id>",
        // "reset", "enabled:false", "flush".
        [[nodiscard]] QStringList summary() const
        {
            QStringList lines;
            for (const Call &call : calls) {
                switch (call.kind) {
                case Call::Kind::track: lines << QStringLiteral("track:") + call.text; break;
                case Call::Kind::identify: lines << QStringLiteral("identify:") + call.text; break;
                case Call::Kind::reset: lines << QStringLiteral("reset"); break;
                case Call::Kind::setTrackingEnabled:
                    lines << (call.enabled ? QStringLiteral("enabled:true") : QStringLiteral("enabled:false"));
                    break;
                case Call::Kind::flush: lines << QStringLiteral("flush"); break;
                }
            }
            return lines;
        }
    };

    std::shared_ptr<Log> log = std::make_shared<Log>();

    void track(const QString &event, const QJsonObject &properties) override
    {
        log->calls.append({Call::Kind::track, event, properties, false});
    }
    void identify(const QString &distinctID) override { log->calls.append({Call::Kind::identify, distinctID, {}, false}); }
    void reset() override { log->calls.append({Call::Kind::reset, {}, {}, false}); }
    void setTrackingEnabled(bool enabled) override
    {
        log->calls.append({Call::Kind::setTrackingEnabled, {}, {}, enabled});
    }
    void flush() override { log->calls.append({Call::Kind::flush, {}, {}, false}); }
};

} // namespace Tessaline::Testing
