#include "Tessaline/Icons/GoogleMarks.h"

#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/Glass.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace Geometry = GoogleMarkGeometry;

namespace {

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

QRectF frameOf(const QQuickItem &item)
{
    return QRectF(0, 0, item.width(), item.height());
}

QPen pen(const QColor &color, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen p(color, width, Qt::SolidLine, cap, join);
    p.setMiterLimit(10);
    return p;
}

QPainterPath closed(const QPolygonF &polygon)
{
    QPainterPath path;
    path.addPolygon(polygon);
    path.closeSubpath();
    return path;
}

} // namespace

QColor Geometry::Colour::markBlue() { return rgb(0.26, 0.52, 0.96); }
QColor Geometry::Colour::markGreen() { return rgb(0.20, 0.66, 0.33); }
QColor Geometry::Colour::markYellow() { return rgb(0.99, 0.74, 0.02); }
QColor Geometry::Colour::markRed() { return rgb(0.92, 0.26, 0.21); }
QColor Geometry::Colour::outlineBlue() { return rgb(0.20, 0.51, 0.93); }
QColor Geometry::Colour::digitGrey() { return rgb(0.25, 0.29, 0.34); }
QColor Geometry::Colour::driveBlue() { return rgb(0.02, 0.46, 0.91); }
QColor Geometry::Colour::driveGreen() { return rgb(0.02, 0.66, 0.33); }
QColor Geometry::Colour::driveYellow() { return rgb(1.00, 0.73, 0.02); }

Geometry::G Geometry::g(const QRectF &rect)
{
    const double s = std::min(rect.width(), rect.height());
    G mark;
    mark.square = QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s);
    mark.lineWidth = 0.22 * s;
    const double barWidth = 0.42 * s;
    mark.bar = QRectF(mark.square.left() + 0.79 * s - barWidth / 2, mark.square.top() + 0.5 * s - mark.lineWidth / 2,
                      barWidth, mark.lineWidth);
    return mark;
}

Geometry::Gmail Geometry::gmail(const QRectF &rect)
{
    const double w = rect.width();
    const double h = rect.height();
    Gmail mark;
    mark.lineWidth = 0.09 * w;
    const double t = mark.lineWidth;
    mark.outline = QRectF(rect.left() + t / 2, rect.top() + t / 2, w - t, h - t);
    mark.cornerRadius = 0.14 * w;
    const auto at = [&](double x, double y) { return QPointF(rect.left() + x * w, rect.top() + y * h); };
    mark.fold = QPolygonF({at(0.16, 0.3), at(0.5, 0.62), at(0.84, 0.3)});
    mark.foldWidth = 0.95 * t;
    const double barHeight = 0.7 * t;
    mark.bar = QRectF(rect.left() + w / 4, rect.top() + 0.88 * h - barHeight / 2, w / 2, barHeight);
    return mark;
}

Geometry::Calendar Geometry::calendar(const QRectF &rect)
{
    const double w = rect.width();
    const double h = rect.height();
    Calendar mark;
    mark.band = QRectF(rect.left(), rect.top(), w, 0.24 * h);
    mark.digitPixels = 0.44 * h;
    mark.digits = QRectF(rect.left(), rect.top() + 0.38 * h, w, h - 0.38 * h);
    const double dot = 0.11 * w;
    const double dotTop = rect.top() + 0.16 * h;
    mark.leftDot = QRectF(rect.left() + 0.12 * w, dotTop, dot, dot);
    mark.rightDot = QRectF(rect.right() - 0.12 * w - dot, dotTop, dot, dot);
    return mark;
}

Geometry::Drive Geometry::drive(const QRectF &rect)
{
    const auto at = [&](double x, double y) {
        return QPointF(rect.left() + x * rect.width(), rect.top() + y * rect.height());
    };
    const QPointF a = at(0.5, 0.1), b = at(0.24, 0.54), c = at(0.76, 0.54), d = at(0.06, 0.9), e = at(0.5, 0.9),
                  f = at(0.94, 0.9);
    return Drive{QPolygonF({a, b, c}), QPolygonF({b, d, e}), QPolygonF({c, e, f})};
}

Geometry::Page Geometry::page(const QRectF &rect)
{
    const double pw = 0.78 * rect.width();
    const double ph = 0.92 * rect.height();
    const double x0 = rect.left() + (rect.width() - pw) / 2;
    const double y0 = rect.top() + (rect.height() - ph) / 2;
    const double c = 0.34 * pw;
    Page mark;
    mark.frame = QRectF(x0, y0, pw, ph);
    mark.sheet = QPolygonF({{x0, y0}, {x0 + pw - c, y0}, {x0 + pw, y0 + c}, {x0 + pw, y0 + ph}, {x0, y0 + ph}});
    mark.corner = QPolygonF({{x0 + pw - c, y0}, {x0 + pw, y0 + c}, {x0 + pw - c, y0 + c}});
    return mark;
}

