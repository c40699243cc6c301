#include "Tessaline/Conversation/Widgets/ChartWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Palette.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessaline {

namespace {

enum LegendRole { nameRole, latestRole, deltaRole, colorRole };

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

QQuickItem *ChartPayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<ChartModel>(parent, QStringLiteral("ChartWidget"), *this);
}

ChartModel::ChartModel(ChartPayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, endTime, parent), m_payload(std::move(payload)),
      m_legend(new WidgetRows({"name", "latest", "delta", "color"}, this))
{
    QList<QVariantList> rows;
    if (showsLegend())
        for (qsizetype i = 0; i < m_payload.series.size(); ++i)
            rows << QVariantList{m_payload.series[i].name.value_or(QStringLiteral("Series")), latest(i),
                                 delta(i).value_or(QString()), ChartAccents::color(m_payload.series[i].accent)};
    m_legend->reset(std::move(rows));
}

QList<double> ChartModel::values() const
{
    QList<double> list;
    for (const ChartPayload::Series &series : m_payload.series)
        for (const ChartPayload::Point &point : series.points)
            list << WidgetNumber::countedAmount(point.value);
    return list;
}

QStringList ChartModel::labels() const
{
    const ChartPayload::Series *longest = nullptr;
    for (const ChartPayload::Series &series : m_payload.series)
        if (!longest || series.points.size() > longest->points.size())
            longest = &series;
    QStringList list;
    if (longest)
        for (const ChartPayload::Point &point : longest->points)
            list << point.label;
    return list;
}

std::pair<double, double> ChartModel::domain() const
{
    QList<double> all = values();
    for (double &value : all)
        value = WidgetNumber::plottedAmount(value);
    if (all.isEmpty())
        return {0, 1};
    const auto [low, high] = std::minmax_element(all.cbegin(), all.cend());
    const double lower = *low;
    const double upper = *high;
    const double padding = upper > lower ? (upper - lower) * 0.15 : std::abs(lower) * 0.1 + 1;
    return {lower - padding, upper + padding};
}

QStringList ChartModel::xAxisLabels(double available) const
{
    const QStringList all = labels();
    const double width = contentWidth(available);
    const qsizetype budget = qsizetype(width / 62);
    if (all.size() <= budget)
        return all;
    const double step = double(all.size() - 1) / double(budget - 1);
    QStringList picked;
    for (qsizetype i = 0; i < budget; ++i) {
        const qsizetype index = std::clamp<qsizetype>(qsizetype(std::round(double(i) * step)), 0, all.size() - 1);
        if (!picked.contains(all[index]))
            picked << all[index];
    }
    return picked;
}

QList<double> ChartModel::yTicks() const
{
    const auto [lower, upper] = domain();
    const double span = upper - lower;
    if (!(span > 0) || !std::isfinite(span))
        return {};
    // The multiples of `step` inside the domain, at most eight.
    const auto ticksOf = [lower, upper](double step) {
        QList<double> ticks;
        const double first = std::ceil(lower / step);
        for (int i = 0; i < 8; ++i) {
            const double value = (first + i) * step;
            if (value > upper)
                break;
            // A tick on zero reads 0, never -0.
            ticks << (value == 0 ? 0.0 : value);
        }
        return ticks;
    };
    // Of the round steps around a quarter of the span, the one whose ticks
    // come closest to four; of two as close, the rounder (1, 2, 5, then
    // 2.5 times a power of ten).
    const double power = std::pow(10.0, std::floor(std::log10(span / 4)));
    QList<double> best;
    qsizetype bestDistance = std::numeric_limits<qsizetype>::max();
    for (double mantissa : {1.0, 2.0, 5.0, 2.5}) {
        for (double scale : {0.1, 1.0, 10.0}) {
            const double step = mantissa * power * scale;
            if (!(step > 0) || !std::isfinite(step))
                continue;
            const QList<double> ticks = ticksOf(step);
            const qsizetype distance = std::abs(ticks.size() - 4);
            if (distance < bestDistance) {
                best = ticks;
                bestDistance = distance;
            }
        }
    }
    return best;
}

QString ChartModel::latest(qsizetype series) const
{
    if (series < 0 || series >= m_payload.series.size() || m_payload.series[series].points.isEmpty())
        return {};
    return WidgetNumber::format(m_payload.series[series].points.last().value, m_payload.unit, false);
}

std::optional<QString> ChartModel::delta(qsizetype series) const
{
    if (series < 0 || series >= m_payload.series.size())
        return std::nullopt;
    const QList<ChartPayload::Point> &points = m_payload.series[series].points;
    if (points.size() < 2)
        return std::nullopt;
    const double first = WidgetNumber::countedAmount(points.first().value);
    const double last = WidgetNumber::countedAmount(points.last().value);
    if (first == 0)
        return std::nullopt;
    const double change = (last - first) / std::abs(first) * 100;
    if (!std::isfinite(change))
        return std::nullopt;
    if (std::abs(change) < 0.05)
        return QStringLiteral("no change");
    return QString::asprintf("%s%.1f%%", change > 0 ? "+" : "", change);
}

double ChartModel::drawnAt(double elapsed)
{
    if (!std::isfinite(elapsed))
        return 1;
    const double p = clamp01((elapsed - 0.35) * 0.25);
    return p < 0.5 ? 2 * p * p : 1 - std::pow(2 - 2 * p, 2) / 2;
}

double ChartModel::yLabelOpacity(double value) const
{
    const auto [lower, upper] = domain();
    const double t = upper - lower > 0 ? (value - lower) / (upper - lower) * 0.7 : 0;
    return clamp01((drawn() - t) / 0.3);
}

