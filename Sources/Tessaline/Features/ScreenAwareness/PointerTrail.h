#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/ScreenAwareness/PointerGesture.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
} // namespace Platform

class OverlayWindow;

// The glowing comet tail behind the pointer on one screen: the samples of
// the last 0.55 s, smoothed into a curve that fades in from its old end,
// drawn in three glow passes. The item covers only the trail's bounds grown
// by 48 for the glow, so a frame redraws only that part of the screen.
class PointerTrailView : public RasterItem
{
    Q_OBJECT
public:
    static constexpr double visibleAge = 0.55;
    static constexpr double mergeDistance = 1.5;
    static constexpr double glowMargin = 48;

    // One point of the smoothed curve with its place along it (0 at the old
    // end, 1 at the pointer).
    struct CurvePoint
    {
        QPointF point;
        double t = 0;
    };

    PointerTrailView(QRectF screenFrame, QQuickItem *parent);

    // The samples, the continuous clock's now in seconds, and how far the
    // fade-out has come (0 to 1).
    void update(const QList<PointerSample> &samples, double now, double fade);

    [[nodiscard]] const QList<QPointF> &points() const { return m_points; }
    [[nodiscard]] double fade() const { return m_fade; }
    [[nodiscard]] QRectF drawnBounds() const { return m_drawnBounds; }

    // The kept points (view coordinates) of samples no older than 0.55 s;
    // a point within 1.5 of the one kept before replaces it.
    [[nodiscard]] static QList<QPointF> trailPoints(const QList<PointerSample> &samples, double now, QPointF origin);
    // The points through Catmull-Rom cubic segments, each sampled at half
    // its length (at least 2 steps).
    [[nodiscard]] static QList<CurvePoint> smoothed(const QList<QPointF> &points);
    // The colour of the segment ending at `t` for the visibility `a`: blue
    // with green rising 0.525 → 0.682 → 1.0 over t, alpha a·t²(3 − 2t).
    [[nodiscard]] static QColor segmentColor(double t, double a);

protected:
    void paint(QPainter &painter) const override;

private:
    QRectF m_screenFrame;
    QList<QPointF> m_points;
    double m_fade = 0;
    QRectF m_drawnBounds;
};

// The pointer's path while the assistant key is held: sampled 60 times a
// second on the clock (at most 2,700 samples), drawn as a trail on every
// screen, and read as a gesture at release, after which the trail fades for
// 0.35 s. Main thread only.
class PointerTrail : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration tickInterval = std::chrono::microseconds(16667);
    static constexpr qsizetype sampleLimit = 2700;
    static constexpr double fadeDuration = 0.35;

    struct Services
    {
        Clock &clock;
        Platform::DisplayProbe &displays;
        Platform::DesktopWindows &desktop;
        // The pointer's global position.
        std::function<QPointF()> pointer;
    };

    explicit PointerTrail(Services services, QObject *parent = nullptr);
    ~PointerTrail() override;

    // Starts recording and drawing afresh.
    void begin();
    // The gesture read from the samples, and the fade-out starts; nothing
    // when nothing records or the trail fades already.
    [[nodiscard]] std::optional<PointerGesture> finish();
    // Stops at once, without a gesture.
    void cancel();

    [[nodiscard]] bool isRecording() const { return m_ticking && !m_fadeStarted; }
    [[nodiscard]] bool isFading() const { return m_fadeStarted.has_value(); }
    [[nodiscard]] const QList<PointerSample> &samples() const { return m_samples; }
    // One overlay window per screen while the trail shows.
    [[nodiscard]] std::vector<OverlayWindow *> windows() const;
    [[nodiscard]] std::vector<PointerTrailView *> views() const;

    // Shown with the windows, so the owner can raise the notch panel above
    // them.
    std::function<void()> onWindowsShown;

private:
    struct Overlay;

    void record();
    void tick();
    void scheduleTick();
    [[nodiscard]] double now() const;

    Services m_services;
    QList<PointerSample> m_samples;
    bool m_ticking = false;
    ScheduledWork m_tick;
    std::vector<std::unique_ptr<Overlay>> m_overlays;
    std::optional<double> m_fadeStarted;
};

} // namespace Tessaline
