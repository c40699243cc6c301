#pragma once

#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetPlotItem.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QQuickItem>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace Tessaline {

// One calendar month as a grid of day cells, some marked (shaded by their
// value when the values differ) with short notes as chips under the grid.
// Built on any thread; never changed once made.
struct CalendarGridPayload
{
    struct Day
    {
        QUuid id;
        // Of the month, from 1.
        qint64 day = 0;
        // 1 when the producer has none.
        double value = 1;
        std::optional<QString> label;
    };

    QString title;
    // The month's name shows when absent.
    std::optional<QString> subtitle;
    qint64 year = 0;
    qint64 month = 0;
    ChartAccent accent = ChartAccent::neutral;
    // In any order.
    QList<Day> days;
    std::optional<QString> legend;
    WidgetStamp createdAt;

    // The height the widget asks for: rows × 38 + 104, 26 more for a key
    // (a legend, or a value other than 1), 34 per row of chips; nothing for
    // a month that does not exist. In the user's calendar.
    [[nodiscard]] std::optional<double> preferredResultHeight() const;
    [[nodiscard]] std::optional<double> preferredHeight() const { return preferredResultHeight(); }

    [[nodiscard]] static QString kindName() { return QStringLiteral("CalendarGridPayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

// The shape of one month in a calendar.
struct MonthLayout
{
    qint64 year = 0;
    qint64 month = 0;
    qint64 dayCount = 0;
    // Empty cells before day 1 in the first row, 0 to 6.
    qint64 leadingBlanks = 0;
    // Very short standalone weekday names from the first weekday on.
    QStringList weekdaySymbols;
    // Today's day when today lies in this month.
    std::optional<qint64> today;
    // "LLLL yyyy" of the month's first day ("March 2026").
    QString name;

    [[nodiscard]] qint64 rows() const { return (leadingBlanks + dayCount + 6) / 7; }

    // The month in the calendar of `locale` (ICU's, with its first weekday)
    // and `timeZone`; nothing for a month outside 1…12, a year below 1, or a
    // year the calendar cannot hold. `now` decides `today` (none when
    // invalid).
    [[nodiscard]] static std::optional<MonthLayout> make(qint64 year, qint64 month, const QLocale &locale,
                                                         const QTimeZone &timeZone, const QDateTime &now);
};

// The entry's timing: the weekday header fades in, the cells unfold in
// reading order, the key and the chips fade in once the last cell starts.
struct CalendarFill
{
    double elapsed = 0;
    // leadingBlanks + dayCount; 0 for a month that does not exist.
    qint64 cellCount = 0;

    // 1.6 s over the cells, 0.012 to 0.05 s apart.
    [[nodiscard]] double stagger() const;
    // Slot `index`'s entry progress, 0 to 1.
    [[nodiscard]] double arrived(qint64 index) const;
    [[nodiscard]] double keyOpacity() const;
    [[nodiscard]] double headerOpacity() const;
    [[nodiscard]] double endTime() const;
};

// The model behind one month grid card, from the record, the user's
// calendar, the current date and the entry's time.
class CalendarGridModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool hasMonth READ hasMonth CONSTANT)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)
    Q_PROPERTY(bool showsKey READ showsKey CONSTANT)
    Q_PROPERTY(QString legendText READ legendText CONSTANT)
    Q_PROPERTY(bool isGraded READ isGraded CONSTANT)
    // day, label.
    Q_PROPERTY(QAbstractListModel *chips READ chips CONSTANT)
    Q_PROPERTY(double keyOpacity READ keyOpacity NOTIFY frameChanged)
public:
    static constexpr double cellSize = 34;
    static constexpr double cellSpacing = 4;
    static constexpr qsizetype maximumChips = 8;

    // The calendar of the user's locale and the system's zone; today from
    // the host's clock.
    CalendarGridModel(CalendarGridPayload payload, WidgetHost *host, QObject *parent = nullptr);
    CalendarGridModel(CalendarGridPayload payload, WidgetHost *host, const QLocale &locale,
                      const QTimeZone &timeZone, const QDateTime &now, QObject *parent = nullptr);

    [[nodiscard]] const CalendarGridPayload &payload() const { return m_payload; }
    [[nodiscard]] const std::optional<MonthLayout> &layout() const { return m_layout; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] bool hasMonth() const { return m_layout.has_value(); }
    // The marked days of the month by day; a later record of a day wins.
    [[nodiscard]] QMap<qint64, CalendarGridPayload::Day> marks() const;
    // The marked days with a note, by day.
    [[nodiscard]] QList<CalendarGridPayload::Day> notedDays() const;
    [[nodiscard]] bool isGraded() const;
    // 0 unmarked, 1 ungraded, else 0.35 (lowest) to 1 (highest).
    [[nodiscard]] double intensity(const std::optional<CalendarGridPayload::Day> &day) const;
    [[nodiscard]] CalendarFill fill() const;
    [[nodiscard]] double keyOpacity() const { return fill().keyOpacity(); }
    [[nodiscard]] bool showsKey() const { return m_payload.legend.has_value() || isGraded(); }
    [[nodiscard]] QString legendText() const { return m_payload.legend.value_or(QString()); }
    [[nodiscard]] QColor accentColor() const { return ChartAccents::color(m_payload.accent); }
    [[nodiscard]] QAbstractListModel *chips() const { return m_chips; }

private:
    CalendarGridPayload m_payload;
    std::optional<MonthLayout> m_layout;
    QMap<qint64, CalendarGridPayload::Day> m_marks;
    WidgetRows *m_chips;
};

// The month's weekday header and day cells, as the model shades them.
class MonthGrid : public WidgetPlotItem
{
    Q_OBJECT
    QML_ELEMENT
public:
    explicit MonthGrid(QQuickItem *parent = nullptr) : WidgetPlotItem(parent) {}

    // The cell of grid slot `index` within the item.
    [[nodiscard]] static QRectF cellRect(qint64 index);
    [[nodiscard]] static double headerHeight();

protected:
    void paint(QPainter &painter) const override;
    void updateImplicitSize() override;
};

// A layout that wraps its items into left-aligned rows, each item centred
// vertically in its row: the note chips.
class ChipRare : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY spacingChanged)
public:
    struct Row
    {
        QList<qsizetype> indices;
        double width = 0;
        double height = 0;
    };

    explicit ChipRare(QQuickItem *parent = nullptr);

    // The rows items of `sizes` (at their ideal sizes) form in `width`: a
    // row takes an item while it still fits, an item wider than the width
    // sits alone.
    [[nodiscard]] static QList<Row> arrange(const QList<QSizeF> &sizes, double width, double spacing);
    // The size the items take for a proposed width (none: one row).
    [[nodiscard]] static QSizeF sizeThatFits(const QList<QSizeF> &sizes, std::optional<double> proposedWidth,
                                             double spacing, double lineSpacing);
    // The top-left corner of each item in `bounds`.
    [[nodiscard]] static QList<QPointF> place(const QList<QSizeF> &sizes, const QRectF &bounds, double spacing,
                                              double lineSpacing);

    [[nodiscard]] double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    [[nodiscard]] double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double spacing);

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    [[nodiscard]] QList<QQuickItem *> laidOutItems() const;

    double m_spacing = 0;
    double m_lineSpacing = 0;
};

} // namespace Tessaline