double ChartModel::xLabelOpacity(const QString &label) const
{
    const QStringList all = labels();
    const qsizetype index = all.indexOf(label);
    const double e = index < 0 ? 0 : double(index) / double(std::max<qsizetype>(all.size() - 1, 1)) * 0.7;
    return clamp01((drawn() - e) / 0.3);
}

bool ChartModel::hasPoints() const
{
    return std::ranges::any_of(m_payload.series, [](const ChartPayload::Series &s) { return !s.points.isEmpty(); });
}

QString ChartModel::headlineDelta() const
{
    return showsHeadline() ? delta(0).value_or(QString()) : QString();
}

QColor ChartModel::headlineColor() const
{
    return m_payload.series.isEmpty() ? ChartAccents::color(ChartAccent::neutral)
                                      : ChartAccents::color(m_payload.series.first().accent);
}

double ChartModel::contentWidth(double available)
{
    return std::min(std::max(available, 380.0), 720.0);
}

LinePlot::LinePlot(QQuickItem *parent) : WidgetPlotItem(parent)
{
    setImplicitHeight(ChartModel::chartHeight);
}

QRectF LinePlot::plotArea(const ChartModel &chart, const QSizeF &size)
{
    const QFont font = TextMeasurer::font(9.5);
    QStringList labels;
    for (double tick : chart.yTicks())
        labels << WidgetNumber::format(tick, chart.payload().unit, true);
    const double axis = TextMeasurer::widest(labels, font);
    const double line = TextMeasurer::lineHeight(font);
    const double left = axis + 6;
    return QRectF(left, line / 2, std::max(size.width() - left, 0.0), std::max(size.height() - line / 2 - 4 - line, 0.0));
}

QPointF LinePlot::position(const ChartModel &chart, const QRectF &plot, qsizetype index, qsizetype count,
                           double value)
{
    const auto [lower, upper] = chart.domain();
    const double span = upper - lower;
    const double x = plot.left() + (double(index) + 0.5) * plot.width() / double(std::max<qsizetype>(count, 1));
    const double y = plot.bottom() - (span > 0 ? (WidgetNumber::plottedAmount(value) - lower) / span : 0.5) * plot.height();
    return QPointF(x, y);
}

void LinePlot::paint(QPainter &painter) const
{
    const auto *chart = qobject_cast<const ChartModel *>(model());
    if (!chart || !chart->hasPoints())
        return;
    const ChartPayload &payload = chart->payload();
    const QRectF plot = plotArea(*chart, size());
    const QStringList labels = chart->labels();
    const qsizetype count = labels.size();
    const QFont font = TextMeasurer::font(9.5);
    const double line = TextMeasurer::lineHeight(font);
    const QColor white = Qt::white;
    const auto [lower, upper] = chart->domain();

    for (double tick : chart->yTicks()) {
        const double f = chart->yLabelOpacity(tick);
        const double y = position(*chart, plot, 0, 1, tick).y();
        painter.fillRect(QRectF(plot.left(), y - 0.5, plot.width(), 1), Palette::withOpacity(white, 0.07 * f));
        drawLine(painter, QRectF(0, y - line / 2, plot.left() - 6, line), WidgetNumber::format(tick, payload.unit, true),
                 font, Palette::withOpacity(white, 0.4 * f), Qt::AlignRight | Qt::AlignVCenter, true);
    }

    // The marks appear from left to right while the sweep passes them.
    painter.save();
    painter.setClipRect(QRectF(plot.left(), plot.top(), plot.width() * chart->drawn() + 2, plot.height()));
    const bool single = payload.series.size() == 1;
    for (const ChartPayload::Series &series : payload.series) {
        if (series.points.isEmpty())
            continue;
        const QColor accent = ChartAccents::color(series.accent);
        QPolygonF points;
        for (qsizetype j = 0; j < series.points.size(); ++j) {
            const qsizetype category = labels.indexOf(series.points[j].label);
            points << position(*chart, plot, category < 0 ? j : category, count, series.points[j].value);
        }
        if (single) {
            QPainterPath area;
            const double floor = position(*chart, plot, 0, 1, lower).y();
            area.moveTo(points.first().x(), floor);
            for (const QPointF &point : std::as_const(points))
                area.lineTo(point);
            area.lineTo(points.last().x(), floor);
            area.closeSubpath();
            QLinearGradient gradient(0, plot.top(), 0, plot.bottom());
            gradient.setColorAt(0, Palette::withOpacity(accent, 0.28));
            gradient.setColorAt(1, Palette::withOpacity(accent, 0.02));
            painter.fillPath(area, gradient);
        }
        QPen stroke(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(stroke);
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(points);
        if (series.points.size() <= ChartModel::maximumPointSymbols) {
            // A symbol's size is its area in square points.
            const double diameter = 2 * std::sqrt((single ? 28.0 : 22.0) / M_PI);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            for (const QPointF &point : std::as_const(points))
                painter.drawEllipse(point, diameter / 2, diameter / 2);
        }
    }
    painter.restore();

    for (const QString &label : chart->xAxisLabels()) {
        const qsizetype index = labels.indexOf(label);
        const double x = position(*chart, plot, std::max<qsizetype>(index, 0), count, lower).x();
        const double slot = plot.width() / double(std::max<qsizetype>(count, 1));
        drawLine(painter, QRectF(x - std::max(slot, 60.0) / 2, plot.bottom() + 4, std::max(slot, 60.0), line), label, font,
                 Palette::withOpacity(white, 0.4 * chart->xLabelOpacity(label)), Qt::AlignHCenter | Qt::AlignTop,
                 false);
    }
}

} // namespace Tessaline
