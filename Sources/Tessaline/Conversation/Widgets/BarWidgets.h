#pragma once

#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

// A short list of labelled amounts drawn as vertical bars under an answer,
// with a headline of one summary figure and the last bar against the average
// of the earlier ones. Built on any thread; never changed once made.
struct BarsPayload
{
    struct Bar
    {
        QUuid id;
        QString label;
        // May be negative or zero.
        double value = 0;
    };

    // Which figure the headline shows.
    enum class Summary { average, total, latest, none };

    QString title;
    std::optional<QString> subtitle;
    QString unit;
    ChartAccent accent = ChartAccent::neutral;
    Summary summary = Summary::average;
    QList<Bar> bars;
    WidgetStamp createdAt;

    // The summary a tool's word asks for: lower-cased and compared whole,
    // "total"/"sum", "latest"/"last", "none"/"" (no figure); anything else,
    // and no word, is the average.
    [[nodiscard]] static Summary summaryFromWord(const std::optional<QString> &word);
    [[nodiscard]] static std::optional<Summary> summaryFromRawValue(const QString &raw);
    [[nodiscard]] static QString rawValue(Summary summary);
    // "Average", "Total", "Latest"; empty for none.
    [[nodiscard]] static QString caption(Summary summary);

    [[nodiscard]] static QString kindName() { return QStringLiteral("BarsPayload"); }
    // BarsWidget over a BarsModel of this record.
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The value axis of round numbers.
namespace BarScale {

struct Scale
{
    // From the top of the plot to the bottom (descending).
    QList<double> ticks;
    // The values at the bottom and top edges; lower ≤ 0 ≤ upper.
    double lower = 0;
    double upper = 1;
};

// The axis for amounts from `low` to `high`: 6 % headroom on the sides that
// hold amounts, then the first round step (1, 2, 2.5 or 5 × 10^e) that
// gives 3 to 7 intervals; five even ticks when none does; 1 and 0 when
// every amount is 0.
[[nodiscard]] Scale scale(double low, double high);

} // namespace BarScale

// The timing of the bars' growth and the fades, `elapsed` seconds after the
// record was made (infinite: all done).
struct BarFill
{
    qint64 count = 0;
    double elapsed = 0;

    // 2.6 s over the bars, 0.04 to 0.16 s apart.
    [[nodiscard]] double stagger() const;
    // Bar `index` grows for 0.5 s from 0.3 s + index × stagger, easing out.
    [[nodiscard]] double grown(qint64 index) const;
    [[nodiscard]] double headlineOpacity() const;
    // The gridlines and the axis labels.
    [[nodiscard]] double gridOpacity() const;
    // A bar's label shows once it has grown past 0.05, its value once 0.99.
    [[nodiscard]] double itemLabelOpacity(qint64 index) const;
    [[nodiscard]] double valueLabelOpacity(qint64 index) const;
    // When the last bar has grown.
    [[nodiscard]] double endTime() const;
};

// The last bar against the average of the earlier ones ("12%").
struct BarChange
{
    QString text;
    bool rising = false;
};

// Where a bar stands in a plot `plotHeight` high: its upper edge below the
// plot's top, and its height.
struct BarGeometry
{
    double top = 0;
    double height = 0;
};

// The model behind one bar card: every figure, text, opacity and length
// the card draws, from the record and the entry's time.
class BarsModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool hasBars READ hasBars CONSTANT)
    Q_PROPERTY(bool showsHeadline READ showsHeadline CONSTANT)
    Q_PROPERTY(bool hasSummary READ hasSummary CONSTANT)
    Q_PROPERTY(QString summaryText READ summaryText CONSTANT)
    Q_PROPERTY(QString summaryCaption READ summaryCaption CONSTANT)
    Q_PROPERTY(bool hasChange READ hasChange CONSTANT)
    Q_PROPERTY(QString changeText READ changeText CONSTANT)
    Q_PROPERTY(QString changeSymbol READ changeSymbol CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(double headlineOpacity READ headlineOpacity NOTIFY frameChanged)
    Q_PROPERTY(double contentWidth READ contentWidth NOTIFY availableChanged)
public:
    static constexpr double plotHeight = 168;
    static constexpr double maximumBarWidth = 44;

    BarsModel(BarsPayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const BarsPayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    [[nodiscard]] bool hasBars() const { return !m_payload.bars.isEmpty(); }

    // The amounts as counted (countedAmount), in order.
    [[nodiscard]] QList<double> values() const;
    [[nodiscard]] BarScale::Scale scale() const;
    [[nodiscard]] std::optional<double> summaryValue() const;
    [[nodiscard]] std::optional<BarChange> change() const;
    // The widest axis label, whole points.
    [[nodiscard]] double axisWidth() const;
    // 14 points apart below 7 bars, 8 up to 12, 4 from 13.
    [[nodiscard]] double barSpacing() const;
    // Bars write their amounts when there are fewer than 9.
    [[nodiscard]] bool showsValues() const { return m_payload.bars.size() < 9; }
    [[nodiscard]] BarFill fill() const { return {m_payload.bars.size(), elapsed()}; }
    [[nodiscard]] double zeroY(double height) const;
    [[nodiscard]] BarGeometry bar(qsizetype index, double height) const;

    [[nodiscard]] bool showsHeadline() const { return hasBars() && (summaryValue() || change()); }
    [[nodiscard]] bool hasSummary() const { return summaryValue().has_value(); }
    [[nodiscard]] QString summaryText() const;
    [[nodiscard]] QString summaryCaption() const { return BarsPayload::caption(m_payload.summary); }
    [[nodiscard]] bool hasChange() const { return change().has_value(); }
    [[nodiscard]] QString changeText() const;
    [[nodiscard]] QString changeSymbol() const;
    [[nodiscard]] QColor accentColor() const { return ChartAccents::color(m_payload.accent); }
    [[nodiscard]] double headlineOpacity() const { return fill().headlineOpacity(); }
    // The content's largest width: the available width held to 380…760.
    [[nodiscard]] static double contentWidth(double available);
    [[nodiscard]] double contentWidth() const { return contentWidth(available()); }

private:
    BarsPayload m_payload;
};

// The bars' plot: the axis labels, gridlines, bars, their amounts and their
// labels, as the model places them.
class BarPlot : public WidgetPlotItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit BarPlot(QQuickItem *parent = nullptr) : WidgetPlotItem(parent) {}

protected:
    void paint(QPainter &painter) const override;
    void updateImplicitSize() override;
    // Amounts above the highest bar may stand over the plot's top.
    [[nodiscard]] double bleed() const override { return 16; }
};

} // namespace Tessaline
