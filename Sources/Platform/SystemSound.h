#pragma once

#include <QString>

namespace Tessaline::Platform {

// The desktop's short event sounds, by the names the system gives them
// ("Glass"). Playing never waits and never fails towards the caller.
// Main thread.
class SystemSound
{
public:
    virtual ~SystemSound() = default;
    virtual void play(const QString &name) = 0;
};

} // namespace Tessaline::Platform
