#pragma once

#include <QAnimationDriver>
#include <QVariantAnimation>

#include <chrono>
#include <functional>

namespace Tessaline::Testing {

// Drives Qt Quick's animations from a clock the test moves, one 16 ms frame
// at a time, so that a check sees every frame of a motion however slowly a
// busy machine draws. Without it the scene graph moves its animations a
// frame's worth per drawn frame, while QElapsedTimer and QTRY count real
// time: on a loaded machine a test then sees a fraction of a motion.
//
// The threaded render loop installs an animation driver of its own, so a
// test that uses this clock draws on the GUI thread: call
// AnimationClock::drawOnTheGuiThread() from the test class's static
// initMain(), which QTEST_MAIN runs before the application exists.
//
//   AnimationClock animations;          // installed until it goes
//   animations.run(700ms, [&] { path << harness.grab(); });
//   QVERIFY(animations.runUntil([&] { return item->opacity() == 1.0; }, 2s));
//
// While it is installed one animation of its own keeps running, which
// moves nothing. Without it Qt's animation timer would go idle between two
// motions, and the next motion would then take the clock's whole time so far
// as its first step (it jumps to near its end), and a PauseAnimation with
// nothing else moving would be timed by a real timer.
class AnimationClock final : public QAnimationDriver
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds frame{16};

    static void drawOnTheGuiThread();

    // Installed from here on; QAnimationDriver's destructor uninstalls it.
    AnimationClock();

    [[nodiscard]] qint64 elapsed() const override { return m_elapsed; }

    // Moves the animations on by `span`, a frame at a time, calling `each`
    // after every frame.
    void run(std::chrono::milliseconds span, const std::function<void()> &each = {});
    // Frames until `done` holds, for at most `span`; whether it held.
    [[nodiscard]] bool runUntil(const std::function<bool()> &done, std::chrono::milliseconds span);

protected:
    void start() override;

private:
    void step();

    qint64 m_elapsed = 0;
    QVariantAnimation m_keepAlive;
};

} // namespace Tessaline::Testing
