// The tool definitions as the model reads them: every bundled file parses,
// names its tool, holds its properties and required arguments, keeps the
// keys in their order, and carries each fixed sentence verbatim.
#include "Tessaline/Tools/ToolRegistry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Tessaline;

namespace {

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Every "description" in the definition, the tool's own and its arguments'.
void descriptions(const QJsonValue &node, QStringList &out)
{
    if (node.isArray()) {
        for (const QJsonValue element : node.toArray())
            descriptions(element, out);
        return;
    }
    if (!node.isObject())
        return;
    const QJsonObject object = node.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("description") && it.value().isString())
            out << it.value().toString();
        descriptions(it.value(), out);
    }
}

} // namespace

class ToolDefinitionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyToolHasItsDefinition_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("properties");
        QTest::addColumn<QStringList>("required");
        QTest::addColumn<QStringList>("sentences");
        QTest::newRow("show_chart") << QStringLiteral("show_chart")
            << QStringList{"title", "subtitle", "labels", "values", "unit", "color", "series"}
            << QStringList{"title", "labels"}
            << QStringList{
                   QStringLiteral("Show a series of numbers to the user as a line chart — a stock price over days, a temperature forecast, sales by month, anything measured repeatedly."),
                   QStringLiteral("Call this WHENEVER your answer contains a series of three or more numbers over time or over ordered categories; a series read out as prose is very hard to follow, and the chart makes the trend obvious at a glance."),
                   QStringLiteral("It draws TWO OR MORE LINES on one shared Y axis when you pass `series` — always do that for a comparison rather than describing the difference in words or drawing two charts."),
                   QStringLiteral("Do NOT call it for a single value (today's temperature, one stock quote) — that is a sentence, not a chart."),
                   QStringLiteral("WHERE THE NUMBERS COME FROM: this tool only draws, it fetches nothing, and you must already have the figures before you call it."),
                   QStringLiteral("In particular, NEVER call search_drive, search_email, search_notion or find_files to fill a chart: those read the user's own private documents and mail, they contain no share prices or forecasts, and calling them for public figures is always wrong."),
                   QStringLiteral("If you do not already know the numbers, do not call this tool: say plainly that you do not have reliable figures."),
                   QStringLiteral("Never invent, estimate or pad out a series — a chart of made-up figures is worse than no chart, because it looks exactly as authoritative as a real one."),
                   QStringLiteral("You have NO tool that fetches public market or weather data — do not go looking for one."),
                   QStringLiteral("Keep your reply about what the numbers MEAN — the user can see the chart, so do not read the series back to them, but do say where the figures came from and as of when."),
                   QStringLiteral("What is being measured, e.g. 'Adobe (ADBE)' or 'London weather'"),
                   QStringLiteral("Short context line: the range covered and as-of date, e.g. 'Past 5 days · close' or 'Next 7 days'"),
                   QStringLiteral("X-axis label per point, in order — dates, weekdays, months. Must be the same length as values."),
                   QStringLiteral("The numbers, in the same order as labels"),
                   QStringLiteral("Prefix for the numbers: '$', '£', '°C', '%'. Empty if none."),
                   QStringLiteral("Single series only. green when the trend is good/rising, red when it is bad/falling, blue when neither applies. Judge by meaning, not direction: falling temperature in a heatwave is not bad."),
                   QStringLiteral("TWO OR MORE LINES ON ONE CHART, for comparisons — this year against last, two cities, two companies, two plans."),
                   QStringLiteral("INSTEAD of values/color when the user is comparing things"),
                   QStringLiteral("Every series must use the same labels array and the same unit."),
                   QStringLiteral("What this line is — 'iPhone', 'London', '2024'. Required: a coloured line with nothing naming it cannot be read."),
                   QStringLiteral("This line's numbers, in the same order as labels"),
                   QStringLiteral("Optional. Leave it out and distinct colours are assigned automatically, which is usually right."),};
        QTest::newRow("show_bars") << QStringLiteral("show_bars")
            << QStringList{"title", "subtitle", "labels", "values", "unit", "summary", "color"}
            << QStringList{"title", "labels", "values"}
            << QStringList{
                   QStringLiteral("Show a bar chart — one bar per labelled quantity."),
                   QStringLiteral("Call this WHENEVER your answer has three or more amounts that are each a separate total or count: spending per month, revenue by quarter, users by country, votes per option, or the bins of a distribution (a histogram is this tool, with the bins as the labels)."),
                   QStringLiteral("Prefer show_bars over show_chart when each number is a DISCRETE total for its period or category, and show_chart when the numbers are a measurement sampled over time and the path between them is real — a share price or a temperature is a line, monthly spending totals are bars."),
                   QStringLiteral("Use show_pie instead when the parts make up one whole and their shares matter more than their sizes."),
                   QStringLiteral("The Y axis always starts at zero, because a bar is read by its length; do not ask for it not to."),
                   QStringLiteral("WHERE THE NUMBERS COME FROM: this tool only draws and fetches nothing, so you must already have the figures — from your own knowledge or from web results already grounded into this conversation."),
                   QStringLiteral("NEVER call search_drive, search_email, search_notion or find_files to fill it unless the user explicitly asked about their own data."),
                   QStringLiteral("Never invent or estimate values; if you do not have real figures, say so."),
                   QStringLiteral("Keep your reply to what the bars MEAN — which one stands out, what the shape says — since the user can read the chart."),
                   QStringLiteral("What is being counted, e.g. 'Monthly expenses' or 'Commits per day'"),
                   QStringLiteral("Short context line: the period covered and as-of date"),
                   QStringLiteral("One label per bar, in order — months, quarters, categories, bin ranges. Keep them short; they sit under the bars."),
                   QStringLiteral("The amount for each bar, in the same order as labels. Negatives are drawn below the zero line."),
                   QStringLiteral("Prefix or suffix for the numbers: '$', '£', '%', ' GB'. Empty if none."),
                   QStringLiteral("Which single number to show above the chart, computed from the bars themselves. 'average' for a per-period rate like monthly spending, 'total' when the sum is the point, 'latest' when the most recent bar is the answer, 'none' to show no headline. Defaults to average."),
                   QStringLiteral("Optional, defaults to blue — the app's own colour, and right for almost every chart. Only set it when the colour would MEAN something, and note the chart cannot tell revenue from expenses, so green does not automatically read as good."),};
        QTest::newRow("show_pie") << QStringLiteral("show_pie")
            << QStringList{"title", "subtitle", "labels", "values", "unit"}
            << QStringList{"title", "labels", "values"}
            << QStringList{
                   QStringLiteral("Show how a total splits into parts, as a donut chart with a legend — spending by category, traffic by source, a portfolio's allocation, storage by file type, market share, where a budget goes."),
                   QStringLiteral("Call this WHENEVER your answer breaks one whole into three or more named pieces and the point is each piece's size relative to the total."),
                   QStringLiteral("Use show_chart instead when the numbers are a series over time or over ordered categories: a pie cannot show a trend, and a line cannot show composition."),
                   QStringLiteral("Use show_table instead when the parts are being compared on several attributes rather than on one amount."),
                   QStringLiteral("Do NOT use it for parts that do not add up to a meaningful whole (three unrelated companies' revenues are not slices of anything), for two parts (say '70% X, 30% Y' in a sentence), or for more than about eight — beyond that the slices are thinner than their labels, so pass the categories that matter and let the rest be one 'Other'."),
                   QStringLiteral("GIVE AMOUNTS, NOT PERCENTAGES: the widget computes every share from the values you pass, so they always agree with each other."),
                   QStringLiteral("If you only know percentages, pass those as the values and set unit to '%'."),
                   QStringLiteral("WHERE THE NUMBERS COME FROM: this tool only draws and fetches nothing — you must already know the figures, from your own knowledge or from web results already grounded into this conversation."),
                   QStringLiteral("NEVER call search_drive, search_email, search_notion or find_files to fill it unless the user explicitly asked about their own data."),
                   QStringLiteral("Never invent or estimate a breakdown to make one; if you do not have real figures, say so."),
                   QStringLiteral("Keep your reply to what the split MEANS — which slice is bigger than it should be, what stands out — since the user can read the chart."),
                   QStringLiteral("What is being broken down, e.g. 'Expense breakdown' or 'Global smartphone market share'"),
                   QStringLiteral("Optional context line: the period, the source, the as-of date"),
                   QStringLiteral("Name of each part, in any order — the widget sorts them largest first. Must be the same length as values."),
                   QStringLiteral("The amount for each part, in the same order as labels. Amounts, not percentages — shares are computed from these. All must be positive."),
                   QStringLiteral("Prefix or suffix for the amounts: '$', '£', '%', ' GB'. Empty if none."),};
        QTest::newRow("show_progress") << QStringLiteral("show_progress")
            << QStringList{"title", "subtitle", "value", "target", "unit", "caption", "color"}
            << QStringList{"title", "value", "target"}
            << QStringList{
                   QStringLiteral("Show a single value against the target it is measured against, as a bar."),
                   QStringLiteral("Call this when the answer is one number that only means something next to another one: storage used against capacity, spending against budget, a total raised against a goal, how far through a period or a project something is, a score against a maximum."),
                   QStringLiteral("Do NOT use it for a number with no natural target ('Apple's market cap'), or for several things at once — several bars against several targets is show_bars or show_table."),
                   QStringLiteral("GIVE THE RAW NUMBERS, NOT A PERCENTAGE: pass value and target and the share is computed, so the figures on the card cannot disagree with each other."),
                   QStringLiteral("If the only thing you know IS a percentage, pass it as the value with a target of 100 and unit '%'."),
                   QStringLiteral("Going over the target is fine and expected — pass the real value, do not cap it."),
                   QStringLiteral("You must already know the figures; this tool draws only and looks nothing up."),
                   QStringLiteral("What is being measured, e.g. 'Storage used' or 'Q1 sales'"),
                   QStringLiteral("Optional context: the period, the account, the as-of date"),
                   QStringLiteral("Where things stand now. Pass the real figure even if it exceeds the target."),
                   QStringLiteral("What it is measured against — the capacity, the budget, the goal. Must not be zero."),
                   QStringLiteral("Prefix or suffix for both numbers: '$', '%', ' GB'. Empty if none."),
                   QStringLiteral("Optional line under the bar: what is left, when it resets, what the target is for"),
                   QStringLiteral("Optional, defaults to blue. The bar turns amber by itself once the value passes the target, so do not use colour to signal that."),};
        QTest::newRow("show_score") << QStringLiteral("show_score")
            << QStringList{"title", "subtitle", "state", "home_team", "home_abbr", "home_score", "home_detail", "away_team", "away_abbr", "away_score", "away_detail", "note", "note_side", "stats", "periods"}
            << QStringList{"title", "home_team", "away_team"}
            << QStringList{
                   QStringLiteral("Show the result of a match between two teams or players as a scoreboard — football, cricket, tennis, basketball, any sport with two sides."),
                   QStringLiteral("Call this when the user asks who won, what the score was, or about a specific fixture, and you actually know the result."),
                   QStringLiteral("YOU HAVE NO LIVE SCORES AND NO SPORTS DATA: this tool only draws, nothing here fetches anything, and your own knowledge of recent matches is old."),
                   QStringLiteral("So only use it for a match you genuinely know the finished result of."),
                   QStringLiteral("If the match is in progress, or happened recently enough that you are not sure, DO NOT draw a scoreboard with your best guess — say plainly that you cannot see live scores and do not know the current state."),
                   QStringLiteral("There is deliberately no 'live' or 'in progress' option."),
                   QStringLiteral("For a fixture that has not happened yet, use state 'scheduled' and leave the scores out."),
                   QStringLiteral("Put the competition and the date in the subtitle so the user can see WHICH match this is and how old it might be — always include the date."),
                   QStringLiteral("Keep your reply to what the result MEANT rather than repeating the score."),
                   QStringLiteral("What this match is, e.g. 'Arsenal vs Liverpool' or 'India vs Australia'"),
                   QStringLiteral("Competition and DATE — 'Premier League · 14 Feb 2026'. Always include the date; the user needs to see how old this result is."),
                   QStringLiteral("'final' for a finished match, 'scheduled' for one that has not been played. There is no live option — if it is in progress, do not call this tool."),
                   QStringLiteral("First side's full name, e.g. 'Kolkata Knight Riders'"),
                   QStringLiteral("First side's short form shown large on its tile — 'KKR', 'ARS', 'IND'. Only pass one people actually use; omit it rather than inventing an initialism."),
                   QStringLiteral("First side's score exactly as that sport writes it: '2', '245/7', '6-4 6-3'. Omit for a scheduled match."),
                   QStringLiteral("Optional line under the SCORE qualifying it: '18.4 overs', '62% possession', 'after extra time'"),
                   QStringLiteral("Second side's full name"),
                   QStringLiteral("Second side's short form, same rules as home_abbr"),
                   QStringLiteral("Second side's score, written the same way as the first"),
                   QStringLiteral("Optional line under the second score, same idea"),
                   QStringLiteral("Optional single line under the scoreline: how it was won, who scored, what it settled"),
                   QStringLiteral("Which side the note is about, if either."),
                   QStringLiteral("Omit for a neutral note."),
                   QStringLiteral("Optional strip of figures along the bottom — up to 6."),
                   QStringLiteral("Only pass figures you actually know."),
                   QStringLiteral("Optional breakdown by quarter, half, set or innings"),
                   QStringLiteral("Short caption: 'Run Rate', 'Extras', 'Possession'"),
                   QStringLiteral("The figure: '8.35', '6', '62%'"),
                   QStringLiteral("Which side this figure describes"),
                   QStringLiteral("'1st', 'Q3', 'Set 2', '2nd innings'"),
                   QStringLiteral("First side's score in this period"),
                   QStringLiteral("Second side's score in this period"),};
        QTest::newRow("show_table") << QStringLiteral("show_table")
            << QStringList{"title", "subtitle", "columns", "rows"}
            << QStringList{"title", "columns", "rows"}
            << QStringList{
                   QStringLiteral("Show information as a table — any number of columns and rows, any content."),
                   QStringLiteral("Call this WHENEVER your answer compares two or more things across three or more of the same attributes (two phones across display, chip, camera, battery, price; three cities across population, rainfall, cost of living; two plans across their features), or whenever you would otherwise write a data sheet, a schedule, a price list, or a set of label-and-value pairs."),
                   QStringLiteral("Prefer this over show_tiles when each thing has MANY attributes or when the user is comparing them attribute by attribute; prefer show_tiles when each thing has only a name and a fact or two and they are being browsed rather than compared."),
                   QStringLiteral("Use show_chart instead for a series of numbers over time."),
                   QStringLiteral("A single thing with several properties is a fine table too — one label column and one value column."),
                   QStringLiteral("Do NOT use it for two or three loose facts, for steps in a procedure, or for prose."),
                   QStringLiteral("WHERE THE CONTENT COMES FROM: this tool only draws, it fetches nothing, and you must already know the facts before calling it."),
                   QStringLiteral("NEVER call search_drive, search_email, search_notion or find_files to fill a table unless the user explicitly asked about their own data."),
                   QStringLiteral("Never invent or estimate values to fill a cell — leave it out, or say what you do not know."),
                   QStringLiteral("Keep your reply to what the table MEANS or which option you would pick: the user can read it, so do not repeat the cells back to them."),
                   QStringLiteral("What the table shows, e.g. 'iPhone 17 Pro vs Pixel 10 Pro'"),
                   QStringLiteral("Optional context line, e.g. 'A side-by-side comparison of key features' or 'As of March 2026'"),
                   QStringLiteral("Header for each column, in order. For a comparison the first is usually the attribute name ('Feature', 'Detail') and the rest are the things being compared. Keep them short — one or two words."),
                   QStringLiteral("The rows, in the order they should appear. Every row should have one cell per column."),
                   QStringLiteral("Cells in the same order as columns"),
                   QStringLiteral("Optional qualifier shown dimmed under the value, e.g. '120Hz ProMotion' under a display, 'Video playback' under a battery figure."),};
        QTest::newRow("show_tiles") << QStringLiteral("show_tiles")
            << QStringList{"title", "subtitle", "items"}
            << QStringList{"title", "items"}
            << QStringList{
                   QStringLiteral("Show 2-8 comparable things side by side as a scrollable row of tiles — films, restaurants, products, places, people, books, phone models, anything where each item has a name plus a couple of the same facts."),
                   QStringLiteral("Call this INSTEAD of listing them in prose whenever your answer would otherwise describe several similar things in a row: a paragraph listing five restaurants with their cuisine, distance and rating is nearly unreadable, and the same five as tiles are compared at a glance."),
                   QStringLiteral("Do NOT use it for a single thing, for steps in a procedure, or for a series of numbers over time (use show_chart for those)."),
                   QStringLiteral("This tool only draws and fetches nothing, so you must already know the items — from your own knowledge or from web results already grounded into this conversation."),
                   QStringLiteral("NEVER call the tools that read the user's email, Drive, Notion or local files to populate it unless they explicitly asked about their own data."),
                   QStringLiteral("The tiles are text only, so put the facts that matter into subtitle and meta rather than assuming a picture will carry them."),
                   QStringLiteral("If you do not actually know these items, say so instead of calling this."),
                   QStringLiteral("Keep your reply to what the list MEANS or which one you would pick — the user can read the tiles, so do not repeat their contents."),
                   QStringLiteral("Heading for the row, e.g. 'Movie picks for you' or 'Food nearby'"),
                   QStringLiteral("Optional short context line, e.g. 'Within 2 km' or 'Highest rated sci-fi'"),
                   QStringLiteral("The things, in the order they should appear"),
                   QStringLiteral("The thing's name"),
                   QStringLiteral("Its comparable facts, already joined with ' · ', e.g. '2014 · Sci-Fi' or 'Brewery · 0.3 km'"),
                   QStringLiteral("A third line set apart from the facts: a rating '4.8/5 · IMDb', a price '£1,299', a runtime '2h 49m', a status 'In stock'. Omit if there is nothing to put there."),
                   QStringLiteral("SF Symbol shown before meta — 'star.fill' for a rating, 'clock' for a duration, 'tag.fill' for a price, 'mappin' for a place. Omit for no glyph. Do NOT use a star for anything that is not a rating."),
                   QStringLiteral("No link is fine and common."),};
        QTest::newRow("show_steps") << QStringLiteral("show_steps")
            << QStringList{"title", "subtitle", "steps", "current_step"}
            << QStringList{"title", "steps"}
            << QStringList{
                   QStringLiteral("Show a procedure or ordered task list as numbered rows."),
                   QStringLiteral("Call this WHENEVER your answer is a sequence of things to do in order — how to configure something, how to fix something, how to get from here to there, a recipe, a setup — or when search_todoist_tasks returns the user's tasks."),
                   QStringLiteral("If you catch yourself about to write 'first… then… after that…' or a numbered list inside your reply, that is this tool."),
                   QStringLiteral("Use it for 2-10 rows; a single action is a sentence, and past ten the user needs a document rather than a notch."),
                   QStringLiteral("Do NOT use it for comparable items or attributes — those go to show_tiles or show_table."),
                   QStringLiteral("Keep each row's title short, put optional context such as a due date in detail, and do not number titles yourself; the widget numbers them."),
                   QStringLiteral("What this procedure achieves, e.g. 'Reset your Mac's SMC' or 'Connect Notion'"),
                   QStringLiteral("Optional context: how long it takes, what is needed first, which version this applies to"),
                   QStringLiteral("The steps, in order"),
                   QStringLiteral("The step the user is on right now, counting from 1."),
                   QStringLiteral("ONLY set this when you genuinely know where they are — for example you just read their screen and can see it."),
                   QStringLiteral("Omit it in almost every case."),
                   QStringLiteral("The action, as one short imperative line: 'Open System Settings'. No leading number."),
                   QStringLiteral("Optional line under it: why, what to watch for, what should happen"),};
        QTest::newRow("show_calendar_grid") << QStringLiteral("show_calendar_grid")
            << QStringList{"title", "subtitle", "year", "month", "days", "legend", "color"}
            << QStringList{"title", "year", "month", "days"}
            << QStringList{
                   QStringLiteral("Show one month as a calendar grid with certain days marked."),
                   QStringLiteral("Call this when the answer is a set of DATES within a month and the pattern matters — which days someone is free or busy, a training or release schedule, deadlines, a streak, days something happened."),
                   QStringLiteral("Days can carry a value, and when those values differ the grid shades from light to dark like an activity heatmap — pass values only when they mean something (minutes run, commits, hours booked), and leave them out when the days are simply marked or not."),
                   QStringLiteral("GIVE THE YEAR AND MONTH AS NUMBERS AND THE DAYS AS NUMBERS: do not work out which weekday anything falls on, do not pad the grid, and do not say how many days the month has — all of that is computed from the real calendar, and any day number that does not exist in that month is dropped."),
                   QStringLiteral("One month only; for a span crossing months, pick the one that answers the question."),
                   QStringLiteral("THIS TOOL DRAWS AND READS NOTHING — it does not see the user's actual calendar, and every day it marks is a day you supplied."),
                   QStringLiteral("So NEVER call it for personal-schedule questions such as 'what's on my calendar', 'am I free Thursday', or 'what does my week look like'."),
                   QStringLiteral("Those all use get_calendar_events, which returns real events and draws its own card."),
                   QStringLiteral("Never call both in one turn — that puts the user's real schedule next to an invented picture of it, and the invented one looks just as authoritative."),
                   QStringLiteral("Use this only for a set of dates that came from somewhere else entirely: a public holiday list, a release schedule, a training plan, a streak you were told about."),
                   QStringLiteral("What the marks mean, e.g. 'Training days' or 'Team availability'"),
                   QStringLiteral("Optional context line. Leave it out and the month and year are shown instead."),
                   QStringLiteral("Four-digit year, e.g. 2026"),
                   QStringLiteral("Month number, 1 for January through 12 for December"),
                   QStringLiteral("The days to mark, as numbers within this month"),
                   QStringLiteral("Short line saying what a marked day means, e.g. 'Days with a run'"),
                   QStringLiteral("Optional, defaults to blue"),
                   QStringLiteral("Day of the month, 1-31"),
                   QStringLiteral("Optional magnitude for that day — minutes, commits, hours. Only include when the days genuinely differ in degree; identical values draw the same as no values at all."),
                   QStringLiteral("Optional note for this day, listed under the grid. Use it sparingly — only the first four are shown."),};
        QTest::newRow("show_weather") << QStringLiteral("show_weather")
            << QStringList{"location"}
            << QStringList{"location"}
            << QStringList{
                   QStringLiteral("Show the weather for a place as a card: the current reading plus the next six days, which the user can switch between."),
                   QStringLiteral("Call this for ANY question about the weather, now or in the coming week — 'what's the weather', 'is it raining in Tokyo', 'how hot is it', 'do I need a jacket', 'will it rain tomorrow', 'weather this weekend'."),
                   QStringLiteral("YOU DO NOT KNOW THE WEATHER AND MUST NOT GUESS IT: this tool looks up a real, live reading itself, so pass only the place name and never a temperature or a condition."),
                   QStringLiteral("Do not call web_search for weather first — this is the tool for it, and it is current."),
                   QStringLiteral("It returns the reading to you as well, so you can comment on what it means (whether to take an umbrella, whether it is unusually warm) — but do not read the numbers back, since the user is looking at them."),
                   QStringLiteral("If the user names no place and you do not know where they are, ask them which city rather than picking one."),
                   QStringLiteral("City name, optionally with region or country to disambiguate — 'Bangalore', 'Paris, France', 'Springfield, Illinois'. Pass the place the user said; common alternate names like NYC or Bombay resolve correctly."),};
        QTest::newRow("remember_fact") << QStringLiteral("remember_fact")
            << QStringList{"fact"}
            << QStringList{"fact"}
            << QStringList{
                   QStringLiteral("The fact, phrased in third person, e.g. 'Prefers metric units'"),
                   QStringLiteral("Persist one fact locally on the user's Mac. Call ONLY when the user explicitly asks to remember, save, or keep something for later. Never infer memory from an ordinary statement or preference."),};
        QTest::newRow("forget_fact") << QStringLiteral("forget_fact")
            << QStringList{"matching"}
            << QStringList{"matching"}
            << QStringList{
                   QStringLiteral("Text to match against stored facts"),
                   QStringLiteral("Delete remembered facts containing the given text. Call when the user asks you to forget something."),};
        QTest::newRow("start_focus_timer") << QStringLiteral("start_focus_timer")
            << QStringList{"minutes", "label"}
            << QStringList{"minutes"}
            << QStringList{
                   QStringLiteral("Duration in minutes (1-240)"),
                   QStringLiteral("Short label, e.g. Focus, Deep work, Break"),
                   QStringLiteral("Start a local focus/pomodoro countdown timer shown in the notch. Suggest 25 minutes for a pomodoro, 50-90 for deep work, if the user did not specify."),};
        QTest::newRow("cancel_focus_timer") << QStringLiteral("cancel_focus_timer")
            << QStringList{}
            << QStringList{}
            << QStringList{
                   QStringLiteral("Cancel the currently running focus timer."),};
        QTest::newRow("get_focus_timer_status") << QStringLiteral("get_focus_timer_status")
            << QStringList{}
            << QStringList{}
            << QStringList{
                   QStringLiteral("Get the state of the focus timer (running, remaining time)."),};
        QTest::newRow("generate_image") << QStringLiteral("generate_image")
            << QStringList{"prompt", "style"}
            << QStringList{"prompt"}
            << QStringList{
                   QStringLiteral("A vivid visual description of the desired image"),
                   QStringLiteral("Visual style (default illustration)"),
                   QStringLiteral("Generate an image from a text description using the user's selected image provider (Gemini or Apple Intelligence). Use whenever the user asks for a picture, art, illustration, or similar."),};
        QTest::newRow("find_files") << QStringLiteral("find_files")
            << QStringList{"query", "category", "days", "limit"}
            << QStringList{}
            << QStringList{
                   QStringLiteral("Words to match in the file name, e.g. 'resume' or 'invoice'. Omit to just list recent files."),
                   QStringLiteral("Optional file-type filter"),
                   QStringLiteral("Only files modified within the last N days (e.g. 1 for yesterday, 7 for this week)"),
                   QStringLiteral("Max results (default 15, max 40)"),
                   QStringLiteral("Search the user's LOCAL MAC files by name OR by what is written inside them."),
                   QStringLiteral("This is the required tool when the user says files, my files, from files, Desktop, Documents, Downloads, or on my Mac."),
                   QStringLiteral("Never redirect those phrases to Drive or another connected app unless that app is named."),
                   QStringLiteral("Returns file names, types and dates only (NOT contents)."),
                   QStringLiteral("THE RESULTS ARE DRAWN ON SCREEN as a list the user can act on — each row offers Open and Attach on hover — so do NOT read the file names back to them; say what you found in a line ('four look like invoices — the newest is from Tuesday') and let them pick."),
                   QStringLiteral("When ONE file is clearly the one they meant and they asked you to work with it, call attach_file yourself rather than making them choose."),
                   QStringLiteral("To read a file, call attach_file with its exact path."),
                   QStringLiteral("This searches the user's OWN folders only."),
                   QStringLiteral("It holds none of the world's public data — never call it for share prices, weather, statistics or any other public figure."),};
        QTest::newRow("attach_file") << QStringLiteral("attach_file")
            << QStringList{"path"}
            << QStringList{"path"}
            << QStringList{
                   QStringLiteral("Absolute path of the file, from a find_files result"),
                   QStringLiteral("Pull a file (found via find_files) into the conversation so you can read it and the user can ask follow-up questions. Use the exact 'path' from a find_files result. Text files, PDFs, and images are all readable immediately; the file is shown to the user as an attachment."),};
        QTest::newRow("get_calendar_events") << QStringLiteral("get_calendar_events")
            << QStringList{"days_ahead"} << QStringList{}
            << QStringList{
                   QStringLiteral("How many days ahead to look (default 7, max 30)"),
                   QStringLiteral("Each event comes with an [id: …] for edit_calendar_event and delete_calendar_event, and the reply lists the calendars new events can go into."),
                   QStringLiteral("The events are shown to the user as a card, so do not list them back in your reply — answer what they actually asked."),
                   QStringLiteral("Do NOT also call show_calendar_grid: that tool draws days you supply and reads nothing, so pairing the two shows the user their real schedule beside an invented picture of it."),};
        QTest::newRow("compose_calendar_event") << QStringLiteral("compose_calendar_event")
            << QStringList{"title", "start", "end", "notes", "calendar"} << QStringList{"title", "start"}
            << QStringList{
                   QStringLiteral("ISO 8601 time in the user's timezone, e.g. 2026-10-26T06:00:00 for 6 AM locally. Include an offset only when known; never append Z to a local clock time."),
                   QStringLiteral("Optional end time; defaults to one hour after start"),
                   QStringLiteral("Optional calendar name, exactly as listed by get_calendar_events"),
                   QStringLiteral("This does NOT create the event: the user reviews it, adjusts anything, and presses Save themselves."),
                   QStringLiteral("Use the normalized times returned by this tool in your confirmation."),
                   QStringLiteral("Pass calendar only when the user names one (e.g. Work, Home); otherwise it goes into their default calendar."),};
        QTest::newRow("edit_calendar_event") << QStringLiteral("edit_calendar_event")
            << QStringList{"event_id", "title", "start", "end", "notes", "calendar"} << QStringList{"event_id"}
            << QStringList{
                   QStringLiteral("The [id: …] from get_calendar_events"),
                   QStringLiteral("New end; when only start changes the event keeps its length"),
                   QStringLiteral("Calendar to move it to, exactly as listed by get_calendar_events"),
                   QStringLiteral("For a repeating event only the one occurrence changes."),
                   QStringLiteral("Times without an offset are in the user's local timezone."),};
        QTest::newRow("delete_calendar_event") << QStringLiteral("delete_calendar_event")
            << QStringList{"event_id"} << QStringList{"event_id"}
            << QStringList{
                   QStringLiteral("This shows a confirmation card; nothing is deleted until the user presses Delete."),
                   QStringLiteral("This does not notify other attendees beyond what Calendar itself does."),};
        QTest::newRow("search_apple_notes") << QStringLiteral("search_apple_notes")
            << QStringList{"query"} << QStringList{}
            << QStringList{
                   QStringLiteral("Words to look for; empty for recent notes"),
                   QStringLiteral("Search the user's Apple Notes (the Mac's Notes app, synced with iCloud) by words in a note's title or text. Use it when they mention Apple Notes, the Notes app, or something they wrote down in a note. An empty query lists the most recently edited notes. Locked notes are not searchable. Then call read_apple_note for the full text."),};
        QTest::newRow("read_apple_note") << QStringLiteral("read_apple_note")
            << QStringList{"id"} << QStringList{"id"}
            << QStringList{QStringLiteral("Read one Apple Note in full. Pass an id from search_apple_notes."),
                           QStringLiteral("The [id: …] from search_apple_notes"),};
        QTest::newRow("create_apple_note") << QStringLiteral("create_apple_note")
            << QStringList{"title", "body", "folder"} << QStringList{"title", "body"}
            << QStringList{
                   QStringLiteral("Optional Notes folder name"),
                   QStringLiteral("Draft a new note in Apple Notes when the user asks to note something down, save it to Notes or write something up in Apple Notes. This shows an editable card; nothing is saved until the user presses Save, so no conversational confirmation is needed. Write the body as plain text with one idea per line; '- ' starts a bullet. Pass folder only when the user names one."),};
        QTest::newRow("append_to_apple_note") << QStringLiteral("append_to_apple_note")
            << QStringList{"note_id", "text"} << QStringList{"note_id", "text"}
            << QStringList{
                   QStringLiteral("Add text to the end of an existing Apple Note. Pass its id from search_apple_notes (search first if you don't have it). This shows an editable card; nothing changes until the user presses Add. Plain text, one idea per line."),};
        QTest::newRow("search_meeting_notes") << QStringLiteral("search_meeting_notes")
            << QStringList{"query", "limit"} << QStringList{}
            << QStringList{
                   QStringLiteral("Topic, person or words to find, e.g. 'pricing' or 'Odile launch date'. Omit to list recent meetings."),
                   QStringLiteral("Max meetings (default 8, max 20)"),
                   QStringLiteral("Search the meetings the user recorded with Tessaline's notetaker — their notes and full transcripts, kept on this Mac. Use it for anything about a past meeting or call: what happened, who said what, decisions, action items, dates, or what was discussed about a topic across meetings. Without a query it lists the most recent meetings, newest first, so 'my last meeting' is the first result. With a query it returns the meetings that mention it, with the matching transcript passages. Then call read_meeting_notes with a meeting's id for its full notes and transcript when the passages are not enough. In transcripts 'You' is the user and 'Others' is everyone else on the call. These are recorded meetings only, not calendar events — use the calendar for meetings that have not happened. The results are drawn as a card, so do not list the meetings back; answer the question."),};
        QTest::newRow("read_meeting_notes") << QStringLiteral("read_meeting_notes")
            << QStringList{"id"} << QStringList{"id"}
            << QStringList{
                   QStringLiteral("Meeting id from search_meeting_notes, or 'latest'"),
                   QStringLiteral("Read one recorded meeting in full: its summary, decisions, action items, key dates and the whole timestamped transcript. Pass an 'id' from search_meeting_notes, or 'latest' for the most recent recorded meeting. Answer from what it says; if the transcript does not cover the question, say so rather than guessing."),};
        QTest::newRow("draft_connected_email") << QStringLiteral("draft_connected_email")
            << QStringList{"to", "subject", "body"} << QStringList{"subject", "body"}
            << QStringList{
                   QStringLiteral("Recipient email address; empty if unknown"),
                   QStringLiteral("Complete plain-text email body"),
                   QStringLiteral("Use this for new Gmail emails. Show Tessaline's editable email card with recipient, subject and complete plain-text body. This does not send. The user edits and presses Send in the card. Do not call composio_execute with GMAIL_SEND_EMAIL. Never invent a recipient address; leave to empty if unknown."),};
        QTest::newRow("draft_connected_calendar_event") << QStringLiteral("draft_connected_calendar_event")
            << QStringList{"title", "start", "end", "notes"} << QStringList{"title", "start"}
            << QStringList{
                   QStringLiteral("Optional ISO 8601 local end; defaults to one hour later"),
                   QStringLiteral("Use this for events on the user's connected Google Calendar, including changes to an unsaved draft. Show Tessaline's editable event card with title, start, optional end and notes. This does not create the event. The user reviews and presses Save in the card. Times without an offset are in the user's local timezone, never UTC. Use the normalized times returned by this tool in your confirmation. Do not call composio_execute with GOOGLECALENDAR_CREATE_EVENT."),};
        QTest::newRow("open_url") << QStringLiteral("open_url") << QStringList{"url"} << QStringList{"url"}
            << QStringList{
                   QStringLiteral("The URL to open. Add https:// if the user just names a site or a search query."),
                   QStringLiteral("Open a URL in the user's default web browser so they can see it."),
                   QStringLiteral("ONLY when the user has asked to BE TAKEN somewhere — 'open GitHub', 'take me to the docs', 'show me that page', 'search for this in my browser'."),
                   QStringLiteral("Opening a browser is not a way of answering a question, and it is never the fallback when you are unsure"),
                   QStringLiteral("THE COMMON MISTAKE, AND IT IS THE ONLY ONE THAT MATTERS HERE: asked about something you do not know, or would rather look up, do NOT open a search page for it."),
                   QStringLiteral("Do not open a page in order to read it yourself either; you cannot see what opens."),
                   QStringLiteral("When the user genuinely wants a search in their browser, a search URL is fine, but the request has to have been for the SEARCH, not merely a question you would like to look up."),};
        QTest::newRow("open_app") << QStringLiteral("open_app") << QStringList{"name"} << QStringList{"name"}
            << QStringList{
                   QStringLiteral("The application's name as the user said it, e.g. 'WhatsApp' or 'Google Chrome'."),
                   QStringLiteral("Open (launch) a macOS application by name, e.g. 'WhatsApp', 'Notion', 'Safari', 'Visual Studio Code'. Use whenever the user asks to open, launch, start, or switch to an app installed on their Mac. Not for websites — use open_url for those."),};
        QTest::newRow("play_music") << QStringLiteral("play_music") << QStringList{"query"} << QStringList{}
            << QStringList{
                   QStringLiteral("Song, artist, playlist or genre requested; omit for resume/play some music."),
                   QStringLiteral("Play music using the user's saved preferred service, or the service explicitly named in their request."),
                   QStringLiteral("Call this for music playback, rather than choosing an arbitrary app or website."),
                   QStringLiteral("An empty query resumes music; otherwise pass only the requested song, artist, playlist or genre."),
                   QStringLiteral("If playback needs screen interaction, it offers guidance unless the user already explicitly requested an on-screen task."),
                   QStringLiteral("Do not claim playback started unless the result confirms it."),};
        QTest::newRow("read_screen") << QStringLiteral("read_screen") << QStringList{"question", "next_step"}
            << QStringList{"question"}
            << QStringList{
                   QStringLiteral("The user's question about their screen, in their own words."),
                   QStringLiteral("Read the current screen once for a visual request, including 'what is this?'.It only reads and highlights visible elements. It never clicks, types, scrolls, or controls the Mac. Use guide_screen_task instead when the user asks for help completing a task on screen."),
                   QStringLiteral("A bare 'this', 'edit', or 'help' in a writing task does not authorize a screen read."),
                   QStringLiteral("Use attached files, conversation context, or connected-app actions first for their content; never use screenshots as a silent fallback for spreadsheet/document edits."),
                   QStringLiteral("If writing or deciding from the requested screen, set next_step and finish the task in the same turn."),
                   QStringLiteral("Without next_step the tool describes/highlights the screen and ends the turn."),
                   QStringLiteral("Reuse this result instead of taking another screenshot."),
                   QStringLiteral("What you will do with what you see, once you have seen it"),
                   QStringLiteral("DO NOT set it when the user asks to be SHOWN something on screen"),
                   QStringLiteral("you get the screen TRANSCRIBED back to you as tool output and MUST then do the job yourself in this same turn"),};
        QTest::newRow("guide_screen_task") << QStringLiteral("guide_screen_task") << QStringList{"goal"}
            << QStringList{"goal"}
            << QStringList{
                   QStringLiteral("The complete on-screen task in the user's own words."),
                   QStringLiteral("Guide an explicitly requested on-screen task or concrete visible UI interaction."),
                   QStringLiteral("Procedural questions such as 'how do I add a border in this?' refer to the visible app; inspect it without asking which app the user means."),
                   QStringLiteral("General how-to questions and document/spreadsheet edits use explanations or connected-app actions first."),
                   QStringLiteral("Never silently use the screen because an action or connection is unavailable; offer guidance for a later explicit request."),
                   QStringLiteral("Include every user-supplied field value in the goal."),
                   QStringLiteral("Tessaline never clicks or types on the user's behalf; the user performs every click and entry."),
                   QStringLiteral("Esc cancels the session."),
                   QStringLiteral("Do not start another guide in the same user turn."),};
    }
    void everyToolHasItsDefinition()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, properties);
        QFETCH(QStringList, required);
        QFETCH(QStringList, sentences);

        const QString text = ToolRegistry::definition(name);
        QVERIFY2(!text.isEmpty(), qPrintable(name));
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(document.isObject());
        const QJsonObject definition = document.object();
        QCOMPARE(sorted(definition.keys()), (QStringList{"description", "input_schema", "name"}));
        QCOMPARE(definition.value("name").toString(), name);
        // The keys stand in the order the model is to read them.
        const qsizetype nameAt = text.indexOf(QStringLiteral("\"name\""));
        const qsizetype descriptionAt = text.indexOf(QStringLiteral("\"description\""));
        QVERIFY(nameAt >= 0 && nameAt < descriptionAt);
        QVERIFY(descriptionAt < text.indexOf(QStringLiteral("\"input_schema\"")));

        const QJsonObject schema = definition.value("input_schema").toObject();
        QCOMPARE(schema.value("type").toString(), QStringLiteral("object"));
        QVERIFY(schema.value("properties").isObject());
        QCOMPARE(sorted(schema.value("properties").toObject().keys()), sorted(properties));
        QStringList requiredNames;
        for (const QJsonValue entry : schema.value("required").toArray())
            requiredNames << entry.toString();
        QCOMPARE(requiredNames, required);
        QCOMPARE(schema.contains("required"), !required.isEmpty());

        QStringList texts;
        descriptions(definition, texts);
        const QString all = texts.join(QLatin1Char('\n'));
        for (const QString &sentence : std::as_const(sentences))
            QVERIFY2(all.contains(sentence), qPrintable(name + QStringLiteral(": ") + sentence));
    }

    // One file per tool, and nothing else in the folder.
    void theFolderHoldsOneFilePerTool()
    {
        const QDir folder(qEnvironmentVariable("TESSALINE_SOURCE_DIR") + QStringLiteral("/Resources/Assets/ToolDefinitions"));
        QStringList names;
        for (const QString &file : folder.entryList(QDir::Files))
            names << file;
        QCOMPARE(names.size(), 35);
        for (const QString &file : std::as_const(names)) {
            QVERIFY(file.endsWith(QLatin1String(".json")));
            QFile bundled(folder.filePath(file));
            QVERIFY(bundled.open(QIODevice::ReadOnly));
            QCOMPARE(ToolRegistry::definition(file.chopped(5)), QString::fromUtf8(bundled.readAll()));
        }
    }
};

QTEST_GUILESS_MAIN(ToolDefinitionsTest)
#include "ToolDefinitionsTest.moc"
