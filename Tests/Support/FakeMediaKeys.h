#pragma once

#include "Platform/Backlight.h"
#include "Platform/MediaKeys.h"

#include <optional>

namespace Tessaline::Testing {

// Media keys the test presses: press() goes to the taker's decision while
// taken (the answer is returned) and to `observed` while watched. `free`
// false makes taking fail, as when the desktop holds the keys.
class FakeMediaKeys final : public Platform::MediaKeys
{
public:
    bool free = true;
    bool watching = false;

    bool take(Decide decide) override
    {
        if (!free)
            return false;
        m_decide = std::move(decide);
        return true;
    }
    void release() override { m_decide = {}; }
    [[nodiscard]] bool isTaken() const override { return bool(m_decide); }
    void watch() override { watching = true; }
    void stopWatching() override { watching = false; }

    // Whether the key was kept from the desktop.
    bool press(Platform::SystemMediaKey key)
    {
        if (m_decide)
            return m_decide(key);
        if (watching)
            Q_EMIT observed(key);
        return false;
    }

private:
    Decide m_decide;
};

// A backlight the test sets; none reads nothing.
class FakeBacklight final : public Platform::Backlight
{
public:
    std::optional<double> level = 0.5;
    bool accepts = true;
    QList<double> written;

    [[nodiscard]] std::optional<double> brightness() const override { return level; }
    bool setBrightness(double value) override
    {
        written << value;
        if (!accepts)
            return false;
        level = value;
        return true;
    }
};

} // namespace Tessaline::Testing
