#include "Tessaline/Conversation/Widgets/CalendarGridWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"

#include <QPainter>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace Tessaline {

namespace {

enum ChipRole { chipDayRole, chipLabelRole };

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

icu::Locale icuLocale(const QLocale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale made = icu::Locale::forLanguageTag(locale.bcp47Name().toLatin1().constData(), status);
    return U_SUCCESS(status) ? made : icu::Locale::getRoot();
}

std::unique_ptr<icu::Calendar> makeCalendar(const icu::Locale &locale, const QTimeZone &timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    const QTimeZone zone = timeZone.isValid() ? timeZone : QTimeZone::systemTimeZone();
    std::unique_ptr<icu::TimeZone> icuZone(icu::TimeZone::createTimeZone(toIcu(QString::fromLatin1(zone.id()))));
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icuZone.release(), locale, status));
    if (U_FAILURE(status))
        return nullptr;
    return calendar;
}

bool hasLabel(const CalendarGridPayload::Day &day)
{
    return day.label && !day.label->isEmpty();
}

} // namespace

std::optional<double> CalendarGridPayload::preferredResultHeight() const
{
    const std::optional<MonthLayout> layout =
        MonthLayout::make(year, month, QLocale(), QTimeZone::systemTimeZone(), QDateTime());
    if (!layout)
        return std::nullopt;
    const qint64 labelled = std::ranges::count_if(days, hasLabel);
    const qint64 chipRows = (std::min<qint64>(labelled, CalendarGridModel::maximumChips) + 4) / 5;
    const bool anyValue = std::ranges::any_of(days, [](const Day &day) { return day.value != 1; });
    const double key = legend || anyValue ? 26 : 0;
    return double(layout->rows()) * 38 + 104 + key + double(chipRows) * 34;
}

QQuickItem *CalendarGridPayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<CalendarGridModel>(parent, QStringLiteral("CalendarGridWidget"), *this);
}

std::optional<MonthLayout> MonthLayout::make(qint64 year, qint64 month, const QLocale &locale,
                                             const QTimeZone &timeZone, const QDateTime &now)
{
    if (month < 1 || month > 12 || year < 1 || year > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    const icu::Locale where = icuLocale(locale);
    std::unique_ptr<icu::Calendar> calendar = makeCalendar(where, timeZone);
    if (!calendar)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->clear();
    calendar->setLenient(false);
    calendar->set(int32_t(year), int32_t(month - 1), 1);
    const UDate start = calendar->getTime(status);
    // A year beyond what the calendar holds fails here or comes back as
    // another date.
    if (U_FAILURE(status) || calendar->get(UCAL_YEAR, status) != year || calendar->get(UCAL_MONTH, status) != month - 1
        || U_FAILURE(status))
        return std::nullopt;
    calendar->setLenient(true);

    MonthLayout layout;
    layout.year = year;
    layout.month = month;
    layout.dayCount = calendar->getActualMaximum(UCAL_DAY_OF_MONTH, status);
    const int32_t weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
    const int32_t firstWeekday = calendar->getFirstDayOfWeek(status);
    if (U_FAILURE(status) || layout.dayCount < 1)
        return std::nullopt;
    layout.leadingBlanks = (weekday - firstWeekday + 7) % 7;

    const icu::DateFormatSymbols symbols(where, status);
    int32_t count = 0;
    const icu::UnicodeString *weekdays =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::NARROW);
    // ICU's list is indexed by day of the week, Sunday = 1 (index 0 empty).
    if (U_SUCCESS(status) && weekdays && count >= 8)
        for (int i = 0; i < 7; ++i)
            layout.weekdaySymbols << fromIcu(weekdays[1 + (i + firstWeekday - 1) % 7]);

    if (now.isValid()) {
        std::unique_ptr<icu::Calendar> today(calendar->clone());
        today->setTime(UDate(now.toMSecsSinceEpoch()), status);
        if (U_SUCCESS(status) && today->get(UCAL_ERA, status) == calendar->get(UCAL_ERA, status)
            && today->get(UCAL_YEAR, status) == year && today->get(UCAL_MONTH, status) == month - 1)
            layout.today = today->get(UCAL_DAY_OF_MONTH, status);
        if (U_FAILURE(status))
            layout.today.reset();
        status = U_ZERO_ERROR;
    }

    icu::SimpleDateFormat format(icu::UnicodeString(u"LLLL yyyy"), where, status);
    if (U_SUCCESS(status)) {
        format.setCalendar(*calendar);
        icu::UnicodeString name;
        format.format(start, name);
        layout.name = fromIcu(name);
    }
    return layout;
}

