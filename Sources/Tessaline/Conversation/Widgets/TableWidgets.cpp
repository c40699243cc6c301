#include "Tessaline/Conversation/Widgets/TableWidgets.h"

#include "Tessaline/Kit/DigitText.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Tessaline {

namespace {

double sum(const QList<double> &widths)
{
    return std::accumulate(widths.cbegin(), widths.cend(), 0.0);
}

// The widest line, rounded up to a whole point; an empty text is 0.
double measured(const TableMetrics::Measure &measure, const QString &text, TableMetrics::Text kind)
{
    if (text.isEmpty())
        return 0;
    double widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.isEmpty())
            widest = std::max(widest, measure(line, kind));
    return std::isfinite(widest) ? std::ceil(widest) : 0;
}

double tableFrom(double available)
{
    if (std::isnan(available))
        return 380;
    return std::max(available, 380.0);
}

} // namespace

std::optional<double> TablePayload::preferredWidth() const
{
    if (rows.size() < 4)
        return std::nullopt;
    return rows.size() <= 6 ? 620.0 : 900.0;
}

QQuickItem *TablePayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<TableModel>(parent, QStringLiteral("TableWidget"), *this);
}

double TableMetrics::systemMeasure(const QString &text, Text kind)
{
    switch (kind) {
    case Text::header: return TextMeasurer::width(text, TextMeasurer::font(12, QFont::Medium), false);
    case Text::cell: return TextMeasurer::width(text, TextMeasurer::font(12.5, QFont::Medium), false);
    case Text::note: return TextMeasurer::width(text, TextMeasurer::font(11, QFont::Normal), false);
    }
    return 0;
}

double TableMetrics::cellPadding(qint64 columnCount)
{
    return columnCount < 5 ? 11 : 7;
}

QList<double> TableMetrics::columnWidths(const TablePayload &payload, double available, double minWidth,
                                         double maxWidth, const Measure &measure)
{
    const qsizetype n = payload.columns.size();
    if (n == 0)
        return {};
    QList<double> widths;
    widths.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        double w = measured(measure, payload.columns[i], Text::header);
        for (const TablePayload::Row &row : payload.rows) {
            if (i >= row.cells.size())
                continue;
            const TablePayload::Cell &cell = row.cells[i];
            w = std::max(w, measured(measure, cell.text, Text::cell));
            if (cell.note)
                w = std::max(w, measured(measure, *cell.note, Text::note));
        }
        widths << std::min(maxWidth, std::max(minWidth, w));
    }
    const double pad = 2 * cellPadding(n);
    for (double &w : widths)
        w += pad;
    const double total = sum(widths);

    if (available > total) {
        for (double &w : widths)
            w += (available - total) * (w / total);
        return widths;
    }
    const double least = minWidth + pad;
    if (!(least * double(n) <= available))
        return widths;

    QList<bool> pinned(n, false);
    for (;;) {
        double pinnedTotal = 0;
        double flexSum = 0;
        qsizetype flexible = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (pinned[i]) {
                pinnedTotal += widths[i];
            } else {
                flexSum += widths[i];
                ++flexible;
            }
        }
        if (flexible == 0 || !(flexSum > 0))
            break;
        const double scale = (available - pinnedTotal) / flexSum;
        bool pinnedAny = false;
        for (qsizetype i = 0; i < n; ++i) {
            if (!pinned[i] && widths[i] * scale < least) {
                pinned[i] = true;
                widths[i] = least;
                pinnedAny = true;
            }
        }
        if (!pinnedAny) {
            for (qsizetype i = 0; i < n; ++i)
                if (!pinned[i])
                    widths[i] *= scale;
            break;
        }
    }
    return widths;
}

double TableFill::stagger() const
{
    const qint64 total = columns * (rows + 1);
    return std::clamp(3.2 / double(std::max<qint64>(total, 1)), 0.045, 0.13);
}

double TableFill::progress(qint64 row, qint64 column) const
{
    if (!std::isfinite(elapsed))
        return 1;
    const double index = double(row * columns + column);
    const double t = (elapsed - (delay + stagger() * index)) / length;
    if (t <= 0)
        return 0;
    return 1 - std::pow(1 - std::min(t, 1.0), 3);
}

double TableFill::endTime() const
{
    const qint64 total = columns * (rows + 1);
    return stagger() * double(std::max<qint64>(total, 1) - 1) + delay + length;
}

TableModel::TableModel(TablePayload payload, WidgetHost *host, QObject *parent)
    : TableModel(std::move(payload), host, TableMetrics::systemMeasure, parent)
{
}

TableModel::TableModel(TablePayload payload, WidgetHost *host, TableMetrics::Measure measure, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt,
                       TableFill{0, payload.columns.size(), payload.rows.size()}.endTime(), parent),
      m_payload(std::move(payload)), m_measure(std::move(measure)), m_rows(new WidgetRows({"cells"}, this))
{
    QList<QVariantList> rows;
    const qsizetype columnCount = m_payload.columns.size();
    for (const TablePayload::Row &row : std::as_const(m_payload.rows)) {
        QVariantList cells;
        for (qsizetype c = 0; c < columnCount; ++c) {
            const TablePayload::Cell cell = c < row.cells.size() ? row.cells[c] : TablePayload::Cell{};
            cells << QVariantMap{{QStringLiteral("text"), cell.text},
                                 {QStringLiteral("note"), cell.note.value_or(QString())}};
        }
        rows << QVariantList{QVariant(cells)};
    }
    m_rows->reset(std::move(rows));
}

bool TableModel::isEmpty() const
{
    return m_payload.columns.isEmpty() || m_payload.rows.isEmpty();
}

double TableModel::viewportWidth() const
{
    return tableFrom(available());
}

QList<double> TableModel::widths() const
{
    return TableMetrics::columnWidths(m_payload, viewportWidth(), minimumWidth, maximumWidth, m_measure);
}

QVariantList TableModel::widthList() const
{
    QVariantList list;
    for (double w : widths())
        list << w;
    return list;
}

double TableModel::tableWidth() const
{
    return sum(widths());
}

TableFill TableModel::fillAt(double elapsed) const
{
    return {elapsed, m_payload.columns.size(), m_payload.rows.size()};
}

double TableModel::progressAt(double elapsed, int row, int column) const
{
    return fillAt(elapsed).progress(row, column);
}

void TableModel::start()
{
    // An empty table shows its sentence; nothing enters.
    if (!isEmpty())
        WidgetEntryModel::start();
}

} // namespace Tessaline
