#include "Mistglobe/OrbPainter.h"

#include "Drawing/Rounding.h"

#include <QPainter>
#include <QPalette>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace Mistglobe {

namespace {

// Whether every value is a finite number within a million points of the
// box: what lies beyond that is off any orb, and the rasterizer is never
// handed it.
bool drawable(std::initializer_list<double> values)
{
    constexpr double reach = 1e6;
    return std::all_of(values.begin(), values.end(), [](double v) { return std::abs(v) < reach; });
}

QColor ink(double white, double a, OrbTheme theme, bool darkEnvironment)
{
    const int grey = inkGrey(white, theme, darkEnvironment);
    QColor color(grey, grey, grey);
    color.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return color;
}

} // namespace

std::string_view themeName(OrbTheme theme)
{
    switch (theme) {
    case OrbTheme::dark:
        return "dark";
    case OrbTheme::light:
        return "light";
    case OrbTheme::automatic:
        break;
    }
    return "auto";
}

std::optional<OrbTheme> orbThemeFromName(std::string_view name)
{
    for (OrbTheme theme : {OrbTheme::automatic, OrbTheme::dark, OrbTheme::light})
        if (themeName(theme) == name)
            return theme;
    return std::nullopt;
}

bool paletteIsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

int inkGrey(double white, OrbTheme theme, bool darkEnvironment)
{
    double g = white >= 0 ? std::min(white, 1.0) : 0.0;
    if (theme == OrbTheme::dark || (theme == OrbTheme::automatic && darkEnvironment))
        g = 1 - g;
    return int(Tessaline::roundHalfAway(255 * g));
}

void paintOrbFrame(QPainter &painter, const OrbFrame &frame, OrbTheme theme, bool darkEnvironment)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Line &line : frame.lines) {
        if (!drawable({line.x1, line.y1, line.x2, line.y2, line.w, line.a}) || !(line.a > 0))
            continue;
        painter.setPen(QPen(ink(line.white, line.a, theme, darkEnvironment), std::max(line.w, 0.0), Qt::SolidLine,
                            Qt::FlatCap));
        painter.drawLine(QPointF(line.x1, line.y1), QPointF(line.x2, line.y2));
    }
    painter.setPen(Qt::NoPen);
    for (const Dot &dot : frame.dots) {
        if (!drawable({dot.x, dot.y, dot.r, dot.a}) || !(dot.r > 0) || !(dot.a > 0))
            continue;
        painter.setBrush(ink(dot.white, dot.a, theme, darkEnvironment));
        painter.drawEllipse(QRectF(dot.x - dot.r, dot.y - dot.r, 2 * dot.r, 2 * dot.r));
    }
    painter.restore();
}

} // namespace Mistglobe
