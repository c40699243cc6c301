#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqml.h>

namespace Tessaline {

// The shared look of the screen-awareness overlays, which draw over other
// applications' windows: two colours, the glass pill behind floating labels
// (black at 62 % with a faint white edge and a soft shadow) and the glow
// around a target's border; and the guide overlay's own numbers: the plan
// panel's glass, rows, markers and progress track, and its springs. QML
// reads it as `ScreenAwarenessTheme`; the maps group the numbers of one
// piece (`ScreenAwarenessTheme.planPanel.width`).
class ScreenAwarenessTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor track READ track CONSTANT)
    Q_PROPERTY(QColor pillFill READ pillFill CONSTANT)
    Q_PROPERTY(QColor pillEdge READ pillEdge CONSTANT)
    Q_PROPERTY(double pillEdgeWidth READ pillEdgeWidth CONSTANT)
    Q_PROPERTY(QColor pillShadow READ pillShadow CONSTANT)
    Q_PROPERTY(double pillShadowRadius READ pillShadowRadius CONSTANT)
    Q_PROPERTY(double pillShadowOffsetY READ pillShadowOffsetY CONSTANT)
    Q_PROPERTY(QVariantMap planPanel READ planPanel CONSTANT)
    Q_PROPERTY(QVariantMap planRow READ planRow CONSTANT)
    Q_PROPERTY(int targetingFade READ targetingFade CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve planSlide READ planSlide CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve planStep READ planStep CONSTANT)
public:
    using QObject::QObject;

    [[nodiscard]] static QColor accent() { return Qt::white; }
    [[nodiscard]] static QColor track() { return QColor::fromRgbF(1, 1, 1, 0.28f); }
    [[nodiscard]] static QColor pillFill() { return QColor::fromRgbF(0, 0, 0, 0.62f); }
    [[nodiscard]] static QColor pillEdge() { return QColor::fromRgbF(1, 1, 1, 0.16f); }
    [[nodiscard]] static double pillEdgeWidth() { return 0.75; }
    [[nodiscard]] static QColor pillShadow() { return QColor::fromRgbF(0, 0, 0, 0.38f); }
    [[nodiscard]] static double pillShadowRadius() { return 9; }
    [[nodiscard]] static double pillShadowOffsetY() { return 4; }

    // The target glow's four shadows, innermost first: (colour, radius).
    struct GlowShadow
    {
        QColor color;
        double radius;
    };
    [[nodiscard]] static QList<GlowShadow> targetGlow();

    // The plan panel: 270 wide, padded 16 across and 20 down, rows 12 apart,
    // the progress track 4 high 22 below them; opaque black glass with
    // corners of 24, a white edge at 16 % (0.8 wide) and a shadow of black
    // at 44 % (radius 24, 10 down); the track white at 10 %, its fill at
    // 78 %.
    [[nodiscard]] static QVariantMap planPanel();
    // A plan row's layout: padded 12 across and 13 down, at least 66 high,
    // corners of 16, its pieces 10 apart; the 36-point marker with its
    // 1-point ring; title 13.5 and text 11.5 (at most two lines) 4 apart,
    // 2 below the row's top with a text and 9 without; the active row's
    // chevron 13 semibold in white at 72 % in a 16 × 36 frame.
    [[nodiscard]] static QVariantMap planRow();
    // What a row in `state` (a `GuideState::PlanRowState`) draws: the
    // marker's fill, ring and content (a symbol name, else the step's
    // number in the monospaced family), its size, weight and colour; the
    // title's colour and weight, the text's colour, the row's background
    // and whether it has the chevron.
    Q_INVOKABLE [[nodiscard]] static QVariantMap planRowLook(int state);
    // The red of a failed step.
    [[nodiscard]] static QColor red() { return QColor::fromRgbF(1.0f, 0.271f, 0.227f); }
    // A change into or out of targeting: ease-in-out over 0.18 s.
    [[nodiscard]] static int targetingFade() { return 180; }
    // The plan panel coming and going: response 0.32 s, damping 0.85.
    [[nodiscard]] static SpringCurve planSlide();
    // A step done or a step made active: response 0.24 s, damping 0.85.
    [[nodiscard]] static SpringCurve planStep();
};

// A rounded rectangle stroked inside its frame whose dashes march around it,
// one whole pattern every `cycleDuration` seconds; still at phase 0 under
// reduce motion. Redrawn at most 30 times a second.
class MarchingRoundedBorder : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY styleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY styleChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY styleChanged)
    Q_PROPERTY(QList<qreal> dashPattern READ dashPattern WRITE setDashPattern NOTIFY styleChanged)
    Q_PROPERTY(double cycleDuration READ cycleDuration WRITE setCycleDuration NOTIFY styleChanged)
    Q_PROPERTY(bool glows READ glows WRITE setGlows NOTIFY styleChanged)
public:
    explicit MarchingRoundedBorder(QQuickItem *parent = nullptr);

    [[nodiscard]] double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double value);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &value);
    [[nodiscard]] double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double value);
    [[nodiscard]] QList<qreal> dashPattern() const { return m_dashPattern; }
    void setDashPattern(const QList<qreal> &value);
    [[nodiscard]] double cycleDuration() const { return m_cycleDuration; }
    void setCycleDuration(double value);
    // With the target glow of the theme around the stroke.
    [[nodiscard]] bool glows() const { return m_glows; }
    void setGlows(bool value);

    // The dashes' phase at `time` (seconds): 0 under reduce motion or for an
    // empty pattern, else −(time mod cycle) / cycle × the pattern's length.
    [[nodiscard]] static double dashPhase(double time, double cycleDuration, const QList<qreal> &pattern,
                                          bool reduceMotion);

Q_SIGNALS:
    void styleChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override;
    [[nodiscard]] bool wantsFrames() const override;
    [[nodiscard]] double minimumFrameInterval() const override { return 1.0 / 30; }
    void reduceMotionDidChange() override;

private:
    void changed();

    double m_cornerRadius = 8;
    QColor m_color = Qt::white;
    double m_lineWidth = 2.5;
    QList<qreal> m_dashPattern{9, 5};
    double m_cycleDuration = 0.65;
    bool m_glows = false;
};

} // namespace Tessaline
