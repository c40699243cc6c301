#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

class QPainter;

namespace Tessaline {

// Symbols drawn in two colours: each is one or two glyphs of the icon font
// laid over each other, the primary layer in the caller's primary colour
// and the secondary one in its secondary colour (the weather symbols: a
// white cloud in front of a yellow sun). The catalogue beside `Symbols`
// for symbols whose parts take different colours.
struct SymbolLayer
{
    // The Material icon name of the glyph.
    QString material;
    bool secondary = false;
    // Of the symbol's size.
    double scale = 1;
    // The glyph's centre from the symbol's centre, in fractions of its size.
    QPointF offset;
};

namespace SymbolLayers {

// The layers of a symbol name, back to front; none for a name the
// catalogue does not hold.
[[nodiscard]] QList<SymbolLayer> layers(const QString &symbolName);
// Every symbol name of the catalogue.
[[nodiscard]] QStringList symbolNames();
// Draws `symbolName` `pixels` high, each glyph's ink centred on its place
// around `centre`. Safe on any thread.
void draw(QPainter &painter, const QString &symbolName, const QPointF &centre, double pixels,
          const QColor &primary, const QColor &secondary);

} // namespace SymbolLayers

} // namespace Tessaline
