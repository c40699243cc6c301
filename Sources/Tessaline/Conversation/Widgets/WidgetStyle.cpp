#include "Tessaline/Conversation/Widgets/WidgetStyle.h"

#include "Tessaline/Icons/AppImages.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QQmlEngine>

#include <algorithm>

namespace Tessaline {

namespace {

qreal revealEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = WidgetStyle::revealSpring();
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

WidgetStyle::WidgetStyle(QQmlEngine *engine, QObject *parent) : QObject(parent)
{
    // The icons' images come through the provider of the view's engine.
    AppImages::installImageProvider(engine);
}

WidgetStyle *WidgetStyle::create(QQmlEngine *engine, QJSEngine *)
{
    return new WidgetStyle(engine);
}

double WidgetStyle::revealDelaySeconds(int step)
{
    return std::clamp(step, 0, lastDelayedStep) * revealStep;
}

int WidgetStyle::revealDelay(int step)
{
    return NotchAnim::milliseconds(revealDelaySeconds(step));
}

const Spring &WidgetStyle::revealSpring()
{
    static const Spring spring = Spring::fromResponse(0.45, 0.86);
    return spring;
}

SpringCurve WidgetStyle::revealCurve()
{
    SpringCurve curve;
    curve.response = revealSpring().response();
    curve.dampingFraction = revealSpring().dampingFraction();
    curve.duration = NotchAnim::milliseconds(revealSpring().settlingDuration());
    curve.easing.setCustomType(revealEasing);
    return curve;
}

QString WidgetStyle::serviceIconName(const QString &id)
{
    const std::optional<WidgetIcon> icon = WidgetIcon::forService(id);
    return icon ? icon->name() : QStringLiteral("symbol");
}

QVariantMap WidgetStyle::iconLook(const QString &caseName, const QString &symbolName, double size)
{
    const std::optional<WidgetIcon> icon = WidgetIcon::fromName(caseName, symbolName);
    if (!icon)
        return {{QStringLiteral("kind"), QStringLiteral("none")}};
    const double side = size * icon->frameScale();
    QString source;
    if (const std::optional<QString> asset = icon->assetName())
        source = AppImages::iconSource(*asset);
    else if (const std::optional<QString> key = icon->connectedAppKey())
        source = AppImages::connectedAppSource(*key);
    if (!source.isEmpty())
        return {{QStringLiteral("kind"), QStringLiteral("image")},
                {QStringLiteral("source"), source},
                {QStringLiteral("side"), side}};
    if (const std::optional<QString> mark = icon->markName())
        return {{QStringLiteral("kind"), QStringLiteral("mark")},
                {QStringLiteral("mark"), *mark},
                {QStringLiteral("side"), side}};
    return {{QStringLiteral("kind"), QStringLiteral("symbol")}, {QStringLiteral("symbol"), icon->fallbackSymbol()}};
}

} // namespace Tessaline
