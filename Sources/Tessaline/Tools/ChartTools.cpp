// The chart tools: a line chart, bars, a breakdown, a value against its
// target and a scoreboard, each drawn from numbers the model already knows.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/BarWidgets.h"
#include "Tessaline/Conversation/Widgets/ChartAccent.h"
#include "Tessaline/Conversation/Widgets/ChartWidgets.h"
#include "Tessaline/Conversation/Widgets/PieWidgets.h"
#include "Tessaline/Conversation/Widgets/ProgressWidgets.h"
#include "Tessaline/Conversation/Widgets/ScoreWidgets.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QJsonArray>

#include <expected>

namespace Tessaline {

namespace {

using R = ToolRegistry;

const QString missingTitle = QStringLiteral("Missing title.");

// "labels has 3 entries but values has 4. They must line up one-to-one;
// call <tool> again with matching arrays."
QString countMismatch(qsizetype labels, qsizetype values, const QString &tool)
{
    return QStringLiteral("labels has %1 entries but values has %2. They must line up one-to-one; call %3 again with "
                          "matching arrays.")
        .arg(QString::number(labels), QString::number(values), tool);
}

// A call's title with its labels and values one-to-one.
struct LabelledValues
{
    QString title;
    QStringList labels;
    QList<double> values;
};

// The title, labels and values of a call to `tool`, or the answer that says
// what is missing: `noValues` where there are no values.
std::expected<LabelledValues, QString> labelledValues(const QByteArray &arguments, const QString &tool,
                                                      const QString &noValues)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return std::unexpected(missingTitle);
    LabelledValues read{*title, R::stringsField(arguments, QStringLiteral("labels")),
                        R::doublesField(arguments, QStringLiteral("values"))};
    if (read.values.isEmpty())
        return std::unexpected(noValues);
    if (read.values.size() != read.labels.size())
        return std::unexpected(countMismatch(read.labels.size(), read.values.size(), tool));
    return read;
}

// The first of the greatest values.
template<typename Item, typename Value>
qsizetype greatest(const QList<Item> &items, Value value)
{
    qsizetype best = 0;
    for (qsizetype i = 1; i < items.size(); ++i) {
        if (value(items.at(i)) > value(items.at(best)))
            best = i;
    }
    return best;
}

QString chartResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    const QStringList labels = R::stringsField(arguments, QStringLiteral("labels"));
    const QList<double> values = R::doublesField(arguments, QStringLiteral("values"));
    const QJsonObject object = R::argumentObject(arguments);
    const QJsonValue seriesValue = object.value(QLatin1StringView("series"));
    const QJsonArray seriesArray = seriesValue.toArray();

    ChartPayload payload;
    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.unit = R::stringField(arguments, QStringLiteral("unit")).value_or(QString());

    const auto points = [&labels](const QList<double> &numbers) {
        QList<ChartPayload::Point> made;
        for (qsizetype i = 0; i < labels.size(); ++i)
            made << ChartPayload::Point{QUuid::createUuid(), labels.at(i), numbers.at(i)};
        return made;
    };

    if (seriesValue.isArray() && !seriesArray.isEmpty()) {
        if (labels.size() < 2)
            return QStringLiteral("A chart needs at least two labels. Answer a single value in a sentence instead.");
        QStringList names;
        for (qsizetype i = 0; i < seriesArray.size(); ++i) {
            if (!seriesArray.at(i).isObject())
                continue;
            const QJsonObject item = seriesArray.at(i).toObject();
            QList<double> numbers;
            for (const QJsonValue number : item.value(QLatin1StringView("values")).toArray()) {
                if (number.isDouble())
                    numbers << number.toDouble();
                else if (number.isBool())
                    numbers << (number.toBool() ? 1.0 : 0.0);
            }
            if (numbers.isEmpty())
                continue;
            const QJsonValue name = item.value(QLatin1StringView("name"));
            if (numbers.size() != labels.size()) {
                const QString shown = name.isString() ? name.toString() : QStringLiteral("#%1").arg(i + 1);
                return QStringLiteral("Series \"%1\" has %2 values but there are %3 labels. Every series must line up "
                                      "with labels one-to-one.")
                    .arg(shown, QString::number(numbers.size()), QString::number(labels.size()));
            }
            const QString trimmed = ToolHandling::trimmedSpacesAndTabs(name.toString());
            if (!name.isString() || trimmed.isEmpty())
                return QStringLiteral(
                    "Every series needs a name — a coloured line with nothing naming it cannot be read.");
            const QJsonValue color = item.value(QLatin1StringView("color"));
            const ChartAccent accent =
                color.isString() ? ChartAccents::fromWord(color.toString()) : ChartAccents::forSeries(i % 5);
            payload.series << ChartPayload::Series{QUuid::createUuid(), trimmed, accent, points(numbers)};
            names << trimmed;
        }
        if (payload.series.size() < 2)
            return QStringLiteral(
                "A comparison needs at least two usable series — with one, pass labels and values instead.");
        payload.createdAt = ToolHandling::now(clock);
        context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
        return QStringLiteral("Showing a %1-line comparison chart (%2) with a colour key. They can see it — say what "
                              "the comparison MEANS, which is ahead and by how much, rather than reading the numbers "
                              "back.")
            .arg(QString::number(names.size()), names.join(QStringLiteral(" vs ")));
    }

