// The layout tools: a table, a row of tiles, numbered steps, a month with
// marked days, and the weather card, the one that looks something up.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/CalendarGridWidgets.h"
#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/StepWidgets.h"
#include "Tessaline/Conversation/Widgets/TableWidgets.h"
#include "Tessaline/Conversation/Widgets/TileWidgets.h"
#include "Tessaline/Conversation/Widgets/WeatherWidgets.h"
#include "Tessaline/Features/Weather/WeatherService.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QJsonArray>

namespace Tessaline {

namespace {

using R = ToolRegistry;

const QString missingTitle = QStringLiteral("Missing title.");

// A cell from a JSON string, or from an object whose "text" is a string or
// a number (with its "note" when that is a string).
std::optional<TablePayload::Cell> cellOf(const QJsonValue &element)
{
    if (element.isString())
        return TablePayload::Cell{element.toString(), std::nullopt};
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject cell = element.toObject();
    const QJsonValue text = cell.value(QLatin1StringView("text"));
    const QJsonValue note = cell.value(QLatin1StringView("note"));
    const std::optional<QString> noted = note.isString() ? std::optional(note.toString()) : std::nullopt;
    if (text.isString())
        return TablePayload::Cell{text.toString(), noted};
    if (text.isDouble())
        return TablePayload::Cell{R::plainNumber(text), noted};
    return std::nullopt;
}

QString tableResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    QStringList columns = R::stringsField(arguments, QStringLiteral("columns"));
    if (columns.isEmpty())
        return QStringLiteral("A table needs at least one column.");
    for (QString &column : columns)
        column = ToolHandling::trimmedSpacesAndTabs(column);

    TablePayload payload;
    for (const QJsonValue element : R::argumentObject(arguments).value(QLatin1StringView("rows")).toArray()) {
        QJsonArray cells;
        if (element.isArray())
            cells = element.toArray();
        else if (element.isObject() && element.toObject().value(QLatin1StringView("cells")).isArray())
            cells = element.toObject().value(QLatin1StringView("cells")).toArray();
        else
            continue;
        TablePayload::Row row{QUuid::createUuid(), {}};
        for (const QJsonValue cell : cells) {
            if (auto made = cellOf(cell))
                row.cells << std::move(*made);
        }
        if (!row.cells.isEmpty())
            payload.rows << std::move(row);
    }
    if (payload.rows.isEmpty())
        return QStringLiteral(
            "No usable rows — each row must be {\"cells\": [{\"text\": \"…\"}, …]}.");

    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.columns = columns;
    payload.createdAt = ToolHandling::now(clock);
    const qsizetype rows = payload.rows.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing a %1×%2 table to the user. They can read it — say what it means or which option you "
                          "would pick, rather than listing the cells back.")
        .arg(QString::number(rows), QString::number(columns.size()));
}

QString tilesResult(const QPointer<QObject> &conversation, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    TilesPayload payload;
    const auto text = [](const QJsonObject &item, QLatin1StringView key) -> std::optional<QString> {
        const QJsonValue value = item.value(key);
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    for (const QJsonValue element : R::argumentObject(arguments).value(QLatin1StringView("items")).toArray()) {
        const QJsonObject item = element.toObject();
        const auto name = text(item, QLatin1StringView("title"));
        if (!element.isObject() || !name)
            continue;
        const QString trimmed = ToolHandling::trimmedSpacesAndTabs(*name);
        if (trimmed.isEmpty())
            continue;
        payload.tiles << TilesPayload::Tile{QUuid::createUuid(),
                                            trimmed,
                                            text(item, QLatin1StringView("subtitle")),
                                            text(item, QLatin1StringView("meta")),
                                            text(item, QLatin1StringView("meta_symbol")),
                                            R::webURL(text(item, QLatin1StringView("link")))};
    }
    if (payload.tiles.size() < 2)
        return QStringLiteral(
            "show_tiles needs at least two items — describe a single thing in a sentence instead.");

    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.conversation = conversation;
    QStringList firstTitles;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, payload.tiles.size()); ++i)
        firstTitles << payload.tiles.at(i).title;
    const qsizetype count = payload.tiles.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing %1 tiles to the user (%2…). They can read them — say which you would pick or what "
                          "the set means, rather than listing the items back.")
        .arg(QString::number(count), firstTitles.join(QStringLiteral(", ")));
}

