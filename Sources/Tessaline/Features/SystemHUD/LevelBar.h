#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/Spring.h"

namespace Tessaline {

// The display line's level: a white capsule with two glows over a faint
// track, never narrower than the bar is high (a round dot at level 0 or
// below), full at 1 and above. A new level springs in (response 0.28 s,
// damping 0.85); under reduce motion it is taken at once.
class LevelBar : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(double shownLevel READ shownLevel NOTIFY shownLevelChanged)
public:
    static constexpr double innerGlowRadius = 5;
    static constexpr double innerGlowOpacity = 0.75;
    static constexpr double outerGlowRadius = 12;
    static constexpr double outerGlowOpacity = 0.35;
    static constexpr double trackOpacity = 0.18;

    explicit LevelBar(QQuickItem *parent = nullptr);

    [[nodiscard]] double level() const { return m_level; }
    void setLevel(double level);
    // The level the fill shows now, on its way to `level` (clamped to 0…1).
    [[nodiscard]] double shownLevel() const { return m_state.position; }

    [[nodiscard]] static const Spring &spring();
    // How wide the fill is for `level` in a bar `width` × `height`.
    [[nodiscard]] static double fillWidth(double level, double width, double height);

Q_SIGNALS:
    void levelChanged();
    void shownLevelChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override;
    [[nodiscard]] bool wantsFrames() const override;
    void timeAdvanced() override;
    void reduceMotionDidChange() override;

private:
    [[nodiscard]] double target() const;
    void settle();

    double m_level = 0;
    SpringState m_state;
    double m_lastTick = 0;
};

} // namespace Tessaline
