#pragma once

#include "Tessaline/Motion/Spring.h"

#include <QEasingCurve>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// A spring as a QML animation takes it: a NumberAnimation of `duration`
// milliseconds with `easing` follows the spring released at rest, from the
// start value to the target.
//
//   Behavior on width { NumberAnimation { duration: NotchAnim.glide.duration; easing: NotchAnim.glide.easing } }
struct SpringCurve
{
    Q_GADGET
    QML_ANONYMOUS
    Q_PROPERTY(double response MEMBER response CONSTANT)
    Q_PROPERTY(double dampingFraction MEMBER dampingFraction CONSTANT)
    Q_PROPERTY(int duration MEMBER duration CONSTANT)
    Q_PROPERTY(QEasingCurve easing MEMBER easing CONSTANT)
public:
    double response = 0;
    double dampingFraction = 0;
    int duration = 0; // milliseconds until the spring has settled
    QEasingCurve easing;
};

// The ease curves the notch's timed animations use, as pure functions of the
// progress 0…1.
namespace Ease {
// The standard ease-in-out: a cubic Bézier through (0.42, 0) and (0.58, 1).
[[nodiscard]] double inOut(double progress);
// The standard ease-out: a cubic Bézier through (0, 0) and (0.58, 1).
[[nodiscard]] double out(double progress);
// An animation that repeats forever, one pass every `period` seconds,
// `elapsed` seconds after it started: the eased progress of the current pass,
// run backwards on every other pass when it `autoreverses`.
[[nodiscard]] double repeating(double elapsed, double period, bool autoreverses, double (*curve)(double) = inOut);
} // namespace Ease

// The two springs with which the notch moves, and the ease curves, for C++
// and for QML.
class NotchAnim : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tessaline::SpringCurve glide READ glideCurve CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve hover READ hoverCurve CONSTANT)
    Q_PROPERTY(QEasingCurve easeInOut READ easeInOutCurve CONSTANT)
    Q_PROPERTY(QEasingCurve easeOut READ easeOutCurve CONSTANT)
public:
    explicit NotchAnim(QObject *parent = nullptr);

    // Opening, closing and changes of what the open notch shows and how tall
    // it is: response 0.42 s, damping fraction 0.82 (a bounce of 0.18).
    [[nodiscard]] static const Spring &glide();
    // Entering and leaving the hinting stance: response 0.38 s, damping 0.82.
    [[nodiscard]] static const Spring &hover();

    [[nodiscard]] static SpringCurve glideCurve();
    [[nodiscard]] static SpringCurve hoverCurve();
    [[nodiscard]] static QEasingCurve easeInOutCurve();
    [[nodiscard]] static QEasingCurve easeOutCurve();

    // Any other spring of the design, by response (seconds) and damping
    // fraction, for a QML NumberAnimation: its curve follows the spring
    // released at rest.
    Q_INVOKABLE [[nodiscard]] static Tessaline::SpringCurve spring(double response, double dampingFraction);

    // Milliseconds for QML of a duration given in seconds.
    Q_INVOKABLE [[nodiscard]] static int milliseconds(double seconds);
};

} // namespace Tessaline
