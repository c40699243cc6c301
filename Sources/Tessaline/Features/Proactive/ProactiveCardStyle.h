#pragma once

#include "Tessaline/Kit/ProactiveAccent.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The colours of a proactive card for its views: the accent's four shades
// and the notch surface's glow colour.
class ProactiveCardStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double summaryLineSpacing READ summaryLineSpacing CONSTANT)
    Q_PROPERTY(int accentFade READ accentFade CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve reveal READ revealCurve CONSTANT)
    Q_PROPERTY(int reducedFade READ reducedFade CONSTANT)
public:
    explicit ProactiveCardStyle(QObject *parent = nullptr) : QObject(parent) {}

    struct Shades
    {
        QColor deep;
        QColor mid;
        QColor bright;
        QColor glow;
        friend bool operator==(const Shades &, const Shades &) = default;
    };
    [[nodiscard]] static Shades shades(Tessaline::Accents::ProactiveAccent accent);

    // The accent's glow colour (the notch surface's), full opacity.
    Q_INVOKABLE [[nodiscard]] static QColor glowColor(Tessaline::Accents::ProactiveAccent accent);
    // The close button's circle: white at 0.12, 0.2 while hovered.
    Q_INVOKABLE [[nodiscard]] static QColor closeFill(bool hovered);
    // The close button shrinks to 0.9 while pressed, unless reduce motion is on.
    Q_INVOKABLE [[nodiscard]] static double closeScale(bool pressed, bool reduceMotion);

    // A card's parts arrive, and its prompt gives way to its result, with a
    // spring of response 0.46 s and damping 0.86; under reduce motion with
    // an ease-out of 0.18 s (milliseconds here).
    [[nodiscard]] static SpringCurve revealCurve() { return NotchAnim::spring(0.46, 0.86); }
    [[nodiscard]] static int reducedFade() { return 180; }

    // The space between the summary's lines, in points.
    [[nodiscard]] static double summaryLineSpacing() { return 3; }
    // How far the prompt or result slides while it enters or leaves: 6
    // points, none under reduce motion.
    Q_INVOKABLE [[nodiscard]] static double contentSlide(bool reduceMotion) { return reduceMotion ? 0 : 6; }
    // How far the reply draft and its Back button slide: 6 points, under
    // reduce motion too.
    Q_INVOKABLE [[nodiscard]] static double draftSlide() { return 6; }
    // A change of accent cross-fades the backdrop's colours over 0.35 s,
    // easing in and out (milliseconds here).
    [[nodiscard]] static int accentFade() { return 350; }
};

// The glowing backdrop behind a card: its accent's gradient rising from the
// bottom with two soft glows that pulse, sway and drift with `time` (in
// seconds), moved down by (1 − rise) × 0.55 of its height and fading in
// with `rise`.
class ProactiveCardBackdropPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::Accents::ProactiveAccent accent READ accent WRITE setAccent NOTIFY changed)
    // How far the glow has risen, 0 to 1.
    Q_PROPERTY(double rise READ rise WRITE setRise NOTIFY changed)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY changed)
    // How far the colours have gone from the earlier accent's to this one's,
    // 0 to 1; a new accent starts again from the colours shown.
    Q_PROPERTY(double accentBlend READ accentBlend WRITE setAccentBlend NOTIFY changed)
public:
    explicit ProactiveCardBackdropPainter(QQuickItem *parent = nullptr);

    [[nodiscard]] ProactiveAccent accent() const { return m_accent; }
    void setAccent(ProactiveAccent accent);
    [[nodiscard]] double rise() const { return m_rise; }
    void setRise(double rise);
    [[nodiscard]] double time() const { return m_time; }
    void setTime(double time);
    [[nodiscard]] double accentBlend() const { return m_blend; }
    void setAccentBlend(double blend);
    // The four shades drawn now.
    [[nodiscard]] ProactiveCardStyle::Shades shownShades() const;

    // The pulse, sway and drift at time t.
    [[nodiscard]] static double pulse(double t);
    [[nodiscard]] static double sway(double t);
    [[nodiscard]] static double drift(double t);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    ProactiveAccent m_accent = ProactiveAccent::blue;
    double m_rise = 0;
    double m_time = 0;
    double m_blend = 1;
    ProactiveCardStyle::Shades m_from = ProactiveCardStyle::shades(ProactiveAccent::blue);
};

} // namespace Tessaline
