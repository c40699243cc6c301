#include "Tessaline/Conversation/Widgets/BarWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}


} // namespace

BarsPayload::Summary BarsPayload::summaryFromWord(const std::optional<QString> &word)
{
    if (!word)
        return Summary::average;
    const QString lower = word->toLower();
    if (lower == QLatin1String("total") || lower == QLatin1String("sum"))
        return Summary::total;
    if (lower == QLatin1String("latest") || lower == QLatin1String("last"))
        return Summary::latest;
    if (lower == QLatin1String("none") || lower.isEmpty())
        return Summary::none;
    return Summary::average;
}

std::optional<BarsPayload::Summary> BarsPayload::summaryFromRawValue(const QString &raw)
{
    for (Summary summary : {Summary::average, Summary::total, Summary::latest, Summary::none})
        if (rawValue(summary) == raw)
            return summary;
    return std::nullopt;
}

QString BarsPayload::rawValue(Summary summary)
{
    switch (summary) {
    case Summary::average: return QStringLiteral("average");
    case Summary::total: return QStringLiteral("total");
    case Summary::latest: return QStringLiteral("latest");
    case Summary::none: return QStringLiteral("none");
    }
    return {};
}

QString BarsPayload::caption(Summary summary)
{
    switch (summary) {
    case Summary::average: return QStringLiteral("Average");
    case Summary::total: return QStringLiteral("Total");
    case Summary::latest: return QStringLiteral("Latest");
    case Summary::none: return {};
    }
    return {};
}

QQuickItem *BarsPayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<BarsModel>(parent, QStringLiteral("BarsWidget"), *this);
}

BarScale::Scale BarScale::scale(double low, double high)
{
    low = WidgetNumber::plottedAmount(low);
    high = WidgetNumber::plottedAmount(high);
    const double hi = high > 0 ? high * 1.06 : 0;
    const double lo = low < 0 ? low * 1.06 : 0;
    const double span = hi - lo;
    if (!(span > 0))
        return {{1, 0}, 0, 1};
    const double e0 = std::floor(std::log10(span)) - 1;
    QList<double> steps;
    for (int k = 0; k < 4; ++k) {
        const double power = std::pow(10.0, e0 + k);
        for (double mantissa : {1.0, 2.0, 2.5, 5.0})
            steps << mantissa * power;
    }
    std::sort(steps.begin(), steps.end());
    for (double step : std::as_const(steps)) {
        if (!(step > 0) || !std::isfinite(step))
            continue;
        const double top = std::ceil(hi / step);
        const double bottom = std::floor(lo / step);
        const double intervals = top - bottom;
        // Checked before it becomes a count: a step too small for the span
        // gives an enormous (or infinite) number of intervals.
        if (!std::isfinite(intervals) || intervals < 3 || intervals > 7)
            continue;
        Scale result;
        result.upper = step * top;
        result.lower = step * bottom;
        for (int i = 0, n = int(intervals); i <= n; ++i)
            result.ticks << result.upper - i * step;
        return result;
    }
    Scale result;
    result.upper = hi;
    result.lower = lo;
    for (int i = 0; i <= 4; ++i)
        result.ticks << hi - span * i / 4;
    return result;
}

double BarFill::stagger() const
{
    return std::clamp(2.6 / double(std::max<qint64>(count, 1)), 0.04, 0.16);
}

double BarFill::grown(qint64 index) const
{
    if (!std::isfinite(elapsed))
        return 1;
    const double start = 0.3 + double(index) * stagger();
    const double p = clamp01((elapsed - start) / 0.5);
    return 1 - std::pow(1 - p, 3);
}

double BarFill::headlineOpacity() const
{
    return std::isfinite(elapsed) ? clamp01(elapsed / 0.4) : 1;
}

double BarFill::gridOpacity() const
{
    return std::isfinite(elapsed) ? clamp01((elapsed - 0.1) / 0.35) : 1;
}

double BarFill::itemLabelOpacity(qint64 index) const
{
    return grown(index) > 0.05 ? 1 : 0;
}

