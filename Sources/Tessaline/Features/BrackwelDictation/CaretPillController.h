#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QQuickView;

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
} // namespace Platform

// The small pill that floats beside the text caret of the application being
// dictated into: the live transcript while the user speaks, a sweeping
// light while the text is cleaned up.
//
// The pill's window never takes the focus, lets every click through (an
// empty input region) and is kept above the other windows; it follows the
// caret every followInterval while shown, hides as soon as the application
// leaves the front, and gives up workingTimeout after switching to its
// working look. Main thread only; the following and the time-out run on the
// clock and stop when the controller goes.
class CaretPillController : public QObject
{
    Q_OBJECT
public:
    struct Services
    {
        Clock &clock;
        const CaretLocator &locator;
        Platform::DesktopWindows &windows;
        Platform::DisplayProbe &displays;
    };

    static constexpr Duration followInterval = seconds(0.1);
    static constexpr Duration workingTimeout = seconds(15);

    explicit CaretPillController(Services services, QObject *parent = nullptr);
    ~CaretPillController() override;

    // Shows the pill with `text` beside the caret of process `pid` and starts
    // following it; false (and no pill) when there is nowhere to show it.
    bool show(qint64 pid, const QString &text);
    // The pill's text (its size follows).
    void update(const QString &text);
    // The working look; the pill stops following and hides by itself after
    // workingTimeout.
    void setWorking();
    // Removes the pill and stops everything it does. Harmless when hidden.
    void hide();

    [[nodiscard]] bool isShown() const { return m_panel != nullptr; }
    [[nodiscard]] bool isFollowing() const { return m_following; }
    [[nodiscard]] bool isWorking() const;
    [[nodiscard]] QString text() const { return m_text; }
    // Where the pill (the capsule, without its shadow) is, in global
    // logical pixels; nothing while hidden.
    [[nodiscard]] std::optional<QRectF> pillFrame() const { return m_panel ? m_pillFrame : std::nullopt; }
    [[nodiscard]] std::optional<CaretLocator::Anchor> lastAnchor() const { return m_lastAnchor; }
    [[nodiscard]] QQuickView *window() const { return m_panel.get(); }

private:
    void createPanel();
    void resizePanel();
    void position(const CaretLocator::Anchor &anchor);
    void startFollowing();
    void stopFollowing();
    static QCoro::Task<void> follow(QPointer<CaretPillController> self, Clock &clock, std::uint64_t generation);

    Services m_services;
    std::unique_ptr<QQuickView> m_panel;
    QString m_text;
    std::optional<qint64> m_pid;
    std::optional<CaretLocator::Anchor> m_lastAnchor;
    std::optional<QRectF> m_pillFrame;
    std::uint64_t m_followGeneration = 0;
    bool m_following = false;
    ScheduledWork m_workingTimeout;
};

} // namespace Tessaline