double CalendarFill::stagger() const
{
    const double s = 1.6 / double(std::max<qint64>(cellCount, 1));
    return s <= 0.012 ? 0.012 : std::min(s, 0.05);
}

double CalendarFill::arrived(qint64 index) const
{
    if (!std::isfinite(elapsed))
        return 1;
    const double t = (elapsed - (0.25 + double(index) * stagger())) / 0.4;
    if (t <= 0)
        return 0;
    return 1 - std::pow(1 - std::min(t, 1.0), 3);
}

double CalendarFill::keyOpacity() const
{
    if (!std::isfinite(elapsed))
        return 1;
    return clamp01((elapsed - (0.25 + double(std::max<qint64>(cellCount - 1, 0)) * stagger())) / 0.4);
}

double CalendarFill::headerOpacity() const
{
    return std::isfinite(elapsed) ? clamp01((elapsed - 0.1) / 0.3) : 1;
}

double CalendarFill::endTime() const
{
    return 0.25 + double(std::max<qint64>(cellCount - 1, 0)) * stagger() + 0.4 + 0.3;
}

namespace {

qint64 cellCountOf(const std::optional<MonthLayout> &layout)
{
    return layout ? layout->leadingBlanks + layout->dayCount : 0;
}

QDateTime nowOf(WidgetHost *host)
{
    return host && host->clock() ? host->clock()->wallNow() : QDateTime::currentDateTime();
}

} // namespace

CalendarGridModel::CalendarGridModel(CalendarGridPayload payload, WidgetHost *host, QObject *parent)
    : CalendarGridModel(std::move(payload), host, QLocale(), QTimeZone::systemTimeZone(), nowOf(host), parent)
{
}

CalendarGridModel::CalendarGridModel(CalendarGridPayload payload, WidgetHost *host, const QLocale &locale,
                                     const QTimeZone &timeZone, const QDateTime &now, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt,
                       CalendarFill{0, cellCountOf(MonthLayout::make(payload.year, payload.month, locale, timeZone, now))}
                           .endTime(),
                       parent),
      m_payload(std::move(payload)),
      m_layout(MonthLayout::make(m_payload.year, m_payload.month, locale, timeZone, now)),
      m_chips(new WidgetRows({"day", "label"}, this))
{
    if (m_layout)
        for (const CalendarGridPayload::Day &day : std::as_const(m_payload.days))
            if (day.day >= 1 && day.day <= m_layout->dayCount)
                m_marks.insert(day.day, day);
    QList<QVariantList> rows;
    for (const CalendarGridPayload::Day &day : notedDays()) {
        if (rows.size() == maximumChips)
            break;
        rows << QVariantList{QString::number(day.day), *day.label};
    }
    m_chips->reset(std::move(rows));
}

QString CalendarGridModel::subtitle() const
{
    if (m_payload.subtitle)
        return *m_payload.subtitle;
    return m_layout ? m_layout->name : QString();
}

QMap<qint64, CalendarGridPayload::Day> CalendarGridModel::marks() const
{
    return m_marks;
}

QList<CalendarGridPayload::Day> CalendarGridModel::notedDays() const
{
    QList<CalendarGridPayload::Day> noted;
    // The map is ordered by day.
    for (const CalendarGridPayload::Day &day : m_marks)
        if (hasLabel(day))
            noted << day;
    return noted;
}

