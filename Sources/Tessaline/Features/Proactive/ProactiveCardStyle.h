#pragma once

#include "Tessaline/Kit/ProactiveAccent.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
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
    Q_PROPERTY(double backPadding READ backPadding CONSTANT)
    Q_PROPERTY(double backHeight READ backHeight CONSTANT)
    Q_PROPERTY(double backSpacing READ backSpacing CONSTANT)
    Q_PROPERTY(double backFontSize READ backFontSize CONSTANT)
    Q_PROPERTY(QColor backColor READ backColor CONSTANT)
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

    // A part waiting for its reveal sits 8 points low, not under reduce
    // motion.
    Q_INVOKABLE [[nodiscard]] static double revealOffset(bool reduceMotion) { return reduceMotion ? 0 : 8; }

    // The Back button under a reply draft, on the notch's glass: 13 points
    // each side, 30 high, the chevron and the label 6 apart in the 12-point
    // system font, white at 0.8.
    [[nodiscard]] static double backPadding() { return 13; }
    [[nodiscard]] static double backHeight() { return 30; }
    [[nodiscard]] static double backSpacing() { return 6; }
    [[nodiscard]] static double backFontSize() { return 12; }
    [[nodiscard]] static QColor backColor() { return QColor::fromRgbF(1, 1, 1, 0.8f); }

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

// One way in or out of a week-ahead transition: how far it moves (points
// down, or across in widths), how much it is blurred (radius in points) and
// its scale about its top centre, at the hidden end. Reduce motion keeps
// only the fade.
struct WeekAheadMotion
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double offset MEMBER offset CONSTANT)
    Q_PROPERTY(double across MEMBER across CONSTANT)
    Q_PROPERTY(double blur MEMBER blur CONSTANT)
    Q_PROPERTY(double scale MEMBER scale CONSTANT)
public:
    double offset = 0;
    double across = 0;
    double blur = 0;
    double scale = 1;
    friend bool operator==(const WeekAheadMotion &, const WeekAheadMotion &) = default;
};

