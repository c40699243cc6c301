#pragma once

#include "Tessaline/Kit/NotchOutline.h"

#include <QGradientStops>

namespace Tessaline {

// The welcome step's highlight of the notch: a faint blue glow outlines it
// and a bright band of light sweeps along the outline from left to right,
// once every `cycleDuration` seconds, in step with the clock. Under reduce
// motion the outline glows steadily instead. Laid over the whole notch;
// decorative.
class WelcomeNotchSweepGlow : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY glowChanged)
    Q_PROPERTY(double base READ base WRITE setBase NOTIFY glowChanged)
    Q_PROPERTY(double cycleDuration READ cycleDuration WRITE setCycleDuration NOTIFY glowChanged)
public:
    static constexpr double defaultCycleDuration = 2.4;
    static constexpr double frameInterval = 1.0 / 60;

    // (t modulo cycle) / cycle, in [0, 1).
    [[nodiscard]] static double phase(double time, double cycleDuration);
    // The band's width for a notch W wide: the larger of 0.32 W and 72.
    [[nodiscard]] static double bandWidth(double width);
    // The band's centre: −b / 2 + phase × (W + 2b); it spans [x − b/2, x + b/2].
    [[nodiscard]] static double bandCentre(double phase, double width);
    // Clear, azure 0.42, white 0.95, azure 0.62, clear, from the leading edge.
    [[nodiscard]] static QGradientStops bandStops();

    explicit WelcomeNotchSweepGlow(QQuickItem *parent = nullptr);

    [[nodiscard]] double flare() const { return m_corners.flare; }
    void setFlare(double flare);
    [[nodiscard]] double base() const { return m_corners.base; }
    void setBase(double base);
    [[nodiscard]] double cycleDuration() const { return m_cycleDuration; }
    void setCycleDuration(double duration);

Q_SIGNALS:
    void glowChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return 40; }
    [[nodiscard]] bool wantsFrames() const override { return !reduceMotion(); }
    [[nodiscard]] double minimumFrameInterval() const override { return frameInterval; }

private:
    NotchOutline::Corners m_corners = NotchOutline::closedCorners;
    double m_cycleDuration = defaultCycleDuration;
    mutable QImage m_outlineLayer;
    mutable QString m_outlineKey;
};

} // namespace Tessaline
