#pragma once

#include "Tessaline/Conversation/Widgets/WidgetEntryClock.h"
#include "Tessaline/Conversation/Widgets/WidgetHost.h"
#include "Tessaline/Conversation/Widgets/WidgetRows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <optional>

class QQuickItem;

namespace Tessaline {

// A small table of text: column names over rows of cells, each cell with an
// optional note under it. Built on any thread; never changed once made.
struct TablePayload
{
    struct Cell
    {
        QString text;
        std::optional<QString> note;
    };

    struct Row
    {
        QUuid id;
        // By column; a row may hold fewer or more cells than there are
        // columns.
        QList<Cell> cells;
    };

    QString title;
    std::optional<QString> subtitle;
    QStringList columns;
    QList<Row> rows;
    WidgetStamp createdAt;

    // Wider for longer tables: none below 4 rows, 620 for 4 to 6, 900 from 7.
    [[nodiscard]] std::optional<double> preferredWidth() const;

    [[nodiscard]] static QString kindName() { return QStringLiteral("TablePayload"); }
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

namespace TableMetrics {

// The three kinds of text a column is measured by: a column name (12
// medium), a cell's text (12.5 medium, whatever column) and a note (11
// regular).
enum class Text { header, cell, note };

// The unwrapped width of a text in points (its widest line).
using Measure = std::function<double(const QString &text, Text kind)>;

// In the interface font.
[[nodiscard]] double systemMeasure(const QString &text, Text kind);

// The widths of the columns (cell padding included) for `available` points:
// each column's widest content, rounded up and held to minWidth…maxWidth,
// plus its padding; then grown by shares of the surplus, or shrunk to fit
// with the columns that would drop below their minimum pinned there; when
// even the minimum widths do not fit, the padded widths as they are (the
// table then scrolls). Empty for no columns.
[[nodiscard]] QList<double> columnWidths(const TablePayload &payload, double available, double minWidth,
                                         double maxWidth, const Measure &measure = systemMeasure);
// Each cell's padding on either side: 11, or 7 from five columns.
[[nodiscard]] double cellPadding(qint64 columnCount);

} // namespace TableMetrics

// The fill of the cells, `elapsed` seconds after the record was made: the
// header's cells, then each body row's from left to right, one stagger
// apart (3.2 s shared by the cells, held to 0.045…0.13 s), the first 0.28 s
// after the record, each taking 0.55 s.
struct TableFill
{
    double elapsed = 0;
    qint64 columns = 0;
    qint64 rows = 0;

    static constexpr double delay = 0.28;
    static constexpr double length = 0.55;

    [[nodiscard]] double stagger() const;
    // Row 0 is the header, body row i is row i + 1; 0 to 1, and 1 once the
    // time is not finite.
    [[nodiscard]] double progress(qint64 row, qint64 column) const;
    // When the last cell is in place.
    [[nodiscard]] double endTime() const;
};

// The model behind one table card, from the record and the entry's time.
class TableModel : public WidgetEntryModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty CONSTANT)
    Q_PROPERTY(QStringList columns READ columns CONSTANT)
    // cells: a list of {text, note} by column index, as many as columns.
    Q_PROPERTY(QAbstractListModel *rows READ rows CONSTANT)
    Q_PROPERTY(QVariantList widths READ widthList NOTIFY availableChanged)
    Q_PROPERTY(double tableWidth READ tableWidth NOTIFY availableChanged)
    Q_PROPERTY(double viewportWidth READ viewportWidth NOTIFY availableChanged)
    Q_PROPERTY(double cellPadding READ cellPadding CONSTANT)
public:
    static constexpr double minimumWidth = 44;
    static constexpr double maximumWidth = 210;

    TableModel(TablePayload payload, WidgetHost *host, QObject *parent = nullptr);
    TableModel(TablePayload payload, WidgetHost *host, TableMetrics::Measure measure, QObject *parent = nullptr);

    [[nodiscard]] const TablePayload &payload() const { return m_payload; }
    [[nodiscard]] QString title() const { return m_payload.title; }
    [[nodiscard]] QString subtitle() const { return m_payload.subtitle.value_or(QString()); }
    // No columns or no rows: "Nothing to tabulate." and no clock.
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] QStringList columns() const { return m_payload.columns; }
    [[nodiscard]] QAbstractListModel *rows() const { return m_rows; }
    // The larger of the available width and 380 (380 for a width that is
    // not a number): what the columns are laid out for and the scroll
    // area's largest width.
    [[nodiscard]] double viewportWidth() const;
    [[nodiscard]] QList<double> widths() const;
    [[nodiscard]] QVariantList widthList() const;
    [[nodiscard]] double tableWidth() const;
    [[nodiscard]] double cellPadding() const { return TableMetrics::cellPadding(m_payload.columns.size()); }
    [[nodiscard]] TableFill fill() const { return fillAt(elapsed()); }
    [[nodiscard]] TableFill fillAt(double elapsed) const;
    // The fill of one cell at an entry time (QML passes `elapsed`, so the
    // binding follows it).
    Q_INVOKABLE [[nodiscard]] double progressAt(double elapsed, int row, int column) const;

    void start() override;

private:
    TablePayload m_payload;
    TableMetrics::Measure m_measure;
    WidgetRows *m_rows;
};

} // namespace Tessaline
