#pragma once

#include <QJsonObject>
#include <QString>

namespace Tessaline {

// The analytics client as the facade sees it: ProductAnalytics never talks
// to the client directly.
class AnalyticsSink
{
public:
    virtual ~AnalyticsSink() = default;

    // Delivers one event: its name and the finished property dictionary.
    virtual void track(const QString &event, const QJsonObject &properties) = 0;
    // Attributes this and later events to the user.
    virtual void identify(const QString &distinctID) = 0;
    // Forgets the identified user; later events are anonymous.
    virtual void reset() = 0;
    // Opts the client out (false) or back in (true).
    virtual void setTrackingEnabled(bool enabled) = 0;
    // Sends what the client has queued now, without waiting for its interval.
    virtual void flush() = 0;
};

} // namespace Tessaline
