#include "Tessaline/Conversation/ResponseLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

constexpr double fallbackHeight = 496;   // 0.62 of an 800-point screen
constexpr double fallbackWideWidth = 921.6;
constexpr double heightCap = 550;
constexpr double lineSpacing = 3;

double heightCapFor(const std::optional<QRectF> &screen)
{
    return screen ? std::min(0.62 * screen->height(), heightCap) : fallbackHeight;
}

} // namespace

ResponseLayout ResponseLayout::plan(const QList<NotchWidget> &widgets, bool hasImage, const QFont &answerFont,
                                    const std::optional<QRectF> &screen)
{
    ResponseLayout layout;
    const qsizetype count = widgets.size();
    layout.widgetSpacing = count >= 2 ? 14 : 18;
    if (count == 1) {
        const NotchWidget &widget = widgets.first();
        const double minimum = widget.hidesSearchInput ? 520 : 560;
        layout.width = std::min(620.0, std::max(widget.preferredWidth.value_or(560), minimum));
        const double desired = std::max(widget.preferredHeight.value_or(0), 360.0);
        layout.height = std::min(heightCapFor(screen), desired);
    } else if (count >= 2) {
        const double widened = screen ? std::min(0.72 * screen->width(), 1100.0) : fallbackWideWidth;
        layout.width = std::min(900.0, widened);
        layout.height = heightCapFor(screen);
    } else if (hasImage) {
        layout.width = 560;
        layout.height = 360;
    } else {
        const QFontMetricsF metrics(answerFont);
        // Qt's descent is positive: the line is ascent, descent and leading.
        const double lineHeight = metrics.ascent() + metrics.descent() + metrics.leading();
        layout.width = 520;
        layout.height = std::ceil(10 * (lineHeight + lineSpacing)) + 14;
    }
    return layout;
}

ResponseLayout ResponseLayout::plan(const QList<NotchWidget> &widgets, bool hasImage, const QFont &answerFont)
{
    std::optional<QRectF> screen;
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        screen = QRectF(primary->availableGeometry());
    return plan(widgets, hasImage, answerFont, screen);
}

} // namespace Tessaline