QList<QRectF> Geometry::docsLines(const QRectF &pageFrame)
{
    const double W = pageFrame.width();
    const double H = pageFrame.height();
    const double line = std::max(0.07 * H, 1.0);
    const double gap = 0.1 * H;
    const double stack = 3 * line + 2 * gap;
    const double areaTop = 0.42 * H;
    const double top = pageFrame.top() + areaTop + (H - areaTop - stack) / 2;
    const double left = pageFrame.left() + 0.18 * W;
    return {QRectF(left, top, 0.58 * W, line), QRectF(left, top + line + gap, 0.58 * W, line),
            QRectF(left, top + 2 * (line + gap), 0.36 * W, line)};
}

QList<QRectF> Geometry::sheetsGrid(const QRectF &pageFrame)
{
    const double u = 0.16 * pageFrame.width();
    const double k = std::max(0.05 * pageFrame.height(), 1.0);
    const double x = pageFrame.left() + 0.2 * pageFrame.width();
    const double y = pageFrame.top() + 0.44 * pageFrame.height();
    return {QRectF(x, y, 2.6 * u, k), QRectF(x, y + k + 0.55 * u, 2.6 * u, k), QRectF(x, y, k, 1.7 * u),
            QRectF(x + k + 0.75 * u, y, k, 1.7 * u)};
}

void GoogleGMark::paint(QPainter &painter) const
{
    const Geometry::G mark = Geometry::g(frameOf(*this));
    const QColor colours[4] = {Geometry::Colour::markBlue(), Geometry::Colour::markGreen(),
                               Geometry::Colour::markYellow(), Geometry::Colour::markRed()};
    double from = 0;
    for (int i = 0; i < 4; ++i) {
        const double to = Geometry::G::arcEnds[i];
        painter.setPen(pen(colours[i], mark.lineWidth));
        // Qt counts angles from three o'clock, counter-clockwise, in 1/16 °.
        const int start = qRound((90 - from * 360) * 16);
        const int span = -qRound((to - from) * 360 * 16);
        painter.drawArc(mark.square, start, span);
        from = to;
    }
    painter.fillRect(mark.bar, Geometry::Colour::markBlue());
}

double GoogleGMark::bleed() const
{
    // Whole points, so the picture is not resampled.
    return std::ceil(0.11 * std::min(width(), height())) + 1;
}

void GmailMark::paint(QPainter &painter) const
{
    const Geometry::Gmail mark = Geometry::gmail(frameOf(*this));
    const double t = mark.lineWidth;
    // Stroked inside the outline's rectangle: the pen runs half a line in.
    painter.setPen(pen(Geometry::Colour::outlineBlue(), t));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(GlassStyle::continuousRoundedRect(mark.outline.adjusted(t / 2, t / 2, -t / 2, -t / 2),
                                                       std::max(mark.cornerRadius - t / 2, 0.0)));
    painter.setPen(pen(Geometry::Colour::markRed(), mark.foldWidth, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(mark.fold);
    painter.fillRect(mark.bar, Geometry::Colour::markYellow());
}

void GoogleCalendarMark::paint(QPainter &painter) const
{
    const Geometry::Calendar mark = Geometry::calendar(frameOf(*this));
    painter.fillRect(mark.band, Geometry::Colour::markRed());
    const QFont font = TextMeasurer::forDevice(Fonts::font(Fonts::roundedFamily(), mark.digitPixels, QFont::Bold),
                                               painter.device());
    painter.setFont(font);
    painter.setPen(Geometry::Colour::digitGrey());
    painter.drawText(mark.digits, Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("31"));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Geometry::Colour::outlineBlue());
    painter.drawEllipse(mark.leftDot);
    painter.setBrush(Geometry::Colour::markGreen());
    painter.drawEllipse(mark.rightDot);
}

void GoogleDriveMark::paint(QPainter &painter) const
{
    const Geometry::Drive mark = Geometry::drive(frameOf(*this));
    const QPolygonF triangles[3] = {mark.top, mark.left, mark.right};
    const QColor colours[3] = {Geometry::Colour::driveBlue(), Geometry::Colour::driveGreen(),
                               Geometry::Colour::driveYellow()};
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        painter.setBrush(colours[i]);
        painter.drawPath(closed(triangles[i]));
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(Qt::white, Geometry::Drive::seamWidth));
    for (const QPolygonF &triangle : triangles)
        painter.drawPath(closed(triangle));
}

namespace {

void paintPage(QPainter &painter, const Geometry::Page &page, const QColor &tint)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(closed(page.sheet));
    painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.22f));
    painter.drawPath(closed(page.corner));
}

} // namespace

void GoogleDocsMark::paint(QPainter &painter) const
{
    const Geometry::Page page = Geometry::page(frameOf(*this));
    paintPage(painter, page, Geometry::Colour::markBlue());
    painter.setBrush(Qt::white);
    for (const QRectF &line : Geometry::docsLines(page.frame))
        painter.drawPath(GlassStyle::capsule(line));
}

void GoogleSheetsMark::paint(QPainter &painter) const
{
    const Geometry::Page page = Geometry::page(frameOf(*this));
    paintPage(painter, page, Geometry::Colour::markGreen());
    for (const QRectF &line : Geometry::sheetsGrid(page.frame))
        painter.fillRect(line, Qt::white);
}

} // namespace Tessaline