bool CalendarGridModel::isGraded() const
{
    if (m_marks.isEmpty())
        return false;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const CalendarGridPayload::Day &day : m_marks) {
        const double value = WidgetNumber::plottedAmount(day.value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    return high - low > 0.0001;
}

double CalendarGridModel::intensity(const std::optional<CalendarGridPayload::Day> &day) const
{
    if (!day)
        return 0;
    if (m_marks.isEmpty() || !isGraded())
        return 1;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const CalendarGridPayload::Day &mark : m_marks) {
        const double value = WidgetNumber::plottedAmount(mark.value);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    if (!(low < high))
        return 1;
    return 0.35 + 0.65 * (WidgetNumber::plottedAmount(day->value) - low) / (high - low);
}

CalendarFill CalendarGridModel::fill() const
{
    return {elapsed(), cellCountOf(m_layout)};
}

double MonthGrid::headerHeight()
{
    return std::ceil(TextMeasurer::lineHeight(TextMeasurer::font(9.5, QFont::Medium)));
}

QRectF MonthGrid::cellRect(qint64 index)
{
    const double pitch = CalendarGridModel::cellSize + CalendarGridModel::cellSpacing;
    return QRectF(double(index % 7) * pitch, headerHeight() + 10 + double(index / 7) * pitch, CalendarGridModel::cellSize,
                  CalendarGridModel::cellSize);
}

void MonthGrid::updateImplicitSize()
{
    const auto *grid = qobject_cast<const CalendarGridModel *>(model());
    const qint64 rows = grid && grid->layout() ? grid->layout()->rows() : 0;
    const double pitch = CalendarGridModel::cellSize + CalendarGridModel::cellSpacing;
    setImplicitSize(7 * pitch - CalendarGridModel::cellSpacing,
                    headerHeight() + 10 + double(rows) * pitch - CalendarGridModel::cellSpacing);
}

void MonthGrid::paint(QPainter &painter) const
{
    const auto *grid = qobject_cast<const CalendarGridModel *>(model());
    if (!grid || !grid->layout())
        return;
    const MonthLayout &layout = *grid->layout();
    const CalendarFill fill = grid->fill();
    const QColor white = Qt::white;
    const double pitch = CalendarGridModel::cellSize + CalendarGridModel::cellSpacing;

    const QFont headerFont = TextMeasurer::font(9.5, QFont::Medium);
    for (qsizetype i = 0; i < layout.weekdaySymbols.size(); ++i)
        drawLine(painter, QRectF(double(i) * pitch, 0, CalendarGridModel::cellSize, headerHeight()),
                 layout.weekdaySymbols[i], headerFont, Palette::withOpacity(white, 0.38 * fill.headerOpacity()),
                 Qt::AlignHCenter | Qt::AlignTop, false);

    const QMap<qint64, CalendarGridPayload::Day> marks = grid->marks();
    const QColor accent = grid->accentColor();
    const QFont markedFont = TextMeasurer::font(11, QFont::DemiBold);
    const QFont plainFont = TextMeasurer::font(11);
    for (qint64 index = 0; index < layout.rows() * 7; ++index) {
        const qint64 day = index - layout.leadingBlanks + 1;
        if (day < 1 || day > layout.dayCount)
            continue;
        const double arrived = fill.arrived(index);
        if (arrived <= 0)
            continue;
        const std::optional<CalendarGridPayload::Day> mark =
            marks.contains(day) ? std::optional(marks.value(day)) : std::nullopt;
        const bool isToday = layout.today == day;
        const QRectF cell = cellRect(index);
        painter.save();
        painter.setOpacity(arrived);
        painter.translate(cell.center());
        const double scale = 0.86 + 0.14 * arrived;
        painter.scale(scale, scale);
        painter.translate(-cell.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(mark ? Palette::withOpacity(accent, grid->intensity(mark)) : Palette::withOpacity(white, 0.05));
        painter.drawPath(GlassStyle::continuousRoundedRect(cell, 8));
        const double border = isToday ? 1.5 : 1;
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::withOpacity(white, isToday ? 0.75 : 0.06), border));
        painter.drawPath(
            GlassStyle::continuousRoundedRect(cell.adjusted(border / 2, border / 2, -border / 2, -border / 2), 8 - border / 2));
        drawLine(painter, cell, QString::number(day), mark ? markedFont : plainFont,
                 Palette::withOpacity(white, mark ? 0.98 : 0.42), Qt::AlignCenter, true);
        painter.restore();
    }
}