// The week-ahead card's motion and measures, for WeekAheadBody.qml and its
// rows: every spring, delay, offset, blur and scale of its transitions. A
// spring is given by response and damping; "none under reduce motion" means
// the view takes the short reduced fade instead.
class WeekAheadStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The step state giving way to the brief: spring 0.6/0.86.
    Q_PROPERTY(Tessaline::SpringCurve stateSpring READ stateSpring CONSTANT)
    // Titles, page turns and the rows' reveal: spring 0.5/0.82.
    Q_PROPERTY(Tessaline::SpringCurve pageSpring READ pageSpring CONSTANT)
    // A step's change of state: spring 0.4/0.62.
    Q_PROPERTY(Tessaline::SpringCurve stepSpring READ stepSpring CONSTANT)
    // Arriving content: spring 0.5/0.8.
    Q_PROPERTY(Tessaline::SpringCurve arriveSpring READ arriveSpring CONSTANT)
    // Rows: hover 0.3/0.7, press 0.25/0.6; the pill: hover 0.3/0.6, press
    // 0.25/0.6. These apply under reduce motion as well.
    Q_PROPERTY(Tessaline::SpringCurve rowHoverSpring READ rowHoverSpring CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve pressSpring READ pressSpring CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve pillHoverSpring READ pillHoverSpring CONSTANT)
    // Under reduce motion: an ease-out of 0.15 s (milliseconds here).
    Q_PROPERTY(int reducedFade READ reducedFade CONSTANT)
    // The rows wait 0.03 s before they arrive (milliseconds).
    Q_PROPERTY(int revealPause READ revealPause CONSTANT)
    // The spinner turns once every 0.9 s (milliseconds).
    Q_PROPERTY(int spinPeriod READ spinPeriod CONSTANT)
    // The overlap halo: from opacity 0.5 at its size to nothing at 2.6 times
    // it, easing out over 1.4 s, three times, after 0.5 s (milliseconds).
    Q_PROPERTY(double haloOpacity READ haloOpacity CONSTANT)
    Q_PROPERTY(double haloScale READ haloScale CONSTANT)
    Q_PROPERTY(int haloDuration READ haloDuration CONSTANT)
    Q_PROPERTY(int haloRepeats READ haloRepeats CONSTANT)
    Q_PROPERTY(int haloDelay READ haloDelay CONSTANT)
    // The done check mark bounces once as it comes: up to 1.2 times its size
    // over 0.12 s and back over 0.24 s (milliseconds), not under reduce motion.
    Q_PROPERTY(double bounceScale READ bounceScale CONSTANT)
    Q_PROPERTY(int bounceUp READ bounceUp CONSTANT)
    Q_PROPERTY(int bounceDown READ bounceDown CONSTANT)
    // The card's measures, in points.
    Q_PROPERTY(double titleHeight READ titleHeight CONSTANT)
    Q_PROPERTY(double titleSize READ titleSize CONSTANT)
    Q_PROPERTY(double titleTracking READ titleTracking CONSTANT)
    Q_PROPERTY(double titleGap READ titleGap CONSTANT)
    Q_PROPERTY(double stripGap READ stripGap CONSTANT)
    Q_PROPERTY(double stripHeight READ stripHeight CONSTANT)
    Q_PROPERTY(double stepSpacing READ stepSpacing CONSTANT)
    Q_PROPERTY(double stepInnerSpacing READ stepInnerSpacing CONSTANT)
    Q_PROPERTY(double indicatorSize READ indicatorSize CONSTANT)
    Q_PROPERTY(double waitingDotSize READ waitingDotSize CONSTANT)
    Q_PROPERTY(double spinnerLineWidth READ spinnerLineWidth CONSTANT)
    Q_PROPERTY(double spinnerArc READ spinnerArc CONSTANT)
    Q_PROPERTY(double checkSize READ checkSize CONSTANT)
    Q_PROPERTY(double stepLabelSize READ stepLabelSize CONSTANT)
    Q_PROPERTY(double pageGap READ pageGap CONSTANT)
    Q_PROPERTY(double footerGap READ footerGap CONSTANT)
    Q_PROPERTY(double footerHeight READ footerHeight CONSTANT)
    Q_PROPERTY(double rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(double rowTextSize READ rowTextSize CONSTANT)
    Q_PROPERTY(double timeSize READ timeSize CONSTANT)
    Q_PROPERTY(double meetingSpacing READ meetingSpacing CONSTANT)
    Q_PROPERTY(double mailSpacing READ mailSpacing CONSTANT)
    Q_PROPERTY(double timeGap READ timeGap CONSTANT)
    Q_PROPERTY(double rowOverhang READ rowOverhang CONSTANT)
    Q_PROPERTY(double rowCorner READ rowCorner CONSTANT)
    Q_PROPERTY(double overlapDotSize READ overlapDotSize CONSTANT)
    Q_PROPERTY(double dotSize READ dotSize CONSTANT)
    Q_PROPERTY(double pillPadding READ pillPadding CONSTANT)
    Q_PROPERTY(double pillMinWidth READ pillMinWidth CONSTANT)
    Q_PROPERTY(double pillHeight READ pillHeight CONSTANT)
    Q_PROPERTY(double pillTextSize READ pillTextSize CONSTANT)
    Q_PROPERTY(double pillGlowRadius READ pillGlowRadius CONSTANT)
public:
    explicit WeekAheadStyle(QObject *parent = nullptr) : QObject(parent) {}

    // The title row's height.
    [[nodiscard]] static double titleHeight() { return 28; }
    // The title's size (medium weight, tracking -0.3).
    [[nodiscard]] static double titleSize() { return 20; }
    [[nodiscard]] static double titleTracking() { return -0.3; }
    // Between the title and the close control.
    [[nodiscard]] static double titleGap() { return 12; }
    // Above the step strip.
    [[nodiscard]] static double stripGap() { return 12; }
    // The step strip's height.
    [[nodiscard]] static double stripHeight() { return 20; }
    // Between steps.
    [[nodiscard]] static double stepSpacing() { return 18; }
    // Between a step's indicator and its label.
    [[nodiscard]] static double stepInnerSpacing() { return 7; }
    // A step's indicator box.
    [[nodiscard]] static double indicatorSize() { return 13; }
    // The waiting dot.
    [[nodiscard]] static double waitingDotSize() { return 5; }
    // The spinner's ring and arc.
    [[nodiscard]] static double spinnerLineWidth() { return 1.6; }
    // The spinner's arc, a fraction of the circle.
    [[nodiscard]] static double spinnerArc() { return 0.3; }
    // The done check mark (bold).
    [[nodiscard]] static double checkSize() { return 11; }
    // A step's label.
    [[nodiscard]] static double stepLabelSize() { return 13; }
    // Above the page's list.
    [[nodiscard]] static double pageGap() { return 8; }
    // Above the footer.
    [[nodiscard]] static double footerGap() { return 12; }
    // The footer's height.
    [[nodiscard]] static double footerHeight() { return 32; }
    // A row's height.
    [[nodiscard]] static double rowHeight() { return 30; }
    // A row's text.
    [[nodiscard]] static double rowTextSize() { return 14; }
    // A meeting row's day and time (monospaced digits).
    [[nodiscard]] static double timeSize() { return 12.5; }
    // Between a meeting row's parts.
    [[nodiscard]] static double meetingSpacing() { return 8; }
    // Between a mail row's parts.
    [[nodiscard]] static double mailSpacing() { return 10; }
    // The least room before a meeting row's time.
    [[nodiscard]] static double timeGap() { return 12; }
    // How far a row's highlight reaches past it on each side.
    [[nodiscard]] static double rowOverhang() { return 8; }
    // The highlight's corner radius.
    [[nodiscard]] static double rowCorner() { return 9; }
    // The overlap dot.
    [[nodiscard]] static double overlapDotSize() { return 5; }
    // A page dot; the wide one is dotWidth().
    [[nodiscard]] static double dotSize() { return 6; }
    // The pill's padding on each side.
    [[nodiscard]] static double pillPadding() { return 18; }
    // The pill's least width.
    [[nodiscard]] static double pillMinWidth() { return 84; }
    // The pill's height.
    [[nodiscard]] static double pillHeight() { return 32; }
    // The pill's label (medium weight).
    [[nodiscard]] static double pillTextSize() { return 13; }
    // The pill's glow while hovered.
    [[nodiscard]] static double pillGlowRadius() { return 10; }

    [[nodiscard]] static SpringCurve stateSpring() { return NotchAnim::spring(0.6, 0.86); }
    [[nodiscard]] static SpringCurve pageSpring() { return NotchAnim::spring(0.5, 0.82); }
    [[nodiscard]] static SpringCurve stepSpring() { return NotchAnim::spring(0.4, 0.62); }
    [[nodiscard]] static SpringCurve arriveSpring() { return NotchAnim::spring(0.5, 0.8); }
    [[nodiscard]] static SpringCurve rowHoverSpring() { return NotchAnim::spring(0.3, 0.7); }
    [[nodiscard]] static SpringCurve pressSpring() { return NotchAnim::spring(0.25, 0.6); }
    [[nodiscard]] static SpringCurve pillHoverSpring() { return NotchAnim::spring(0.3, 0.6); }
    [[nodiscard]] static int reducedFade() { return 150; }
    [[nodiscard]] static int revealPause() { return 30; }
    [[nodiscard]] static int spinPeriod() { return 900; }
    [[nodiscard]] static double haloOpacity() { return 0.5; }
    [[nodiscard]] static double haloScale() { return 2.6; }
    [[nodiscard]] static int haloDuration() { return 1400; }
    [[nodiscard]] static int haloRepeats() { return 3; }
    [[nodiscard]] static int haloDelay() { return 500; }
    [[nodiscard]] static double bounceScale() { return 1.2; }
    [[nodiscard]] static int bounceUp() { return 120; }
    [[nodiscard]] static int bounceDown() { return 240; }

    // The delays, in milliseconds, of the step at `index`, of the row at
    // `index` and of the pill.
    Q_INVOKABLE [[nodiscard]] static int stepDelay(int index) { return 120 + 80 * index; }
    Q_INVOKABLE [[nodiscard]] static int rowDelay(int index) { return 55 * index; }
    Q_INVOKABLE [[nodiscard]] static int pillDelay() { return 250; }

    // "steps", "ready", "title" or "page"; `entering` for the way in;
    // `forward` for a page turn to a higher page.
    Q_INVOKABLE [[nodiscard]] static Tessaline::WeekAheadMotion transition(const QString &part, bool entering,
                                                                    bool forward, bool reduceMotion);
    // Arriving content while hidden: 8 down and blurred by 4, neither under
    // reduce motion.
    Q_INVOKABLE [[nodiscard]] static double arriveOffset(bool reduceMotion) { return reduceMotion ? 0 : 8; }
    Q_INVOKABLE [[nodiscard]] static double arriveBlur(bool reduceMotion) { return reduceMotion ? 0 : 4; }
    // A step's indicator grows in from this scale: the waiting dot from
    // nothing, the spinner from 0.4, the check mark from 0.2.
    Q_INVOKABLE [[nodiscard]] static double indicatorScale(const QString &state);
    // A step's label: its opacity, and 1.04 times its size while working.
    Q_INVOKABLE [[nodiscard]] static double labelOpacity(const QString &state);
    Q_INVOKABLE [[nodiscard]] static double labelScale(const QString &state, bool reduceMotion);
    // A row: 3 to the right while hovered (not under reduce motion), its
    // highlight, and 0.98 of its size and 0.8 of its opacity while pressed.
    Q_INVOKABLE [[nodiscard]] static double rowShift(bool hovered, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double rowHighlight(bool hovered, bool enabled);
    Q_INVOKABLE [[nodiscard]] static double rowScale(bool pressed, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double rowOpacity(bool pressed);
    // The pill: 0.94 while pressed, 1.04 while hovered, 1 under reduce
    // motion; its fill and its glow.
    Q_INVOKABLE [[nodiscard]] static double pillScale(bool pressed, bool hovered, bool reduceMotion);
    Q_INVOKABLE [[nodiscard]] static double pillFill(bool hovered) { return hovered ? 0.92 : 1.0; }
    Q_INVOKABLE [[nodiscard]] static double pillGlow(bool hovered) { return hovered ? 0.25 : 0.0; }
    // The page dots: the left edge and width of dot `index` of `count` with
    // `current` the wide one (6 wide, 16 the current, 6 apart).
    Q_INVOKABLE [[nodiscard]] static double dotX(int index, int current);
    Q_INVOKABLE [[nodiscard]] static double dotWidth(int index, int current) { return index == current ? 16 : 6; }
};

} // namespace Tessaline
