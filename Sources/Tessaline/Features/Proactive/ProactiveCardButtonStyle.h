#pragma once

#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The capsule buttons of card footers, for C++ and for QML
// (`ProactiveCardButtonStyle`; ProactiveCardButton.qml draws them). QML
// names the role by its case name: "primary" or "secondary".
class ProactiveCardButtonStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double height READ height CONSTANT)
    Q_PROPERTY(double horizontalInset READ horizontalInset CONSTANT)
    Q_PROPERTY(double fontSize READ fontSize CONSTANT)
    Q_PROPERTY(double disabledOpacity READ disabledOpacity CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve press READ pressCurve CONSTANT)
    Q_PROPERTY(int hoverDuration READ hoverDuration CONSTANT)
    Q_PROPERTY(int replaceDuration READ replaceDuration CONSTANT)
    Q_PROPERTY(int spinPeriod READ spinPeriod CONSTANT)
public:
    enum class Role {
        primary,
        secondary,
    };
    Q_ENUM(Role)

    explicit ProactiveCardButtonStyle(QObject *parent = nullptr);

    [[nodiscard]] static double height() { return 40; }
    [[nodiscard]] static double horizontalInset() { return 12; }
    // The label's system font size, medium weight.
    [[nodiscard]] static double fontSize() { return 14; }
    [[nodiscard]] static double disabledOpacity() { return 0.5; }
    // The pressed flag springs with response 0.26 s and damping 0.68.
    [[nodiscard]] static const Spring &pressSpring();
    [[nodiscard]] static SpringCurve pressCurve();
    // The hover flag eases out over 0.16 s (milliseconds here).
    [[nodiscard]] static int hoverDuration() { return 160; }

    // A symbol that gives way to another (Copy's page turning into the check
    // mark): the old one shrinks and fades out while the new one grows from
    // half its size and fades in, easing out over 0.2 s, the time Copy
    // takes to turn into Copied (milliseconds here). Under reduce motion
    // both keep their size and only fade.
    [[nodiscard]] static int replaceDuration() { return 200; }
    Q_INVOKABLE [[nodiscard]] static double replaceScale(bool reduceMotion) { return reduceMotion ? 1.0 : 0.5; }

    // The rewrite icon turns once every 0.9 s while another version is
    // written (milliseconds).
    [[nodiscard]] static int spinPeriod() { return 900; }

    // A role by its case name; anything else is secondary.
    [[nodiscard]] static Role role(const QString &name);
    [[nodiscard]] static QColor labelColor(Role role);
    [[nodiscard]] static QColor fill(Role role, bool hovered);
    // Transparent for the primary role, which has no border.
    [[nodiscard]] static QColor border(Role role, bool hovered);
    [[nodiscard]] static double borderWidth(Role role);
    // The change of brightness while pressed: darker for primary, lighter
    // for secondary, also under reduce motion.
    [[nodiscard]] static double pressedBrightness(Role role, bool pressed);
    // Shrinks to 0.97 while pressed, unless reduce motion is on.
    Q_INVOKABLE [[nodiscard]] static double scale(bool pressed, bool reduceMotion);

    Q_INVOKABLE [[nodiscard]] static QColor labelColorOf(const QString &role) { return labelColor(ProactiveCardButtonStyle::role(role)); }
    Q_INVOKABLE [[nodiscard]] static QColor fillOf(const QString &role, bool hovered) { return fill(ProactiveCardButtonStyle::role(role), hovered); }
    Q_INVOKABLE [[nodiscard]] static QColor borderOf(const QString &role, bool hovered) { return border(ProactiveCardButtonStyle::role(role), hovered); }
    Q_INVOKABLE [[nodiscard]] static double borderWidthOf(const QString &role) { return borderWidth(ProactiveCardButtonStyle::role(role)); }
    Q_INVOKABLE [[nodiscard]] static double pressedBrightnessOf(const QString &role, bool pressed)
    {
        return pressedBrightness(ProactiveCardButtonStyle::role(role), pressed);
    }
};

} // namespace Tessaline
