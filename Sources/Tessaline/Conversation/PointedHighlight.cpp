#include "Tessaline/Conversation/PointedHighlight.h"

#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"

#include <QPointer>
#include <QRectF>

#include <utility>

namespace Tessaline {

// The highlight's pending work: the wait for the narrowing, or the timer
// that hides the shown highlight. Cancelling it also cancels the narrowing
// it waits for.
struct PointedHighlight::Task
{
    bool cancelled = false;
    ScheduledWork timer;
    std::shared_ptr<PendingValue<ScreenHighlight>> focus;

    void cancel()
    {
        cancelled = true;
        timer.cancel();
        if (focus)
            focus->cancel();
    }
};

PointedHighlight::PointedHighlight(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock)
{
}

PointedHighlight::~PointedHighlight()
{
    if (m_pending)
        m_pending->cancel();
    if (m_focus)
        m_focus->cancel();
}

void PointedHighlight::prepare(const std::optional<ScreenHighlight> &highlight,
                               std::shared_ptr<PendingValue<ScreenHighlight>> focus)
{
    hide();
    m_highlight = highlight;
    if (highlight)
        m_focus = std::move(focus);
    else if (focus)
        focus->cancel();
}

std::shared_ptr<PendingValue<ScreenHighlight>> PointedHighlight::narrowCircle(const PointerContext &context,
                                                                              const QString &question)
{
    if (!context.circledArea)
        return nullptr;
    const QRectF onDisplay = context.circledArea->circled.intersected(context.circledArea->displayBounds);
    if (onDisplay.isEmpty())
        return nullptr;
    if (onDisplay.width() * onDisplay.height() < narrowableCircleArea)
        return nullptr;
    if (!context.image)
        return nullptr;
    auto result = std::make_shared<PendingValue<ScreenHighlight>>();
    runNarrowing(result, *context.image, question, *context.circledArea);
    return result;
}

QCoro::Task<void> PointedHighlight::runNarrowing(std::shared_ptr<PendingValue<ScreenHighlight>> result,
                                                 QByteArray image, QString question, PointerContext::CircledArea area)
{
    if (!analyzeScreen) {
        result->settle(std::nullopt);
        co_return;
    }
    const std::expected<ScreenAnalysis, QString> analysis =
        co_await analyzeScreen(std::move(image), PointerContextCapture::narrowingQuestion(question));
    if (result->isCancelled())
        co_return;
    if (!analysis) {
        result->settle(std::nullopt);
        co_return;
    }
    QList<QRectF> parts;
    for (const ScreenAnalysis::Highlight &highlight : analysis->highlights)
        parts << highlight.normalizedRect;
    result->settle(PointerContextCapture::narrowedHighlight(parts, area));
}

namespace {

QCoro::Task<void> forwardResult(std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                std::shared_ptr<Outcome<std::optional<ScreenHighlight>>> race, ScheduledWork timer)
{
    std::optional<ScreenHighlight> value = co_await focus->wait();
    timer.cancel();
    race->settle(std::move(value));
}

} // namespace

QCoro::Task<std::optional<ScreenHighlight>>
PointedHighlight::resultOf(std::shared_ptr<PendingValue<ScreenHighlight>> focus, Duration within, Clock *clock)
{
    // Whichever comes first: the narrowing, or the time limit, which
    // cancels the narrowing.
    auto race = std::make_shared<Outcome<std::optional<ScreenHighlight>>>();
    const ScheduledWork timer = clock->schedule(within, [focus, race] {
        race->settle(std::nullopt);
        focus->cancel();
    });
    forwardResult(focus, race, timer);
    co_return co_await race->wait();
}

QCoro::Task<void> PointedHighlight::awaitFocus(std::shared_ptr<Task> task,
                                               std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                               ScreenHighlight drawn)
{
    const QPointer<PointedHighlight> self(this);
    const std::optional<ScreenHighlight> narrowed = co_await resultOf(std::move(focus), m_focusWait, &m_clock);
    if (!self || task->cancelled)
        co_return;
    m_pending.reset();
    present(narrowed ? *narrowed : drawn);
}

void PointedHighlight::showIfNeeded()
{
    if (!m_highlight || m_shown || m_pending)
        return;
    if (!m_focus) {
        present(*m_highlight);
        return;
    }
    auto focus = std::exchange(m_focus, nullptr);
    auto task = std::make_shared<Task>();
    task->focus = focus;
    m_pending = task;
    awaitFocus(std::move(task), std::move(focus), *m_highlight);
}

void PointedHighlight::present(const ScreenHighlight &highlight)
{
    m_shown = true;
    if (onShow)
        onShow(highlight);
    auto task = std::make_shared<Task>();
    m_pending = task;
    task->timer = m_clock.schedule(m_visibleFor, this, [this, task] {
        if (task->cancelled)
            return;
        hide();
    });
}

void PointedHighlight::release()
{
    m_highlight.reset();
    m_shown = false;
    if (m_focus)
        m_focus->cancel();
    m_focus.reset();
    if (m_pending)
        m_pending->cancel();
    m_pending.reset();
}

void PointedHighlight::hide()
{
    const bool shown = m_shown;
    release();
    if (shown && onHide)
        onHide();
}

} // namespace Tessaline
