#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/AgentTypes.h"

#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>
#include <QtQml/qqml.h>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class GlobalInput;
} // namespace Platform

class OverlayWindow;

// Where the spotlight draws a region: its frame on a window of `size`
// (the normalised rectangle grown by `inset`), whether it has a pill and
// the pill's centre, 26 above the frame but never nearer than 22 to the top.
namespace SpotlightLayout {

inline constexpr double inset = 6;
inline constexpr double cornerRadius = 8;
inline constexpr double dimOpacity = 0.6;
inline constexpr double pillGap = 26;
inline constexpr double pillTopMargin = 22;
inline constexpr double fadeInSeconds = 0.22;

[[nodiscard]] QRectF regionFrame(const QRectF &normalizedRect, QSizeF size, double inset = SpotlightLayout::inset);
[[nodiscard]] bool showsPill(const ScreenHighlight::Region &region);
[[nodiscard]] QPointF pillCenter(const QRectF &frame);

} // namespace SpotlightLayout

// The dim layer of the spotlight: black at 60 % over the whole window with
// a rounded cut-out (radius 8) for every region frame.
class SpotlightDimLayer : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList cutouts READ cutouts WRITE setCutouts NOTIFY cutoutsChanged)
public:
    explicit SpotlightDimLayer(QQuickItem *parent = nullptr);

    [[nodiscard]] QVariantList cutouts() const { return m_cutouts; }
    void setCutouts(const QVariantList &cutouts);

Q_SIGNALS:
    void cutoutsChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    QVariantList m_cutouts;
};

// The spotlight over the screen when the assistant points at something:
// one overlay window over the highlight's display that dims all but the
// highlighted regions, each with a marching border and, where it has a step
// or a label, a pill. It goes after its time, on Escape in any application
// (the key still reaches that application), when faded out, or when the
// next one replaces it; clicks never end it and pass through. Main thread
// only; the view reads `regions` and `fading`.
class SpotlightOverlayController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(QVariantList regions READ regions NOTIFY highlightChanged)
    Q_PROPERTY(bool fading READ fading NOTIFY fadingChanged)
    Q_PROPERTY(double fadeSeconds READ fadeSeconds NOTIFY fadingChanged)
public:
    struct Services
    {
        Clock &clock;
        Platform::DesktopWindows &desktop;
        // Escape comes from the input hub; none: only the timer ends it.
        Platform::GlobalInput *input = nullptr;
    };

    explicit SpotlightOverlayController(Services services, QObject *parent = nullptr);
    ~SpotlightOverlayController() override;

    // The highlight on screen; none while the overlay is away.
    [[nodiscard]] const std::optional<ScreenHighlight> &highlight() const { return m_highlight; }
    [[nodiscard]] OverlayWindow *window() const { return m_window.get(); }
    [[nodiscard]] bool isWatchingEscape() const { return bool(m_escape); }

    // The regions as the view draws them: "frame", "hasPill", "pillCenter",
    // "step" (-1 for none) and "label".
    [[nodiscard]] QVariantList regions() const;
    [[nodiscard]] bool fading() const { return m_fadeSeconds.has_value(); }
    [[nodiscard]] double fadeSeconds() const { return m_fadeSeconds.value_or(0); }

    // Shows the spotlight for `highlight`, in place of any shown one, and
    // removes it after `duration`.
    void show(const ScreenHighlight &highlight, Duration duration);
    // Fades the spotlight out over `duration`, then removes it; nothing
    // while none shows.
    void fadeOut(Duration duration);
    // Removes the spotlight at once.
    void dismiss();

    // Called once the window shows, so the owner can raise the notch panel
    // above it.
    std::function<void()> onWindowShown;

Q_SIGNALS:
    void highlightChanged();
    void fadingChanged();

private:
    void installEscapeMonitor();
    void removeEscapeMonitor();

    Services m_services;
    std::optional<ScreenHighlight> m_highlight;
    std::unique_ptr<OverlayWindow> m_window;
    ScheduledWork m_dismissal;
    ScheduledWork m_fadeEnd;
    QMetaObject::Connection m_escape;
    std::optional<double> m_fadeSeconds;
};

} // namespace Tessaline
