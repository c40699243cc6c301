#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QRectF>

namespace Tessaline {

// The marks of the Google services, drawn from shapes where a service image
// is not shipped: the G, Gmail, Calendar, Drive, Docs and Sheets. Each fills
// the rectangle it is given and scales every length with it (except the
// Drive seams and the thinnest document lines). The geometry is a pure
// function of the rectangle, in its coordinates (top left origin, y down).
namespace GoogleMarkGeometry {

namespace Colour {
[[nodiscard]] QColor markBlue();     // 0.26, 0.52, 0.96
[[nodiscard]] QColor markGreen();    // 0.20, 0.66, 0.33
[[nodiscard]] QColor markYellow();   // 0.99, 0.74, 0.02
[[nodiscard]] QColor markRed();      // 0.92, 0.26, 0.21
[[nodiscard]] QColor outlineBlue();  // 0.20, 0.51, 0.93
[[nodiscard]] QColor digitGrey();    // 0.25, 0.29, 0.34
[[nodiscard]] QColor driveBlue();    // 0.02, 0.46, 0.91
[[nodiscard]] QColor driveGreen();   // 0.02, 0.66, 0.33
[[nodiscard]] QColor driveYellow();  // 1.00, 0.73, 0.02
} // namespace Colour

// The G: a ring of four arcs on the circle inscribed in `square`, stroked
// `lineWidth` wide about that circle (so it reaches 0.11 of the side beyond
// the square), and the bar over it.
struct G
{
    QRectF square;
    double lineWidth = 0;
    QRectF bar;
    // Where each arc ends, in fractions of the turn from twelve o'clock,
    // clockwise; they start where the previous one ends (the first at 0).
    static constexpr double arcEnds[4] = {0.28, 0.44, 0.72, 1.0};
};
[[nodiscard]] G g(const QRectF &rect);

// The envelope: the outline's rectangle (its border stroked inside it),
// corner radius and line width; the fold line; the bar.
struct Gmail
{
    double lineWidth = 0;
    QRectF outline;
    double cornerRadius = 0;
    QPolygonF fold;
    double foldWidth = 0;
    QRectF bar;
};
[[nodiscard]] Gmail gmail(const QRectF &rect);

// The calendar page: the red band, the day number's line box (its top at
// 0.38 of the height) and size in pixels, and the two binder dots.
struct Calendar
{
    QRectF band;
    QRectF digits;
    double digitPixels = 0;
    QRectF leftDot;
    QRectF rightDot;
};
[[nodiscard]] Calendar calendar(const QRectF &rect);

// The three triangles of Drive (top, lower left, lower right), with white
// seams of a fixed width.
struct Drive
{
    QPolygonF top;
    QPolygonF left;
    QPolygonF right;
    static constexpr double seamWidth = 1.2;
};
[[nodiscard]] Drive drive(const QRectF &rect);

// The page of Docs and Sheets: the page's frame, the sheet with its top
// right corner cut off, and the folded corner.
struct Page
{
    QRectF frame;
    QPolygonF sheet;
    QPolygonF corner;
};
[[nodiscard]] Page page(const QRectF &rect);
// The three text lines of Docs, on the page frame.
[[nodiscard]] QList<QRectF> docsLines(const QRectF &pageFrame);
// The two horizontal then the two vertical grid lines of Sheets.
[[nodiscard]] QList<QRectF> sheetsGrid(const QRectF &pageFrame);

} // namespace GoogleMarkGeometry

class GoogleGMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleGMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
    // The ring reaches beyond the square it is centred in.
    [[nodiscard]] double bleed() const override;
};

class GmailMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GmailMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
};

class GoogleCalendarMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleCalendarMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
};

class GoogleDriveMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleDriveMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return 1; }
};

class GoogleDocsMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleDocsMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
};

class GoogleSheetsMark : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit GoogleSheetsMark(QQuickItem *parent = nullptr) : RasterItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
};

} // namespace Tessaline
