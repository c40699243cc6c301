#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/PendingValue.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"
#include "Tessaline/Turn/AgentTypes.h"

#include "Tessaline/Core/Coroutines.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The region a spoken question pointed at: drawn on screen once the answer
// starts, for a few seconds. A large circled area is first narrowed to what
// the question is about by the vision service; the drawing waits for that
// narrowing, but not longer than a limit, and falls back to the circle.
// Main thread; its waits run on the injected clock.
class PointedHighlight : public QObject
{
    Q_OBJECT
public:
    // A pointed region stays on screen this long; its narrowing is waited
    // for at most this long.
    static constexpr Duration defaultVisibleFor = std::chrono::seconds(3);
    static constexpr Duration defaultFocusWait = std::chrono::milliseconds(2500);
    // A circle is narrowed when its part on the display covers this many
    // square points.
    static constexpr double narrowableCircleArea = 38400;

    explicit PointedHighlight(Clock &clock, QObject *parent = nullptr);
    ~PointedHighlight() override;

    [[nodiscard]] const std::optional<ScreenHighlight> &highlight() const { return m_highlight; }
    [[nodiscard]] bool isShown() const { return m_shown; }
    void setVisibleFor(Duration duration) { m_visibleFor = duration; }
    void setFocusWait(Duration duration) { m_focusWait = duration; }

    // The highlight of the question being sent, with the narrowing of its
    // circle when one runs; an earlier highlight is hidden first. Without a
    // highlight the narrowing is cancelled.
    void prepare(const std::optional<ScreenHighlight> &highlight,
                 std::shared_ptr<PendingValue<ScreenHighlight>> focus);
    // Draws the prepared highlight, once: at once, or when its narrowing
    // settles.
    void showIfNeeded();
    // Forgets the highlight and cancels what it waits for, without hiding it.
    void release();
    // Release, then onHide when a highlight was on screen.
    void hide();

    // The narrowing of the context's circled area for the question, when the
    // area is large enough and an image of it was taken; nothing otherwise.
    [[nodiscard]] std::shared_ptr<PendingValue<ScreenHighlight>> narrowCircle(const PointerContext &context,
                                                                              const QString &question);

    std::function<void(const ScreenHighlight &)> onShow;
    std::function<void()> onHide;
    // The vision service that narrows a circled area; without one nothing is
    // narrowed.
    std::function<QCoro::Task<std::expected<ScreenAnalysis, QString>>(QByteArray image, QString question)> analyzeScreen;

private:
    struct Task;

    QCoro::Task<void> runNarrowing(std::shared_ptr<PendingValue<ScreenHighlight>> result, QByteArray image,
                                   QString question, PointerContext::CircledArea area);
    static QCoro::Task<std::optional<ScreenHighlight>> resultOf(std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                                                Duration within, Clock *clock);
    QCoro::Task<void> awaitFocus(std::shared_ptr<Task> task, std::shared_ptr<PendingValue<ScreenHighlight>> focus,
                                 ScreenHighlight drawn);
    void present(const ScreenHighlight &highlight);

    Clock &m_clock;
    std::optional<ScreenHighlight> m_highlight;
    bool m_shown = false;
    // The wait for the narrowing, or the timer that hides the shown
    // highlight.
    std::shared_ptr<Task> m_pending;
    Duration m_visibleFor = defaultVisibleFor;
    std::shared_ptr<PendingValue<ScreenHighlight>> m_focus;
    Duration m_focusWait = defaultFocusWait;
};

} // namespace Tessaline
