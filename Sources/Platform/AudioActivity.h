#pragma once

#include <QList>
#include <QString>

#include <expected>
#include <functional>

namespace Tessaline::Platform {

// One other program's running audio stream, as the sound server lists it.
struct AudioActivityStream
{
    // The program's process; 0 when the server does not say.
    qint64 pid = 0;
    // What the stream says of its program: the sandbox portal's application
    // id, the application id, the executable's name; empty where not given.
    QString portalID;
    QString applicationID;
    QString binary;
    // Recording (from a device that is no monitor) or playing.
    bool input = false;
    friend bool operator==(const AudioActivityStream &, const AudioActivityStream &) = default;
};

// Which programs record and play audio now: the running (not corked)
// streams of the sound server, without recordings of monitors. Calls block
// until the server has answered; any thread but the server's own.
class AudioActivity
{
public:
    virtual ~AudioActivity() = default;

    // The server's error number when it cannot be asked.
    [[nodiscard]] virtual std::expected<QList<AudioActivityStream>, int> streams() = 0;
    // Called on the server's thread whenever streams, devices or the
    // server's defaults change; an empty function stops the calls.
    virtual void watch(std::function<void()> changed) = 0;
};

} // namespace Tessaline::Platform