    if (values.isEmpty())
        return QStringLiteral("No values to chart.");
    if (values.size() != labels.size())
        return countMismatch(labels.size(), values.size(), QStringLiteral("show_chart"));
    if (values.size() == 1)
        return QStringLiteral("A chart needs at least two points. Answer a single value in a sentence instead.");
    payload.series << ChartPayload::Series{QUuid::createUuid(), std::nullopt,
                                           ChartAccents::fromWord(R::stringField(arguments, QStringLiteral("color"))),
                                           points(values)};
    payload.createdAt = ToolHandling::now(clock);
    const QString unit = payload.unit;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    const double first = values.first();
    const double last = values.last();
    const QString direction = first < last   ? QStringLiteral("up")
                              : last < first ? QStringLiteral("down")
                                             : QStringLiteral("flat");
    return QStringLiteral("Chart of %1 points shown to the user (%2%3 → %2%4, %5). They can see it — comment on what "
                          "it means rather than reading the numbers back.")
        .arg(QString::number(values.size()), unit, R::numberText(first), R::numberText(last), direction);
}

QString barsResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto read = labelledValues(arguments, QStringLiteral("show_bars"), QStringLiteral("No values to chart."));
    if (!read)
        return read.error();
    const QStringList &labels = read->labels;
    const QList<double> &values = read->values;
    if (values.size() == 1)
        return QStringLiteral("A bar chart needs at least two bars. State a single amount in a sentence instead.");

    BarsPayload payload;
    payload.title = read->title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.unit = R::stringField(arguments, QStringLiteral("unit")).value_or(QString());
    payload.accent = ChartAccents::fromWord(R::stringField(arguments, QStringLiteral("color")));
    payload.summary = BarsPayload::summaryFromWord(R::stringField(arguments, QStringLiteral("summary")));
    for (qsizetype i = 0; i < values.size(); ++i)
        payload.bars << BarsPayload::Bar{QUuid::createUuid(), labels.at(i), values.at(i)};
    payload.createdAt = ToolHandling::now(clock);
    const QString highest = payload.bars.at(greatest(payload.bars, [](const BarsPayload::Bar &bar) {
                                                return bar.value;
                                            })).label;
    const qsizetype count = payload.bars.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing %1 bars to the user, highest is %2. They can read the chart and its headline — say "
                          "what the shape MEANS rather than listing the values back.")
        .arg(QString::number(count), highest);
}

QString pieResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto read = labelledValues(arguments, QStringLiteral("show_pie"), QStringLiteral("No values to break down."));
    if (!read)
        return read.error();
    const QStringList &labels = read->labels;
    const QList<double> &values = read->values;

    PiePayload payload;
    double total = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values.at(i) > 0) {
            payload.slices << PiePayload::Slice{QUuid::createUuid(), labels.at(i), values.at(i)};
            total += values.at(i);
        }
    }
    if (payload.slices.size() < 3)
        return QStringLiteral(
            "A pie needs at least three positive parts — with fewer, state the split in a sentence instead.");
    payload.title = read->title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.unit = R::stringField(arguments, QStringLiteral("unit")).value_or(QString());
    payload.createdAt = ToolHandling::now(clock);
    const QString largest = payload.slices.at(greatest(payload.slices, [](const PiePayload::Slice &slice) {
                                                  return slice.value;
                                              })).label;
    const qsizetype count = payload.slices.size();
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing a breakdown of %1 parts totalling %2 to the user, largest is %3. They can see the "
                          "chart and its legend — say what the split means rather than reading the slices back.")
        .arg(QString::number(count), R::numberText(total), largest);
}

QString progressResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    const auto value = R::doubleField(arguments, QStringLiteral("value"));
    const auto target = R::doubleField(arguments, QStringLiteral("target"));
    if (!value || !target)
        return QStringLiteral("show_progress needs both a value and a target.");
    if (*target == 0)
        return QStringLiteral("The target cannot be zero — there is nothing to measure against.");

    ProgressPayload payload;
    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.value = *value;
    payload.target = *target;
    payload.unit = R::stringField(arguments, QStringLiteral("unit")).value_or(QString());
    payload.accent = ChartAccents::fromWord(R::stringField(arguments, QStringLiteral("color")));
    payload.caption = R::stringField(arguments, QStringLiteral("caption"));
    payload.createdAt = ToolHandling::now(clock);
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    return QStringLiteral("Showing %1 of %2 (%3%) to the user as a progress bar. They can read it — say what it means "
                          "or what to do about it, not the numbers again.")
        .arg(R::numberText(*value), R::numberText(*target), R::roundedText(*value / *target * 100));
}

