#pragma once

#include "Platform/MediaKeys.h"

#include <memory>

namespace Tessaline::Platform {

class GlobalInput;

// The media keys on X11. Taking them grabs the XF86 volume, mute and
// brightness keys on the root window, for every modifier combination, with
// the keyboard frozen at each press until it is decided: on a thread of its
// own, each press is handed to the main thread's `decide`, waited for at
// most `decisionLimit`, then swallowed, or replayed to the window it was
// meant for (also when the answer comes too late, so a busy main thread
// never holds the keyboard). A grab the server refuses (another program of
// the desktop holds the keys) takes nothing. Watching reads the input hub's
// raw keys. The destructor removes the grab.
class X11MediaKeys final : public MediaKeys
{
    Q_OBJECT
public:
    static constexpr int decisionLimitMilliseconds = 40;

    explicit X11MediaKeys(GlobalInput *hub, QObject *parent = nullptr);
    ~X11MediaKeys() override;

    bool take(Decide decide) override;
    void release() override;
    [[nodiscard]] bool isTaken() const override { return m_grab != nullptr; }
    void watch() override;
    void stopWatching() override;

    // The key code for an XF86 key symbol; -1 for any other symbol.
    [[nodiscard]] static int codeFor(std::uint32_t symbol);

private:
    class Grab;

    GlobalInput *m_hub;
    std::unique_ptr<Grab> m_grab;
    QMetaObject::Connection m_pressed;
    QMetaObject::Connection m_released;
};

} // namespace Tessaline::Platform