ChipRare::ChipRare(QQuickItem *parent) : QQuickItem(parent) {}

QList<ChipRare::Row> ChipRare::arrange(const QList<QSizeF> &sizes, double width, double spacing)
{
    QList<Row> rows;
    Row current;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const double w = sizes[i].width();
        const double h = sizes[i].height();
        if (!current.indices.isEmpty() && current.width + spacing + w > width) {
            rows << current;
            current = Row{{i}, w, h};
            continue;
        }
        current.width = current.indices.isEmpty() ? w : current.width + spacing + w;
        current.height = std::max(current.height, h);
        current.indices << i;
    }
    if (!current.indices.isEmpty())
        rows << current;
    return rows;
}

QSizeF ChipRare::sizeThatFits(const QList<QSizeF> &sizes, std::optional<double> proposedWidth, double spacing,
                              double lineSpacing)
{
    const double width = proposedWidth.value_or(std::numeric_limits<double>::infinity());
    const QList<Row> rows = arrange(sizes, width, spacing);
    double height = 0;
    double widest = 0;
    for (const Row &row : rows) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    height += lineSpacing * double(std::max<qsizetype>(rows.size() - 1, 0));
    return QSizeF(std::isfinite(width) ? width : widest, height);
}

QList<QPointF> ChipRare::place(const QList<QSizeF> &sizes, const QRectF &bounds, double spacing, double lineSpacing)
{
    QList<QPointF> corners(sizes.size());
    double y = bounds.top();
    for (const Row &row : arrange(sizes, bounds.width(), spacing)) {
        double x = bounds.left();
        for (qsizetype index : row.indices) {
            corners[index] = QPointF(x, y + (row.height - sizes[index].height()) / 2);
            x += spacing + sizes[index].width();
        }
        y += lineSpacing + row.height;
    }
    return corners;
}

void ChipRare::setSpacing(double spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void ChipRare::setLineSpacing(double spacing)
{
    if (m_lineSpacing == spacing)
        return;
    m_lineSpacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

QList<QQuickItem *> ChipRare::laidOutItems() const
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : childItems())
        if (child->isVisible() && !child->inherits("QQuickRepeater"))
            items << child;
    return items;
}

void ChipRare::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemChildAddedChange && value.item) {
        connect(value.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        connect(value.item, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        if (value.item)
            disconnect(value.item, nullptr, this, nullptr);
        polish();
    }
}

void ChipRare::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void ChipRare::updatePolish()
{
    const QList<QQuickItem *> items = laidOutItems();
    QList<QSizeF> sizes;
    for (QQuickItem *item : items)
        sizes << QSizeF(item->implicitWidth(), item->implicitHeight());
    const std::optional<double> proposed = widthValid() ? std::optional(width()) : std::nullopt;
    const QSizeF size = sizeThatFits(sizes, proposed, m_spacing, m_lineSpacing);
    setImplicitSize(size.width(), size.height());
    const QList<QPointF> corners = place(sizes, QRectF(0, 0, proposed.value_or(size.width()), size.height()), m_spacing,
                                         m_lineSpacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(corners[i]);
        items[i]->setSize(sizes[i]);
    }
}

} // namespace Tessaline