QString scoreResult(const QPointer<Clock> &clock, const QByteArray &arguments, const ToolContext &context)
{
    const auto title = R::stringField(arguments, QStringLiteral("title"));
    if (!title)
        return missingTitle;
    const auto homeTeam = R::stringField(arguments, QStringLiteral("home_team"));
    const auto awayTeam = R::stringField(arguments, QStringLiteral("away_team"));
    if (!homeTeam || !awayTeam)
        return QStringLiteral("A scoreboard needs both sides' names.");
    const ScorePayload::State state = ScorePayload::stateFrom(R::stringField(arguments, QStringLiteral("state")));
    const QString homeScore = R::stringField(arguments, QStringLiteral("home_score")).value_or(QString());
    const QString awayScore = R::stringField(arguments, QStringLiteral("away_score")).value_or(QString());
    if (state == ScorePayload::State::final && (homeScore.isEmpty() || awayScore.isEmpty()))
        return QStringLiteral("A finished match needs both scores. If you do not know the result, say so instead of "
                              "drawing a scoreboard.");

    const QJsonObject object = R::argumentObject(arguments);
    ScorePayload payload;
    payload.title = *title;
    payload.subtitle = R::stringField(arguments, QStringLiteral("subtitle"));
    payload.state = state;
    payload.home = {*homeTeam, R::stringField(arguments, QStringLiteral("home_abbr")), homeScore,
                    R::stringField(arguments, QStringLiteral("home_detail"))};
    payload.away = {*awayTeam, R::stringField(arguments, QStringLiteral("away_abbr")), awayScore,
                    R::stringField(arguments, QStringLiteral("away_detail"))};
    for (const QJsonValue element : object.value(QLatin1StringView("stats")).toArray()) {
        const QJsonObject stat = element.toObject();
        const QJsonValue label = stat.value(QLatin1StringView("label"));
        const QJsonValue value = stat.value(QLatin1StringView("value"));
        if (!element.isObject() || !label.isString() || !value.isString())
            continue;
        const QJsonValue side = stat.value(QLatin1StringView("side"));
        const bool away = side.isString() && side.toString().toLower() == QLatin1String("away");
        payload.stats << ScorePayload::Stat{QUuid::createUuid(), label.toString(), value.toString(), !away};
        if (payload.stats.size() == 6)
            break;
    }
    for (const QJsonValue element : object.value(QLatin1StringView("periods")).toArray()) {
        const QJsonObject period = element.toObject();
        const QJsonValue label = period.value(QLatin1StringView("label"));
        const QJsonValue home = period.value(QLatin1StringView("home"));
        const QJsonValue away = period.value(QLatin1StringView("away"));
        if (element.isObject() && label.isString() && home.isString() && away.isString())
            payload.periods << ScorePayload::Period{QUuid::createUuid(), label.toString(), home.toString(),
                                                    away.toString()};
    }
    payload.note = R::stringField(arguments, QStringLiteral("note"));
    if (const auto side = R::stringField(arguments, QStringLiteral("note_side")))
        payload.noteSide = side->toLower() != QLatin1String("away");
    payload.createdAt = ToolHandling::now(clock);
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    if (state == ScorePayload::State::scheduled)
        return QStringLiteral("Showing the fixture %1 v %2 to the user. Say what is at stake, not the date again.")
            .arg(*homeTeam, *awayTeam);
    return QStringLiteral("Showing the scoreline %1 %2 - %3 %4 to the user. They can read it — say what the result "
                          "MEANT, and be clear about how current your knowledge is.")
        .arg(*homeTeam, homeScore, awayScore, *awayTeam);
}

using ToolHandling::drawingTool;

} // namespace

ToolSpec ToolRegistry::showChart(Clock &clock)
{
    return drawingTool(QStringLiteral("show_chart"), QStringLiteral("Drawing the chart…"), clock, &chartResult);
}

ToolSpec ToolRegistry::showBars(Clock &clock)
{
    return drawingTool(QStringLiteral("show_bars"), QStringLiteral("Drawing the bars…"), clock, &barsResult);
}

ToolSpec ToolRegistry::showPie(Clock &clock)
{
    return drawingTool(QStringLiteral("show_pie"), QStringLiteral("Drawing the breakdown…"), clock, &pieResult);
}

ToolSpec ToolRegistry::showProgress(Clock &clock)
{
    return drawingTool(QStringLiteral("show_progress"), QStringLiteral("Measuring it up…"), clock,
                       
                       &progressResult);
}

ToolSpec ToolRegistry::showScore(Clock &clock)
{
    return drawingTool(QStringLiteral("show_score"), QStringLiteral("Putting up the score…"), clock,
                       
                       &scoreResult);
}

} // namespace Tessaline
