#include "Tessaline/Features/Proactive/ProactiveCardButtonStyle.h"

namespace Tessaline {

namespace {

qreal pressEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = ProactiveCardButtonStyle::pressSpring();
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

ProactiveCardButtonStyle::ProactiveCardButtonStyle(QObject *parent) : QObject(parent) {}

const Spring &ProactiveCardButtonStyle::pressSpring()
{
    static const Spring spring = Spring::fromResponse(0.26, 0.68);
    return spring;
}

SpringCurve ProactiveCardButtonStyle::pressCurve()
{
    SpringCurve curve;
    curve.response = pressSpring().response();
    curve.dampingFraction = pressSpring().dampingFraction();
    curve.duration = NotchAnim::milliseconds(pressSpring().settlingDuration());
    curve.easing.setCustomType(pressEasing);
    return curve;
}

ProactiveCardButtonStyle::Role ProactiveCardButtonStyle::role(const QString &name)
{
    return name == QLatin1String("primary") ? Role::primary : Role::secondary;
}

QColor ProactiveCardButtonStyle::labelColor(Role role)
{
    return role == Role::primary ? QColor::fromRgbF(0, 0, 0, 0.88f) : QColor::fromRgbF(1, 1, 1, 0.95f);
}

QColor ProactiveCardButtonStyle::fill(Role role, bool hovered)
{
    if (role == Role::primary)
        return QColor::fromRgbF(1, 1, 1, hovered ? 0.9f : 1.0f);
    return QColor::fromRgbF(0.08f, 0.09f, 0.12f, hovered ? 0.96f : 0.84f);
}

QColor ProactiveCardButtonStyle::border(Role role, bool hovered)
{
    if (role == Role::primary)
        return Qt::transparent;
    return QColor::fromRgbF(1, 1, 1, hovered ? 0.2f : 0.1f);
}

double ProactiveCardButtonStyle::borderWidth(Role role)
{
    return role == Role::primary ? 0 : 0.75;
}

double ProactiveCardButtonStyle::pressedBrightness(Role role, bool pressed)
{
    if (!pressed)
        return 0;
    return role == Role::primary ? -0.06 : 0.04;
}

double ProactiveCardButtonStyle::scale(bool pressed, bool reduceMotion)
{
    return pressed && !reduceMotion ? 0.97 : 1.0;
}

} // namespace Tessaline
