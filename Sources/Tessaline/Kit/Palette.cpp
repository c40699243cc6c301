#include "Tessaline/Kit/Palette.h"

#include <QVariantMap>

namespace Tessaline {

namespace {

QColor rgb(float red, float green, float blue, float alpha = 1)
{
    return QColor::fromRgbF(red, green, blue, alpha);
}

QVariantList toList(const QGradientStops &stops)
{
    QVariantList list;
    for (const QGradientStop &stop : stops)
        list << QVariantMap{{QStringLiteral("position"), stop.first}, {QStringLiteral("color"), stop.second}};
    return list;
}

} // namespace

Palette::Palette(QObject *parent) : QObject(parent) {}

QColor Palette::amber()
{
    static const QColor color = rgb(0.94f, 0.635f, 0.235f);
    return color;
}

QColor Palette::alert()
{
    static const QColor color = rgb(1, 0.361f, 0.361f);
    return color;
}

QColor Palette::ocean()
{
    static const QColor color = rgb(0, 0.525f, 1);
    return color;
}

QColor Palette::azure()
{
    static const QColor color = rgb(0, 0.682f, 1);
    return color;
}

QColor Palette::cyan()
{
    static const QColor color = rgb(0, 1, 1);
    return color;
}

QColor Palette::spring()
{
    static const QColor color = rgb(0, 0.871f, 0.58f);
    return color;
}

QColor Palette::orange()
{
    static const QColor color = rgb(1, 0.624f, 0.039f);
    return color;
}

QColor Palette::systemBlue()
{
    static const QColor color = rgb(0.04f, 0.52f, 1);
    return color;
}

const QGradientStops &Palette::stops()
{
    static const QGradientStops stops{{0, ocean()}, {0.38, azure()}, {0.72, cyan()}, {1, spring()}};
    return stops;
}

QVariantList Palette::stopList()
{
    return toList(stops());
}

QColor Palette::withOpacity(const QColor &color, double opacity)
{
    QColor result = color;
    result.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return result;
}

NotchGlowPalette::NotchGlowPalette(QObject *parent) : QObject(parent) {}

QColor NotchGlowPalette::blue()
{
    static const QColor color = Palette::ocean();
    return color;
}

QColor NotchGlowPalette::sky()
{
    static const QColor color = Palette::azure();
    return color;
}

QColor NotchGlowPalette::cyan()
{
    static const QColor color = rgb(0, 0.82f, 1);
    return color;
}

QColor NotchGlowPalette::aqua()
{
    static const QColor color = rgb(0, 0.94f, 0.94f);
    return color;
}

QColor NotchGlowPalette::teal()
{
    static const QColor color = rgb(0, 0.69f, 0.64f);
    return color;
}

const QList<QColor> &NotchGlowPalette::plumes()
{
    static const QList<QColor> colors{blue(), sky(), cyan(), aqua(), sky(), teal()};
    return colors;
}

const QGradientStops &NotchGlowPalette::ribbon()
{
    static const QGradientStops stops{{0, blue()},  {0.28, sky()},
                                      {0.56, cyan()}, {0.78, aqua()},
                                      {0.92, Palette::withOpacity(teal(), 0.55)}, {1, sky()}};
    return stops;
}

QVariantList NotchGlowPalette::ribbonList()
{
    return toList(ribbon());
}

WaveStyle::WaveStyle(QObject *parent) : QObject(parent) {}

const QGradientStops &WaveStyle::gradient()
{
    static const QGradientStops stops = Palette::stops();
    return stops;
}

QVariantList WaveStyle::gradientList()
{
    return toList(gradient());
}

QLinearGradient WaveStyle::linear(const QRectF &bounds)
{
    QLinearGradient linear(QPointF(bounds.left(), bounds.center().y()), QPointF(bounds.right(), bounds.center().y()));
    linear.setStops(gradient());
    return linear;
}

} // namespace Tessaline
