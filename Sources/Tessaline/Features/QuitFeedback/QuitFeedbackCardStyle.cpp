#include "Tessaline/Features/QuitFeedback/QuitFeedbackCardStyle.h"

namespace Tessaline {

namespace {

qreal closePressEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = QuitFeedbackCardStyle::closePressSpring();
    return spring.unitResponse(progress * spring.settlingDuration());
}

// The card buttons' height (the proactive cards' capsule buttons).
constexpr double buttonHeight = 40;

} // namespace

QuitFeedbackCardStyle::QuitFeedbackCardStyle(QObject *parent) : QObject(parent) {}

QString QuitFeedbackCardStyle::submitTitle(bool sending)
{
    return sending ? QStringLiteral("Sending…") : QStringLiteral("Submit and quit");
}

double QuitFeedbackCardStyle::contentHeight()
{
    return 2 * verticalPadding() + headerHeight() + headerSpacing() + titleRowHeight() + sectionSpacing()
           + fieldHeight() + sectionSpacing() + buttonHeight;
}

QColor QuitFeedbackCardStyle::fieldFill()
{
    return QColor::fromRgbF(0.06f, 0.07f, 0.10f, 0.72f);
}

QColor QuitFeedbackCardStyle::fieldBorder(bool focused)
{
    return QColor::fromRgbF(1, 1, 1, focused ? 0.22f : 0.10f);
}

QColor QuitFeedbackCardStyle::fieldTextColor()
{
    return QColor::fromRgbF(1, 1, 1, 0.95f);
}

QColor QuitFeedbackCardStyle::placeholderColor()
{
    return QColor::fromRgbF(1, 1, 1, 0.35f);
}

QColor QuitFeedbackCardStyle::closeSymbolColor()
{
    return QColor::fromRgbF(1, 1, 1, 0.9f);
}

QColor QuitFeedbackCardStyle::closeFill(bool hovered)
{
    return QColor::fromRgbF(1, 1, 1, hovered ? 0.2f : 0.12f);
}

double QuitFeedbackCardStyle::closeScale(bool pressed, bool reduceMotion)
{
    return pressed && !reduceMotion ? 0.9 : 1.0;
}

const Spring &QuitFeedbackCardStyle::closePressSpring()
{
    static const Spring spring = Spring::fromResponse(0.24, 0.65);
    return spring;
}

SpringCurve QuitFeedbackCardStyle::closePressCurve()
{
    SpringCurve curve;
    curve.response = closePressSpring().response();
    curve.dampingFraction = closePressSpring().dampingFraction();
    curve.duration = NotchAnim::milliseconds(closePressSpring().settlingDuration());
    curve.easing.setCustomType(closePressEasing);
    return curve;
}

} // namespace Tessaline
