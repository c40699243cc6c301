#include "Tessaline/Conversation/Widgets/PieWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

namespace {

enum RowRole { labelRole, valueRole, percentRole, colorRole, revealRole };

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

QString trimmedOfBlanks(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

struct Row
{
    QString label;
    double value;
    // The value over the largest kept amount: its share stays exact when
    // the amounts' sum overflows.
    double scaled;
};

} // namespace

bool PiePayload::isPercent() const
{
    return trimmedOfBlanks(unit) == QLatin1String("%");
}

QQuickItem *PiePayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<PieModel>(parent, QStringLiteral("PieWidget"), *this);
}

const QList<QColor> &PieLayout::palette()
{
    static const QList<QColor> colours{
        QColor::fromRgbF(0.42f, 0.28f, 0.92f), QColor::fromRgbF(0.06f, 0.53f, 0.96f),
        QColor::fromRgbF(0.06f, 0.75f, 0.53f), QColor::fromRgbF(0.96f, 0.62f, 0.09f),
        QColor::fromRgbF(0.90f, 0.24f, 0.20f), QColor::fromRgbF(0.85f, 0.34f, 0.72f),
        QColor::fromRgbF(0.20f, 0.72f, 0.80f),
    };
    return colours;
}

QColor PieLayout::otherColor()
{
    static const QColor grey = QColor::fromRgbF(0.42f, 0.42f, 0.42f);
    return grey;
}

QList<PieSegment> PieLayout::segments(const QList<PiePayload::Slice> &slices, bool isPercent)
{
    QList<PiePayload::Slice> kept;
    for (const PiePayload::Slice &slice : slices)
        if (WidgetNumber::countedAmount(slice.value) > 0)
            kept << PiePayload::Slice{slice.id, slice.label, WidgetNumber::countedAmount(slice.value)};
    if (kept.isEmpty())
        return {};
    std::ranges::stable_sort(kept, std::ranges::greater{}, &PiePayload::Slice::value);
    const double largest = kept.first().value;

    QList<Row> rows;
    for (qsizetype i = 0; i < std::min<qsizetype>(kept.size(), 7); ++i)
        rows << Row{kept[i].label, kept[i].value, kept[i].value / largest};
    bool hasOther = false;
    if (kept.size() > 7) {
        Row other{QStringLiteral("Other"), 0, 0};
        for (qsizetype i = 7; i < kept.size(); ++i) {
            other.value += kept[i].value;
            other.scaled += kept[i].value / largest;
        }
        rows << other;
        hasOther = true;
    }
    if (isPercent) {
        double sum = 0;
        for (const Row &row : std::as_const(rows))
            sum += row.value;
        if (sum < 99.5) {
            if (!hasOther) {
                rows << Row{QStringLiteral("Other"), 0, 0};
                hasOther = true;
            }
            rows.last().value += 100 - sum;
            rows.last().scaled += (100 - sum) / largest;
        }
    }

    double total = 0;
    double scaledTotal = 0;
    for (const Row &row : std::as_const(rows)) {
        total += row.value;
        scaledTotal += row.scaled;
    }
    QList<PieSegment> segments;
    double start = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const bool isOther = hasOther && i == rows.size() - 1;
        const double share = std::isfinite(total) && total > 0 ? rows[i].value / total : rows[i].scaled / scaledTotal;
        segments << PieSegment{QUuid::createUuid(), rows[i].label, rows[i].value, share,
                               isOther ? otherColor() : palette()[i % 7], start};
        start += share;
    }
    return segments;
}

double PieFill::progress() const
{
    if (!std::isfinite(elapsed))
        return 1;
    const double x = (elapsed - 0.28) / 2.2;
    if (x <= 0)
        return 0;
    return 1 - std::pow(1 - std::min(x, 1.0), 2.2);
}

double PieFill::sweep(const PieSegment &segment) const
{
    return std::min(segment.start + segment.share, std::max(segment.start, progress()));
}

double PieFill::labelOpacity(const PieSegment &segment) const
{
    if (!std::isfinite(elapsed))
        return 1;
    // The running start of the last segment plus its share can come out a
    // few units in the last place above 1: the last label still shows on a
    // full ring.
    return segment.start + segment.share <= progress() + labelTolerance ? 1 : 0;
}

double PieFill::centreOpacity() const
{
    return std::isfinite(elapsed) ? clamp01((elapsed - 0.28) * 2) : 1;
}

double PieFill::rowReveal(qint64 index) const
{
    if (!std::isfinite(elapsed) || count < 1)
        return 1;
    return clamp01((elapsed - (0.28 + 2.2 * double(index) / double(count))) / 0.45);
}

