#pragma once

#include "Tessaline/Kit/NotchOutline.h"

namespace Tessaline {

// The soft glow that breathes around the notch outline: the outline filled
// with `tint`, blurred by 7 points, at an opacity that eases between
// 0.2 × intensity and intensity, `period` seconds each way, forever. The
// breath starts when the glow is first shown with `animated` on; a glow that
// is not animated stays at half its intensity (and one first shown still
// stays still until it is created anew). Decorative.
class BreathingGlow : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double flare READ flare WRITE setFlare NOTIFY glowChanged)
    Q_PROPERTY(double base READ base WRITE setBase NOTIFY glowChanged)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY glowChanged)
    Q_PROPERTY(double period READ period WRITE setPeriod NOTIFY glowChanged)
    Q_PROPERTY(bool animated READ animated WRITE setAnimated NOTIFY glowChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY glowChanged)
    Q_PROPERTY(double glowOpacity READ glowOpacity NOTIFY glowChanged)
public:
    static constexpr double blurRadius = 7;
    static constexpr double restingShare = 0.2;
    static constexpr double stillShare = 0.5;

    // The opacity for a breath at `pulse` (0 = the low end, 1 = the peak).
    [[nodiscard]] static double opacity(double intensity, bool animated, double pulse);

    explicit BreathingGlow(QQuickItem *parent = nullptr);

    [[nodiscard]] double flare() const { return m_corners.flare; }
    void setFlare(double flare);
    [[nodiscard]] double base() const { return m_corners.base; }
    void setBase(double base);
    [[nodiscard]] double intensity() const { return m_intensity; }
    void setIntensity(double intensity);
    [[nodiscard]] double period() const { return m_period; }
    void setPeriod(double period);
    [[nodiscard]] bool animated() const { return m_animated; }
    void setAnimated(bool animated);
    [[nodiscard]] QColor tint() const { return m_tint; }
    void setTint(const QColor &tint);
    // Where the breath stands (0…1) and the opacity drawn now.
    [[nodiscard]] double pulse() const;
    [[nodiscard]] double glowOpacity() const { return opacity(m_intensity, m_animated, pulse()); }

Q_SIGNALS:
    void glowChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return 3 * blurRadius; }
    [[nodiscard]] bool wantsFrames() const override;
    void appeared() override;
    void timeAdvanced() override;

private:
    void changed();

    NotchOutline::Corners m_corners = NotchOutline::closedCorners;
    double m_intensity = 0;
    double m_period = 1;
    bool m_animated = true;
    QColor m_tint = Qt::white;
    bool m_breathing = false;
    double m_breathStart = 0;

    mutable QImage m_cache;
    mutable QString m_cacheKey;
};

} // namespace Tessaline
