#pragma once

#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

// One or more series of numbers over a shared row of text labels: a line
// chart with a headline (one series) or a colour key (several), revealed by
// a sweep from left to right. Built on any thread; never changed once made.
struct ChartPayload
{
    struct Point
    {
        QUuid id;
        // The x category.
        QString label;
        double value = 0;
    };
    struct Series
    {
        QUuid id;
        // "Series" in the key when absent.
        std::optional<QString> name;
        ChartAccent accent = ChartAccent::neutral;
        QList<Point> points;
    };

    QString title;
    std::optional<QString> subtitle;
    QString unit;
    QList<Series> series;
    WidgetStamp createdAt;

    [[nodiscard]] static QString kindName() { return QStringLiteral("ChartPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The model behind one line chart, from the record and the entry's time.
class ChartModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool hasPoints READ hasPoints CONSTANT)
    Q_PROPERTY(bool showsHeadline READ showsHeadline CONSTANT)
    Q_PROPERTY(QString headlineLatest READ headlineLatest CONSTANT)
    Q_PROPERTY(QString headlineDelta READ headlineDelta CONSTANT)
    Q_PROPERTY(QColor headlineColor READ headlineColor CONSTANT)
    Q_PROPERTY(bool showsLegend READ showsLegend CONSTANT)
    // name, latest, delta, color.
    Q_PROPERTY(QAbstractListModel *legend READ legend CONSTANT)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY availableChanged)
public:
    static constexpr double chartHeight = 146;
    // The sweep starts 0.35 s after the record was made and lasts 4 s.
    static constexpr double endTime = 0.35 + 4;
    // Point symbols are drawn for series of at most this many points.
    static constexpr qsizetype maximumPointSymbols = 14;

    ChartModel(ChartPayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const ChartPayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }

    // Every value (as counted), series after series.
    [[nodiscard]] QList<double> values() const;
    // The labels of the longest series (the first on a tie).
    [[nodiscard]] QStringList labels() const;
    // The y range: the values' range padded by 15 % (a flat line by
    // |value| × 0.1 + 1), 0 to 1 with no values.
    [[nodiscard]] std::pair<double, double> domain() const;
    // The labels that get an x-axis label at `available` width: about one
    // per 62 points, the first and the last always.
    [[nodiscard]] QStringList xAxisLabels(double available) const;
    [[nodiscard]] QStringList xAxisLabels() const { return xAxisLabels(this->available()); }
    // About four round values inside the domain.
    [[nodiscard]] QList<double> yTicks() const;
    // The last value, formatted; empty for a series without points.
    [[nodiscard]] QString latest(qsizetype series) const;
    // The change from the first to the last point ("+12.3%", "no change").
    [[nodiscard]] std::optional<QString> delta(qsizetype series) const;
    // How much of the plot the sweep has revealed at `elapsed`.
    [[nodiscard]] static double drawnAt(double elapsed);
    [[nodiscard]] double drawn() const { return drawnAt(elapsed()); }
    // The opacity of a y label at `value` and of the x label `label`.
    [[nodiscard]] double yLabelOpacity(double value) const;
    [[nodiscard]] double xLabelOpacity(const QString &label) const;
    [[nodiscard]] bool hasPoints() const;
    [[nodiscard]] bool showsHeadline() const { return hasPoints() && m_payload.series.size() == 1; }
    [[nodiscard]] bool showsLegend() const { return hasPoints() && m_payload.series.size() >= 2; }
    [[nodiscard]] QString headlineLatest() const { return showsHeadline() ? latest(0) : QString(); }
    [[nodiscard]] QString headlineDelta() const;
    [[nodiscard]] QColor headlineColor() const;
    [[nodiscard]] QAbstractListModel *legend() const { return m_legend; }
    // min(max(available, 380), 720).
    [[nodiscard]] static double contentWidth(double available);
    [[nodiscard]] double contentWidth() const { return contentWidth(available()); }

private:
    ChartPayload m_payload;
    WidgetRows *m_legend;
};

// The chart: y labels and gridlines, the areas, lines and points of the
// series, the x labels; the marks masked by the sweep.
class LinePlot : public WidgetPlotItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit LinePlot(QQuickItem *parent = nullptr);

    // The plot area inside an item `size` large, for the model's labels.
    [[nodiscard]] static QRectF plotArea(const ChartModel &chart, const QSizeF &size);
    // Where a point at category `index` of `count` with `value` lies.
    [[nodiscard]] static QPointF position(const ChartModel &chart, const QRectF &plot, qsizetype index,
                                          qsizetype count, double value);

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override { return 4; }
};

} // namespace Tessaline