QString stepsResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    const QJsonObject object = R::argumentObject(arguments);
    StepsPayload payload;
    for (const QJsonValue element : object.value(QLatin1StringView("steps")).toArray()) {
        QString name;
        std::optional<QString> detail;
        if (element.isString()) {
            name = element.toString();
        } else if (element.isObject() && element.toObject().value(QLatin1StringView("title")).isString()) {
            const QJsonObject step = element.toObject();
            name = step.value(QLatin1StringView("title")).toString();
            if (const QJsonValue more = step.value(QLatin1StringView("detail")); more.isString())
                detail = more.toString();
        } else {
            continue;
        }
        name = ToolHandling::trimmedSpacesAndTabs(name);
        if (!name.isEmpty())
            payload.steps << StepsPayload::Step{QUuid::createUuid(), name, detail};
    }
    if (payload.steps.size() < 2)
        return QStringLiteral(
            "A procedure needs at least two steps — describe a single action in a sentence instead.");

    // Only a number (or a boolean), never a string.
    const QJsonValue current = object.value(QLatin1StringView("current_step"));
    if (const auto step = current.isString() ? std::nullopt : R::integerPart(current);
        step && *step >= 1 && *step <= payload.steps.size())
        payload.current = *step;
    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.createdAt = ToolHandling::now(clock);
    const qsizetype count = payload.steps.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing %1 numbered steps to the user. They can read them — add only what the list does "
                          "not say, such as a warning or what to do if it fails.")
        .arg(count);
}

QString calendarGridResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    const QJsonObject object = R::argumentObject(arguments);
    // Numbers (or booleans) only; a year or month given as text is refused.
    const QJsonValue yearValue = object.value(QLatin1StringView("year"));
    const QJsonValue monthValue = object.value(QLatin1StringView("month"));
    const auto year = R::integerPart(yearValue);
    const auto month = R::integerPart(monthValue);
    if (yearValue.isString() || monthValue.isString() || !year || !month)
        return QStringLiteral("show_calendar_grid needs a year and a month number.");
    const QDateTime now = ToolHandling::now(clock).wall;
    if (!MonthLayout::make(*year, *month, QLocale(), QTimeZone::systemTimeZone(), now))
        return QStringLiteral("%1-%2 is not a real month. Month must be 1-12.")
            .arg(QString::number(*year), QString::number(*month));

    CalendarGridPayload payload;
    for (const QJsonValue element : object.value(QLatin1StringView("days")).toArray()) {
        if (element.isDouble()) {
            if (const auto day = R::integerPart(element))
                payload.days << CalendarGridPayload::Day{QUuid::createUuid(), *day, 1, std::nullopt};
            continue;
        }
        const QJsonObject entry = element.toObject();
        const QJsonValue dayValue = entry.value(QLatin1StringView("day"));
        const auto day = dayValue.isDouble() ? R::integerPart(dayValue) : std::nullopt;
        if (!element.isObject() || !day)
            continue;
        const QJsonValue value = entry.value(QLatin1StringView("value"));
        const QJsonValue label = entry.value(QLatin1StringView("label"));
        payload.days << CalendarGridPayload::Day{QUuid::createUuid(), *day, value.isDouble() ? value.toDouble() : 1,
                                                 label.isString() ? std::optional(label.toString()) : std::nullopt};
    }
    if (payload.days.isEmpty())
        return QStringLiteral("No days to mark — a month with nothing on it is not an answer.");

    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.year = *year;
    payload.month = *month;
    payload.accent = ChartAccents::fromWord(R::stringField(arguments, QStringLiteral("color")));
    payload.legend = R::stringField(arguments, QStringLiteral("legend"));
    payload.createdAt = ToolHandling::now(clock);
    const qsizetype count = payload.days.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing %1 marked days on a %2-%3 calendar. They can see the pattern — say what it MEANS, "
                          "such as where the gaps are or how the run compares, rather than listing the dates back.")
        .arg(QString::number(count), QString::number(*year), QString::number(*month));
}

