#pragma once

#include <QObject>

#include <functional>

namespace Tessaline::Platform {

// One press or release of a volume, mute or brightness key. `code` numbers
// the keys as the display monitor does: 0 sound up, 1 sound down,
// 2 brightness up, 3 brightness down, 7 mute. `fine`: Shift and Alt held.
struct SystemMediaKey
{
    int code = 0;
    bool isDown = true;
    bool fine = false;
    friend bool operator==(const SystemMediaKey &, const SystemMediaKey &) = default;
};

// The media keys, system-wide, in one of two ways:
//  - taken: every press reaches `decide` on the main thread before any
//    application sees it, and goes on to the application only when the
//    answer is false (or comes too late);
//  - watched: every press is reported through `observed`, and goes on.
class MediaKeys : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaKeys() override = default;

    using Decide = std::function<bool(const SystemMediaKey &key)>;

    // Takes the keys; false when they cannot be taken (another program of
    // the desktop holds them), and then nothing is taken.
    virtual bool take(Decide decide) = 0;
    virtual void release() = 0;
    [[nodiscard]] virtual bool isTaken() const = 0;

    virtual void watch() = 0;
    virtual void stopWatching() = 0;

Q_SIGNALS:
    void observed(const Tessaline::Platform::SystemMediaKey &key);
};

} // namespace Tessaline::Platform
