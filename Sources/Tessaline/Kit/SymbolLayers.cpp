#include "Tessaline/Kit/SymbolLayers.h"

#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Symbols.h"

#include <QHash>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

namespace Tessaline {

namespace {

// Symbol name → its glyphs, back to front. Add a row when a view draws a
// new two-colour symbol; the catalogue test checks that every glyph is one
// the installed font draws.
const QHash<QString, QList<SymbolLayer>> &catalogue()
{
    static const QHash<QString, QList<SymbolLayer>> table{
        {QStringLiteral("sun.max"), {{QStringLiteral("wb_sunny"), false, 1, {}}}},
        {QStringLiteral("moon.stars"),
         {{QStringLiteral("bedtime"), false, 0.86, {-0.06, 0.06}},
          {QStringLiteral("auto_awesome"), true, 0.4, {0.3, -0.3}}}},
        {QStringLiteral("cloud.sun"),
         {{QStringLiteral("wb_sunny"), true, 0.6, {0.2, -0.2}}, {QStringLiteral("cloud"), false, 0.82, {-0.06, 0.12}}}},
        {QStringLiteral("cloud.moon"),
         {{QStringLiteral("bedtime"), true, 0.52, {0.22, -0.22}}, {QStringLiteral("cloud"), false, 0.82, {-0.06, 0.12}}}},
        {QStringLiteral("cloud"), {{QStringLiteral("cloud"), false, 1, {}}}},
        {QStringLiteral("cloud.fog"),
         {{QStringLiteral("cloud"), false, 0.8, {0, -0.12}}, {QStringLiteral("dehaze"), true, 0.56, {0, 0.3}}}},
        {QStringLiteral("bolt"), {{QStringLiteral("bolt"), false, 1, {}}}},
        {QStringLiteral("snowflake"), {{QStringLiteral("ac_unit"), false, 1, {}}}},
    };
    return table;
}

// The outline of a glyph 100 pixels high, its ink centred on the origin.
constexpr double referencePixels = 100;

QPainterPath glyphPath(const QString &material)
{
    static QMutex mutex;
    static QHash<QString, QPainterPath> paths;
    const QMutexLocker lock(&mutex);
    const auto found = paths.constFind(material);
    if (found != paths.cend())
        return *found;
    QPainterPath path;
    if (const std::optional<char32_t> point = Symbols::codePoint(material)) {
        QFont font(Fonts::symbolFamily());
        font.setPixelSize(int(referencePixels));
        const char32_t value = *point;
        path.addText(QPointF(0, 0), font, QString::fromUcs4(&value, 1));
        path.translate(-path.boundingRect().center());
    }
    paths.insert(material, path);
    return path;
}

} // namespace

QList<SymbolLayer> SymbolLayers::layers(const QString &symbolName)
{
    return catalogue().value(symbolName);
}

QStringList SymbolLayers::symbolNames()
{
    QStringList names = catalogue().keys();
    names.sort();
    return names;
}

void SymbolLayers::draw(QPainter &painter, const QString &symbolName, const QPointF &centre, double pixels,
                        const QColor &primary, const QColor &secondary)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (const SymbolLayer &layer : catalogue().value(symbolName)) {
        const double scale = pixels * layer.scale / referencePixels;
        QTransform place;
        place.translate(centre.x() + layer.offset.x() * pixels, centre.y() + layer.offset.y() * pixels);
        place.scale(scale, scale);
        painter.setBrush(layer.secondary ? secondary : primary);
        painter.drawPath(place.map(glyphPath(layer.material)));
    }
    painter.restore();
}

} // namespace Tessaline
