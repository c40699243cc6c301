#pragma once

#include "Tessaline/Motion/NotchAnim.h"
#include "Tessaline/Motion/Spring.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tessaline {

// What the widget building blocks decide: the staggered entry of a card's
// elements and how a widget icon is drawn. QML: `WidgetStyle.revealDelay(3)`.
class WidgetStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tessaline::SpringCurve revealCurve READ revealCurve CONSTANT)
    Q_PROPERTY(double revealBlur READ revealBlur CONSTANT)
    Q_PROPERTY(double revealOffset READ revealOffset CONSTANT)
public:
    // Elements enter in reading order, each step this much later than the
    // one before, up to step 8.
    static constexpr double revealStep = 0.055;
    static constexpr int lastDelayedStep = 8;

    // Making it gives the view's engine the icons' image provider; not
    // default-constructible, so that QML makes it through create().
    explicit WidgetStyle(QQmlEngine *engine, QObject *parent = nullptr);
    static WidgetStyle *create(QQmlEngine *engine, QJSEngine *);

    // Seconds an element of `step` waits before it enters: min(step, 8) ×
    // 0.055, never below 0.
    [[nodiscard]] static double revealDelaySeconds(int step);
    Q_INVOKABLE [[nodiscard]] static int revealDelay(int step);
    // The spring an element enters with: response 0.45 s, damping 0.86.
    [[nodiscard]] static const Spring &revealSpring();
    [[nodiscard]] static SpringCurve revealCurve();
    // Before it has entered an element is blurred by 3 and 7 points low.
    [[nodiscard]] static double revealBlur() { return 3; }
    [[nodiscard]] static double revealOffset() { return 7; }

    // How a widget icon (its case name, and symbol name for "symbol") is
    // drawn at `size`: {kind: "image" | "mark" | "symbol", source (image),
    // mark (the mark's view type), symbol, side (the image's or mark's
    // square, centred in `size`)}. An unknown case name draws nothing
    // (kind "none").
    // The icon case name of a service or local app by its id (see
    // WidgetIcon::forService); "symbol" for any other id.
    Q_INVOKABLE [[nodiscard]] static QString serviceIconName(const QString &id);
    Q_INVOKABLE [[nodiscard]] static QVariantMap iconLook(const QString &caseName, const QString &symbolName,
                                                          double size);
};

} // namespace Tessaline
