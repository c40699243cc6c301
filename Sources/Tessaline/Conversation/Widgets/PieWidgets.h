#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QString>
#include <QUuid>

#include <optional>

class QQuickItem;

namespace Tessaline {

// How one whole splits into named parts: a ring of slices with a legend
// beside it. Built on any thread; never changed once made.
struct PiePayload
{
    struct Slice
    {
        QUuid id;
        QString label;
        double value = 0;
    };

    QString title;
    std::optional<QString> subtitle;
    // "%" (spaces and tabs around it aside) makes the amounts percentages.
    QString unit;
    // In the order given.
    QList<Slice> slices;
    WidgetStamp createdAt;

    [[nodiscard]] bool isPercent() const;

    [[nodiscard]] static QString kindName() { return QStringLiteral("PiePayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// One drawn part of the ring.
struct PieSegment
{
    // New at every computation of the segments.
    QUuid id;
    QString label;
    double value = 0;
    // Of the total, 0 to 1.
    double share = 0;
    QColor color;
    // Where the segment begins, in fractions of the turn.
    double start = 0;
};

namespace PieLayout {

// Seven colours for the segments in order, and the grey of "Other".
[[nodiscard]] const QList<QColor> &palette();
[[nodiscard]] QColor otherColor();
// The positive amounts, largest first (equal ones in the order given), the
// seven largest and "Other" holding the rest; in percent mode the remainder
// to 100 joins "Other" when the rows add up to less than 99.5. Amounts that
// are not finite count as 0 and are dropped; shares stay exact however
// large the amounts.
[[nodiscard]] QList<PieSegment> segments(const QList<PiePayload::Slice> &slices, bool isPercent);

} // namespace PieLayout

// The state of the fill, `elapsed` seconds after the record was made.
struct PieFill
{
    qint64 count = 0;
    double elapsed = 0;

    // The whole entry: 0.28 + 2.2 + 0.45 s.
    static constexpr double endTime = 0.28 + 2.2 + 0.45;
    // A label shows once the sweep has covered its segment, within this.
    static constexpr double labelTolerance = 1e-9;

    // How far round the ring the fill has come, 0 to 1.
    [[nodiscard]] double progress() const;
    [[nodiscard]] double sweep(const PieSegment &segment) const;
    [[nodiscard]] double labelOpacity(const PieSegment &segment) const;
    [[nodiscard]] double centreOpacity() const;
    // The reveal of legend row `index`.
    [[nodiscard]] double rowReveal(qint64 index) const;
};

// The outline of one slice of the ring, from `start` to `end` (fractions of
// the turn from twelve o'clock, clockwise) in `rect`, `thickness` of the
// outer radius wide.
namespace DonutSlice {
[[nodiscard]] QPainterPath path(const QRectF &rect, double start, double end, double thickness);
// Where a segment's label sits in the 176-point square.
[[nodiscard]] QPointF labelCentre(const PieSegment &segment);
} // namespace DonutSlice

// The model behind one donut card, from the record and the entry's time.
class PieModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool hasSegments READ hasSegments CONSTANT)
    Q_PROPERTY(bool isPercent READ isPercent CONSTANT)
    Q_PROPERTY(QString totalText READ totalText CONSTANT)
    // label, value, percent, color, reveal.
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(double legendWidth READ legendWidth NOTIFY availableChanged)
public:
    static constexpr double ringSize = 176;
    static constexpr double thickness = 0.42;
    // Segments of a smaller share carry no label on the ring.
    static constexpr double labelledShare = 0.08;

    PieModel(PiePayload payload, WidgetHost *host, QObject *parent = nullptr);

    [[nodiscard]] const PiePayload &payload() const { return m_payload; }
    [[nodiscard]] const QList<PieSegment> &segments() const { return m_segments; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    [[nodiscard]] bool hasSegments() const { return !m_segments.isEmpty(); }
    [[nodiscard]] bool isPercent() const { return m_payload.isPercent(); }
    [[nodiscard]] double total() const;
    [[nodiscard]] QString totalText() const;
    [[nodiscard]] PieFill fill() const { return {m_segments.size(), elapsed()}; }
    [[nodiscard]] QAbstractListModel *rows() const { return m_rows; }
    // The legend's width: the available width less the ring and the gap,
    // 200 to 420.
    [[nodiscard]] static double legendWidth(double available);
    [[nodiscard]] double legendWidth() const { return legendWidth(available()); }

    // Nothing to break down: no clock runs.
    void start() override;

protected:
    void frameAdvanced() override;

private:
    PiePayload m_payload;
    // Made once; rows are kept by position.
    QList<PieSegment> m_segments;
    WidgetRows *m_rows;
};

// The ring: the slices filled as far as the sweep has come, their labels,
// and the total in the centre.
class DonutRing : public WidgetPlotItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit DonutRing(QQuickItem *parent = nullptr);

protected:
    void paint(QPainter &painter) const override;
};

} // namespace Tessaline
