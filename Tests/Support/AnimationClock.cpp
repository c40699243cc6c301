#include "AnimationClock.h"

#include <QTest>

namespace Tessaline::Testing {

void AnimationClock::drawOnTheGuiThread()
{
    qputenv("QSG_RENDER_LOOP", "basic");
}

AnimationClock::AnimationClock()
{
    // Qt refuses a second driver with no more than a warning, after which
    // the animations would go on by real time and every check built on this
    // clock would be void.
    if (qgetenv("QSG_RENDER_LOOP") != "basic")
        qFatal("AnimationClock: call AnimationClock::drawOnTheGuiThread() from the test's initMain()");
    install();
    m_keepAlive.setStartValue(0.0);
    m_keepAlive.setEndValue(1.0);
    m_keepAlive.setDuration(1000);
    m_keepAlive.setLoopCount(-1);
    m_keepAlive.start();
}

void AnimationClock::start()
{
    // Qt reads a driver's time from its start on.
    m_elapsed = 0;
    QAnimationDriver::start();
}

void AnimationClock::step()
{
    m_elapsed += frame.count();
    advance();
    QTest::qWait(int(frame.count()));
}

void AnimationClock::run(std::chrono::milliseconds span, const std::function<void()> &each)
{
    for (auto passed = std::chrono::milliseconds::zero(); passed < span; passed += frame) {
        step();
        if (each)
            each();
    }
}

bool AnimationClock::runUntil(const std::function<bool()> &done, std::chrono::milliseconds span)
{
    for (auto passed = std::chrono::milliseconds::zero(); passed < span; passed += frame) {
        if (done())
            return true;
        step();
    }
    return done();
}

} // namespace Tessaline::Testing