QPainterPath DonutSlice::path(const QRectF &rect, double start, double end, double thickness)
{
    const QPointF centre = rect.center();
    const double outer = std::min(rect.width(), rect.height()) / 2;
    const double inner = (1 - thickness) * outer;
    const QRectF outerRect(centre.x() - outer, centre.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerRect(centre.x() - inner, centre.y() - inner, 2 * inner, 2 * inner);
    // Screen angles grow clockwise from twelve o'clock; Qt's grow
    // counter-clockwise from three o'clock.
    const double a0 = start * 360 - 90;
    const double a1 = end * 360 - 90;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.arcMoveTo(outerRect, -a0);
    path.arcTo(outerRect, -a0, -(a1 - a0));
    path.arcTo(innerRect, -a1, a1 - a0);
    path.closeSubpath();
    return path;
}

QPointF DonutSlice::labelCentre(const PieSegment &segment)
{
    const double theta = (segment.start + segment.share * 0.5) * 2 * std::numbers::pi - std::numbers::pi / 2;
    return QPointF(88 + 63.36 * std::cos(theta), 88 + 63.36 * std::sin(theta));
}

PieModel::PieModel(PiePayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, PieFill::endTime, parent), m_payload(std::move(payload)),
      m_segments(PieLayout::segments(m_payload.slices, m_payload.isPercent())),
      m_rows(new WidgetRows({"label", "value", "percent", "color", "reveal"}, this))
{
    QList<QVariantList> rows;
    for (const PieSegment &segment : std::as_const(m_segments))
        rows << QVariantList{segment.label, WidgetNumber::format(segment.value, m_payload.unit, false),
                             WidgetNumber::percent(segment.share), segment.color, 0.0};
    m_rows->reset(std::move(rows));
    frameAdvanced();
}

void PieModel::start()
{
    if (hasSegments())
        WidgetEntryModel::start();
}

double PieModel::total() const
{
    double sum = 0;
    for (const PieSegment &segment : m_segments)
        sum += segment.value;
    return sum;
}

QString PieModel::totalText() const
{
    return WidgetNumber::format(total(), m_payload.unit, true);
}

double PieModel::legendWidth(double available)
{
    return std::min(std::max(available - 192, 200.0), 420.0);
}

void PieModel::frameAdvanced()
{
    const PieFill f = fill();
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        m_rows->set(int(i), revealRole, f.rowReveal(i));
}

DonutRing::DonutRing(QQuickItem *parent) : WidgetPlotItem(parent)
{
    setImplicitSize(PieModel::ringSize, PieModel::ringSize);
}

void DonutRing::paint(QPainter &painter) const
{
    const auto *pie = qobject_cast<const PieModel *>(model());
    if (!pie || !pie->hasSegments())
        return;
    const QRectF square(0, 0, PieModel::ringSize, PieModel::ringSize);
    const PieFill fill = pie->fill();
    QPen seam(QColor::fromRgbF(0, 0, 0, 0.55f), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    seam.setMiterLimit(10);
    const QFont labelFont = TextMeasurer::font(12, QFont::DemiBold);
    for (const PieSegment &segment : pie->segments()) {
        const double sweep = fill.sweep(segment);
        if (sweep > segment.start) {
            const QPainterPath slice = DonutSlice::path(square, segment.start, sweep, PieModel::thickness);
            painter.fillPath(slice, segment.color);
            painter.strokePath(slice, seam);
        }
    }
    for (const PieSegment &segment : pie->segments()) {
        if (segment.share < PieModel::labelledShare || fill.labelOpacity(segment) <= 0)
            continue;
        const QPointF centre = DonutSlice::labelCentre(segment);
        drawLine(painter, QRectF(centre.x() - 30, centre.y() - 10, 60, 20), WidgetNumber::percent(segment.share),
                 labelFont, Palette::withOpacity(Qt::white, 0.95), Qt::AlignCenter, false);
    }
    if (!pie->isPercent()) {
        const double opacity = fill.centreOpacity();
        const QFont totalFont = TextMeasurer::font(17, QFont::DemiBold);
        const QFont captionFont = TextMeasurer::font(10);
        const double totalLine = TextMeasurer::lineHeight(totalFont);
        const double captionLine = TextMeasurer::lineHeight(captionFont);
        const double top = square.center().y() - (totalLine + 1 + captionLine) / 2;
        drawLine(painter, QRectF(square.center().x() - 50, top, 100, totalLine), pie->totalText(), totalFont,
                 Palette::withOpacity(Qt::white, 0.95 * opacity), Qt::AlignHCenter | Qt::AlignTop, true);
        drawLine(painter, QRectF(square.center().x() - 50, top + totalLine + 1, 100, captionLine), QStringLiteral("total"),
                 captionFont, Palette::withOpacity(Qt::white, 0.42 * opacity), Qt::AlignHCenter | Qt::AlignTop, false);
    }
}

} // namespace Tessaline