// "Showing the user a weather card for …": the reading now, then the days
// after today.
QString weatherText(const WeatherReading &reading, const WeatherPayload &payload)
{
    const QString &unit = reading.unit;
    const auto degrees = [&unit](double value) { return R::roundedText(value) + QStringLiteral("°") + unit; };
    QString text = QStringLiteral("Showing the user a weather card for %1: now %2, %3, feels like %4, high %5, low %6.")
                       .arg(reading.place, degrees(reading.temperature), WeatherLook::label(reading.code),
                            degrees(reading.feelsLike), degrees(reading.high), degrees(reading.low));
    if (payload.days.size() > 1) {
        QStringList days;
        for (qsizetype i = 1; i < payload.days.size(); ++i) {
            const WeatherPayload::Day &day = payload.days.at(i);
            days << day.title + QLatin1Char(' ') + WeatherLook::label(day.code) + QStringLiteral(", ")
                        + R::roundedText(day.high) + QLatin1Char('/') + degrees(day.low);
        }
        text += QStringLiteral(" Coming days (high/low): ") + days.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    return text;
}

QCoro::Task<QString> weatherCall(QPointer<Clock> clock, std::shared_ptr<WeatherService> weather, QByteArray arguments,
                                 ToolContext context)
{
    const auto location = R::stringField(arguments, QStringLiteral("location"));
    if (!location || location->isEmpty())
        co_return QStringLiteral("show_weather needs a location. Ask the user which city they mean.");
    if (!weather)
        co_return QStringLiteral("The weather service didn't respond.");
    const std::expected<WeatherReading, WeatherError> reading = co_await weather->reading(*location);
    if (!reading) {
        switch (reading.error().kind) {
        case WeatherError::Kind::placeNotFound:
            co_return QStringLiteral("I couldn't find a place called ") + reading.error().place + QLatin1Char('.');
        case WeatherError::Kind::unavailable:
            co_return QStringLiteral("The weather service didn't respond.");
        }
        co_return QStringLiteral("Couldn't get the weather for ") + *location + QLatin1Char('.');
    }
    WeatherPayload payload = WeatherPayload::make(*reading, ToolHandling::now(clock));
    const QString text = weatherText(*reading, payload);
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return text;
}

using ToolHandling::drawingTool;

} // namespace

ToolSpec ToolRegistry::showTable(Clock &clock)
{
    return drawingTool(QStringLiteral("show_table"), QStringLiteral("Laying out the table…"), clock, &tableResult);
}

ToolSpec ToolRegistry::showTiles(QPointer<QObject> conversation)
{
    return ToolHandling::bundledTool(QStringLiteral("show_tiles"), QStringLiteral("Laying out the results…"),
                              [conversation](QByteArray arguments, ToolContext context) {
                                  return ToolHandling::ready(tilesResult(conversation, arguments, context));
                              });
}

ToolSpec ToolRegistry::showSteps(Clock &clock)
{
    return drawingTool(QStringLiteral("show_steps"), QStringLiteral("Laying out the steps…"), clock, &stepsResult);
}

ToolSpec ToolRegistry::showCalendarGrid(Clock &clock)
{
    return drawingTool(QStringLiteral("show_calendar_grid"), QStringLiteral("Marking up the month…"), clock,
                       &calendarGridResult);
}

ToolSpec ToolRegistry::showWeather(Clock &clock, std::shared_ptr<WeatherService> weather)
{
    return ToolHandling::bundledTool(QStringLiteral("show_weather"), QStringLiteral("Checking the weather…"),
                              [clock = QPointer<Clock>(&clock), weather](QByteArray arguments, ToolContext context) {
                                  return weatherCall(clock, weather, std::move(arguments), std::move(context));
                              });
}

} // namespace Tessaline