double BarFill::valueLabelOpacity(qint64 index) const
{
    return grown(index) >= 0.99 ? 1 : 0;
}

double BarFill::endTime() const
{
    return double(std::max<qint64>(count - 1, 0)) * stagger() + 0.3 + 0.5;
}

BarsModel::BarsModel(BarsPayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, BarFill{payload.bars.size(), 0}.endTime(), parent),
      m_payload(std::move(payload))
{
}

QList<double> BarsModel::values() const
{
    QList<double> list;
    list.reserve(m_payload.bars.size());
    for (const BarsPayload::Bar &bar : m_payload.bars)
        list << WidgetNumber::countedAmount(bar.value);
    return list;
}

BarScale::Scale BarsModel::scale() const
{
    const QList<double> amounts = values();
    if (amounts.isEmpty())
        return BarScale::scale(0, 0);
    const auto [low, high] = std::minmax_element(amounts.cbegin(), amounts.cend());
    return BarScale::scale(*low, *high);
}

std::optional<double> BarsModel::summaryValue() const
{
    const QList<double> amounts = values();
    if (amounts.isEmpty())
        return std::nullopt;
    double sum = 0;
    for (double amount : amounts)
        sum += amount;
    switch (m_payload.summary) {
    case BarsPayload::Summary::average: return sum / double(amounts.size());
    case BarsPayload::Summary::total: return sum;
    case BarsPayload::Summary::latest: return amounts.last();
    case BarsPayload::Summary::none: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<BarChange> BarsModel::change() const
{
    const QList<double> amounts = values();
    if (amounts.size() < 3)
        return std::nullopt;
    double sum = 0;
    for (qsizetype i = 0; i + 1 < amounts.size(); ++i)
        sum += amounts[i];
    const double average = sum / double(amounts.size() - 1);
    if (average == 0)
        return std::nullopt;
    const double pct = (amounts.last() - average) / std::abs(average) * 100;
    if (!std::isfinite(pct) || std::abs(pct) < 0.5)
        return std::nullopt;
    return BarChange{QString::asprintf("%.0f%%", std::abs(pct)), pct > 0};
}

double BarsModel::axisWidth() const
{
    QStringList labels;
    for (double tick : scale().ticks)
        labels << WidgetNumber::axisTick(tick, m_payload.unit);
    return TextMeasurer::widest(labels, TextMeasurer::font(9.5));
}

double BarsModel::barSpacing() const
{
    const qsizetype count = m_payload.bars.size();
    return count < 7 ? 14 : count <= 12 ? 8 : 4;
}

double BarsModel::zeroY(double height) const
{
    const BarScale::Scale s = scale();
    const double span = s.upper - s.lower;
    return span > 0 ? s.upper / span * height : height;
}

BarGeometry BarsModel::bar(qsizetype index, double height) const
{
    const QList<double> amounts = values();
    if (index < 0 || index >= amounts.size())
        return {};
    const double value = WidgetNumber::plottedAmount(amounts[index]);
    const BarScale::Scale s = scale();
    const double span = s.upper - s.lower;
    const double zero = zeroY(height);
    const double grown = fill().grown(index);
    BarGeometry geometry;
    if (value != 0 && grown > 0) {
        const double full = span > 0 ? std::abs(value) / span * height : 0;
        geometry.height = std::max(full * grown, 1.0);
    }
    geometry.top = value > 0 ? zero - geometry.height : zero;
    return geometry;
}

QString BarsModel::summaryText() const
{
    const std::optional<double> value = summaryValue();
    return value ? WidgetNumber::format(*value, m_payload.unit, false) : QString();
}

QString BarsModel::changeText() const
{
    const std::optional<BarChange> c = change();
    return c ? c->text : QString();
}

QString BarsModel::changeSymbol() const
{
    const std::optional<BarChange> c = change();
    return c && c->rising ? QStringLiteral("arrow.up") : QStringLiteral("arrow.down");
}

double BarsModel::contentWidth(double available)
{
    return std::clamp(available, 380.0, 760.0);
}

void BarPlot::updateImplicitSize()
{
    setImplicitHeight(BarsModel::plotHeight + 6 + std::ceil(TextMeasurer::lineHeight(TextMeasurer::font(9.5))));
}

void BarPlot::paint(QPainter &painter) const
{
    const auto *bars = qobject_cast<const BarsModel *>(model());
    if (!bars || !bars->hasBars())
        return;
    const double H = BarsModel::plotHeight;
    const BarsPayload &payload = bars->payload();
    const BarScale::Scale scale = bars->scale();
    const BarFill fill = bars->fill();
    const double axis = bars->axisWidth();
    const double left = axis + 8;
    const double plotWidth = std::max(width() - left, 0.0);
    const qsizetype m = scale.ticks.size();
    const QColor white = Qt::white;

    // The axis: each label centred on its gridline, the first flush with the
    // top, the last flush with the bottom.
    const QFont axisFont = TextMeasurer::font(9.5);
    const double grid = fill.gridOpacity();
    for (qsizetype i = 0; i < m; ++i) {
        const QString label = WidgetNumber::axisTick(scale.ticks[i], payload.unit);
        const double y = m > 1 ? H * double(i) / double(m - 1) : 0;
        const double line = TextMeasurer::lineHeight(axisFont);
        QRectF box(0, y - line / 2, axis, line);
        Qt::Alignment vertical = Qt::AlignVCenter;
        if (i == 0) {
            box.moveTop(0);
            vertical = Qt::AlignTop;
        } else if (i == m - 1) {
            box.moveBottom(H);
            vertical = Qt::AlignBottom;
        }
        drawLine(painter, box, label, axisFont, Palette::withOpacity(white, 0.4 * grid), Qt::AlignRight | vertical,
                 true);
        const double gridY = H * double(i) / double(std::max<qsizetype>(m, 2) - 1);
        painter.fillRect(QRectF(left, gridY, plotWidth, 1), Palette::withOpacity(white, 0.07 * grid));
    }

    const qsizetype n = payload.bars.size();
    const double spacing = bars->barSpacing();
    const double slot = std::max((plotWidth - spacing * double(n - 1)) / double(n), 0.0);
    const QColor accent = bars->accentColor();
    const QFont valueFont = TextMeasurer::font(10, QFont::Medium);
    const QFont labelFont = TextMeasurer::font(9.5);
    const QList<double> amounts = bars->values();
    for (qsizetype i = 0; i < n; ++i) {
        const double slotLeft = left + double(i) * (slot + spacing);
        const BarGeometry geometry = bars->bar(i, H);
        const double value = amounts[i];
        const double barWidth = std::min(BarsModel::maximumBarWidth, slot);
        if (geometry.height > 0) {
            const QRectF rect(slotLeft + (slot - barWidth) / 2, geometry.top, barWidth, geometry.height);
            // The full colour is always at the end away from the zero line.
            QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
            gradient.setColorAt(0, value < 0 ? Palette::withOpacity(accent, 0.55) : accent);
            gradient.setColorAt(1, value < 0 ? accent : Palette::withOpacity(accent, 0.55));
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            const double radius = std::min(5.0, std::min(rect.width(), rect.height()) / 2);
            painter.drawPath(GlassStyle::continuousRoundedRect(rect, radius));
        }
        if (bars->showsValues() && fill.valueLabelOpacity(i) > 0) {
            const double line = TextMeasurer::lineHeight(valueFont);
            const double top = value < 0 ? geometry.top + geometry.height + 3 : geometry.top - 15;
            drawLine(painter, QRectF(slotLeft - spacing / 2, top, slot + spacing, line),
                     WidgetNumber::format(payload.bars[i].value, payload.unit, false), valueFont,
                     Palette::withOpacity(white, 0.85), Qt::AlignHCenter | Qt::AlignTop, true, 0.75);
        }
        if (fill.itemLabelOpacity(i) > 0)
            drawLine(painter, QRectF(slotLeft, H + 6, slot, TextMeasurer::lineHeight(labelFont)), payload.bars[i].label,
                     labelFont, Palette::withOpacity(white, 0.4), Qt::AlignHCenter | Qt::AlignTop, false, 0.8);
    }
}

} // namespace Tessaline
