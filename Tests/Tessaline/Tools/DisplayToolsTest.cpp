// The ten display tools as the backend calls them: each refusal and result
// sentence, the widget each shows (kind, hints, flags) and nothing shown on
// a refusal; the weather card against loopback geocoding and forecast
// servers (a place found, an unknown place, the service down).
#include "FakeHttpServer.h"
#include "ManualClock.h"
#include "ToolCall.h"

#include "Platform/Linux/OpenMeteoGeocoder.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Weather/WeatherService.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QJsonArray>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(std::optional<double>)

namespace {

QJsonObject parsed(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// A widget's hints and flags as "kind width height replaces hides".
QString hints(const NotchWidget &widget)
{
    const auto number = [](const std::optional<double> &value) {
        return value ? QString::number(*value) : QStringLiteral("-");
    };
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(widget.kind, number(widget.preferredWidth), number(widget.preferredHeight),
             widget.replacesRepeats ? QStringLiteral("replaces") : QStringLiteral("adds"),
             widget.hidesSearchInput ? QStringLiteral("hides") : QStringLiteral("keeps"));
}

QJsonObject berlin()
{
    return QJsonObject{{"results", QJsonArray{QJsonObject{{"name", "Berlin"},
                                                          {"latitude", 52.52},
                                                          {"longitude", 13.41},
                                                          {"timezone", "Europe/Berlin"},
                                                          {"country", "Germany"}}}}};
}

QJsonObject forecast(int days)
{
    QJsonArray time, codes, highs, lows;
    for (int i = 0; i < days; ++i) {
        time.append(QDate(2026, 1, 5).addDays(i).toString(Qt::ISODate));
        codes.append(i == 0 ? 61 : 3);
        highs.append(10.5 + i);
        lows.append(-2.5 + i);
    }
    return QJsonObject{
        {"timezone", "Europe/Berlin"},
        {"current", QJsonObject{{"temperature_2m", 7.5}, {"apparent_temperature", -0.5}, {"weather_code", 61}, {"is_day", 1}}},
        {"daily", QJsonObject{{"time", time},
                              {"weather_code", codes},
                              {"temperature_2m_max", highs},
                              {"temperature_2m_min", lows}}}};
}

} // namespace

class DisplayToolsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The weather card's days are named in English, in Celsius.
        QLocale::setDefault(QLocale(QStringLiteral("en_GB")));
    }

    void buildersCarryTheirDefinitions()
    {
        ManualClock clock;
        const QList<ToolSpec> tools{ToolRegistry::showChart(clock),        ToolRegistry::showBars(clock),
                                    ToolRegistry::showPie(clock),          ToolRegistry::showProgress(clock),
                                    ToolRegistry::showScore(clock),        ToolRegistry::showTable(clock),
                                    ToolRegistry::showTiles(nullptr),      ToolRegistry::showSteps(clock),
                                    ToolRegistry::showCalendarGrid(clock), ToolRegistry::showWeather(clock, nullptr)};
        const QStringList labels{"Drawing the chart…",     "Drawing the bars…",      "Drawing the breakdown…",
                                 "Measuring it up…",       "Putting up the score…",  "Laying out the table…",
                                 "Laying out the results…", "Laying out the steps…", "Marking up the month…",
                                 "Checking the weather…"};
        for (qsizetype i = 0; i < tools.size(); ++i) {
            QCOMPARE(tools.at(i).activityLabel, labels.at(i));
            QVERIFY(!tools.at(i).definitionJSON.isEmpty());
            QCOMPARE(tools.at(i).definitionJSON, ToolRegistry::definition(tools.at(i).name));
            QVERIFY(tools.at(i).handler);
        }
    }

    // One call of a tool: what it says and what it shows ("" when it shows
    // nothing).
    void calls_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QJsonObject>("arguments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widget");

        // show_chart
        QTest::newRow("chart: no title") << "show_chart" << parsed(R"({"labels":["a","b"],"values":[1,2]})")
                                         << "Missing title." << "";
        QTest::newRow("chart: a title given as a number")
            << "show_chart" << parsed(R"({"title":5,"labels":["a","b"],"values":[1,2]})") << "Missing title." << "";
        QTest::newRow("chart: no values") << "show_chart" << parsed(R"({"title":"T","labels":["a","b"]})")
                                          << "No values to chart." << "";
        QTest::newRow("chart: counts differ")
            << "show_chart" << parsed(R"({"title":"T","labels":["a","b","c"],"values":[1,2,3,4]})")
            << "labels has 3 entries but values has 4. They must line up one-to-one; call show_chart again with "
               "matching arrays."
            << "";
        QTest::newRow("chart: one point") << "show_chart" << parsed(R"({"title":"T","labels":["a"],"values":[1]})")
                                          << "A chart needs at least two points. Answer a single value in a sentence "
                                             "instead."
                                          << "";
        QTest::newRow("chart: down, with the unit before both")
            << "show_chart" << parsed(R"({"title":"T","labels":["Mon","Tue"],"values":[20,18],"unit":"°C"})")
            << "Chart of 2 points shown to the user (°C20.0 → °C18.0, down). They can see it — comment on what it "
               "means rather than reading the numbers back."
            << "ChartPayload - - adds keeps";
        QTest::newRow("chart: up, numbers as text")
            << "show_chart" << parsed(R"({"title":"T","labels":["a","b","c"],"values":["$1.5","x",2.25,"$3"]})")
            << "Chart of 3 points shown to the user (1.5 → 3.0, up). They can see it — comment on what it means rather "
               "than reading the numbers back."
            << "ChartPayload - - adds keeps";
        QTest::newRow("chart: flat") << "show_chart" << parsed(R"({"title":"T","labels":["a","b"],"values":[4,4]})")
                                     << "Chart of 2 points shown to the user (4.0 → 4.0, flat). They can see it — "
                                        "comment on what it means rather than reading the numbers back."
                                     << "ChartPayload - - adds keeps";
        QTest::newRow("chart: two series, the top-level values ignored")
            << "show_chart"
            << parsed(R"({"title":"T","labels":["a","b"],"values":[1],"color":"red",
                         "series":[{"name":" iPhone ","values":[1,2]},{"name":"Pixel","values":[3,true]}]})")
            << "Showing a 2-line comparison chart (iPhone vs Pixel) with a colour key. They can see it — say what the "
               "comparison MEANS, which is ahead and by how much, rather than reading the numbers back."
            << "ChartPayload - - adds keeps";
        QTest::newRow("chart: series need two labels")
            << "show_chart" << parsed(R"({"title":"T","labels":["a"],"series":[{"name":"x","values":[1]}]})")
            << "A chart needs at least two labels. Answer a single value in a sentence instead." << "";
        QTest::newRow("chart: a series off by one, named by its position")
            << "show_chart"
            << parsed(R"({"title":"T","labels":["a","b","c","d"],"series":[7,{"name":"a","values":[1,2,3,4]},{"values":[1,"2",3,4]}]})")
            << "Series \"#3\" has 3 values but there are 4 labels. Every series must line up with labels one-to-one."
            << "";
        QTest::newRow("chart: a name with a placeholder stays as it is")
            << "show_chart" << parsed(R"({"title":"T","labels":["a","b"],"series":[{"name":"%1 %2","values":[1]}]})")
            << "Series \"%1 %2\" has 1 values but there are 2 labels. Every series must line up with labels one-to-one."
            << "";
        QTest::newRow("chart: a series needs a name")
            << "show_chart" << parsed(R"({"title":"T","labels":["a","b"],"series":[{"name":" \t","values":[1,2]}]})")
            << "Every series needs a name — a coloured line with nothing naming it cannot be read." << "";
        QTest::newRow("chart: an empty series is skipped")
            << "show_chart"
            << parsed(R"({"title":"T","labels":["a","b"],"series":[{"values":[]},{"name":"x","values":[1,2]}]})")
            << "A comparison needs at least two usable series — with one, pass labels and values instead." << "";

        // show_bars
        QTest::newRow("bars: arguments that are no object") << "show_bars" << QJsonObject() << "Missing title." << "";
        QTest::newRow("bars: no values") << "show_bars" << parsed(R"({"title":"T","labels":["a"],"values":["n/a"]})")
                                         << "No values to chart." << "";
        QTest::newRow("bars: counts differ")
            << "show_bars" << parsed(R"({"title":"T","labels":["a","b","c"],"values":[1,2,3,4]})")
            << "labels has 3 entries but values has 4. They must line up one-to-one; call show_bars again with "
               "matching arrays."
            << "";
        QTest::newRow("bars: one bar") << "show_bars" << parsed(R"({"title":"T","labels":["a"],"values":[1]})")
                                       << "A bar chart needs at least two bars. State a single amount in a sentence "
                                          "instead."
                                       << "";
        QTest::newRow("bars: the first of two highest")
            << "show_bars" << parsed(R"({"title":"T","labels":["Jan","Feb","Mar"],"values":[5,9,9],"summary":"sum"})")
            << "Showing 3 bars to the user, highest is Feb. They can read the chart and its headline — say what the "
               "shape MEANS rather than listing the values back."
            << "BarsPayload - - adds keeps";

        // show_pie
        QTest::newRow("pie: no values") << "show_pie" << parsed(R"({"title":"T","labels":[],"values":[]})")
                                        << "No values to break down." << "";
        QTest::newRow("pie: counts differ") << "show_pie" << parsed(R"({"title":"T","labels":["a"],"values":[1,2]})")
                                            << "labels has 1 entries but values has 2. They must line up one-to-one; "
                                               "call show_pie again with matching arrays."
                                            << "";
        QTest::newRow("pie: zero and negative parts dropped")
            << "show_pie" << parsed(R"({"title":"T","labels":["a","b","c","d","e"],"values":[5,0,-2,3,4]})")
            << "Showing a breakdown of 3 parts totalling 12.0 to the user, largest is a. They can see the chart and its "
               "legend — say what the split means rather than reading the slices back."
            << "PiePayload - - adds keeps";
        QTest::newRow("pie: two positive parts")
            << "show_pie" << parsed(R"({"title":"T","labels":["a","b","c"],"values":[5,0,3]})")
            << "A pie needs at least three positive parts — with fewer, state the split in a sentence instead." << "";

        // show_progress
        QTest::newRow("progress: no target") << "show_progress" << parsed(R"({"title":"T","value":3})")
                                             << "show_progress needs both a value and a target." << "";
        QTest::newRow("progress: zero target") << "show_progress" << parsed(R"({"title":"T","value":3,"target":"0"})")
                                               << "The target cannot be zero — there is nothing to measure against."
                                               << "";
        QTest::newRow("progress: over the target")
            << "show_progress" << parsed(R"({"title":"T","value":150,"target":100})")
            << "Showing 150.0 of 100.0 (150%) to the user as a progress bar. They can read it — say what it means or "
               "what to do about it, not the numbers again."
            << "ProgressPayload - - adds keeps";
        QTest::newRow("progress: a value given as text")
            << "show_progress" << parsed(R"({"title":"T","value":"45 GB","target":"80 GB"})")
            << "Showing 45.0 of 80.0 (56%) to the user as a progress bar. They can read it — say what it means or what "
               "to do about it, not the numbers again."
            << "ProgressPayload - - adds keeps";
        QTest::newRow("progress: a third") << "show_progress" << parsed(R"({"title":"T","value":1,"target":3})")
                                           << "Showing 1.0 of 3.0 (33%) to the user as a progress bar. They can read "
                                              "it — say what it means or what to do about it, not the numbers again."
                                           << "ProgressPayload - - adds keeps";
        QTest::newRow("progress: two thirds") << "show_progress" << parsed(R"({"title":"T","value":2,"target":3})")
                                              << "Showing 2.0 of 3.0 (67%) to the user as a progress bar. They can "
                                                 "read it — say what it means or what to do about it, not the numbers "
                                                 "again."
                                              << "ProgressPayload - - adds keeps";
        QTest::newRow("progress: a share no number holds")
            << "show_progress" << parsed(R"({"title":"T","value":1e308,"target":1e-308})")
            << "Showing 1e+308 of 1e-308 (inf%) to the user as a progress bar. They can read it — say what it means or "
               "what to do about it, not the numbers again."
            << "ProgressPayload - - adds keeps";

        // show_score
        QTest::newRow("score: one side") << "show_score" << parsed(R"({"title":"T","home_team":"A"})")
                                         << "A scoreboard needs both sides' names." << "";
        QTest::newRow("score: an unknown state is final")
            << "show_score" << parsed(R"({"title":"T","home_team":"A","away_team":"B","state":"live","home_score":"1"})")
            << "A finished match needs both scores. If you do not know the result, say so instead of drawing a "
               "scoreboard."
            << "";
        QTest::newRow("score: a fixture")
            << "show_score" << parsed(R"({"title":"T","home_team":"Arsenal","away_team":"Liverpool","state":"Upcoming"})")
            << "Showing the fixture Arsenal v Liverpool to the user. Say what is at stake, not the date again."
            << "ScorePayload - - adds keeps";
        QTest::newRow("score: a result")
            << "show_score"
            << parsed(R"({"title":"T","home_team":"India","away_team":"Australia","home_score":"245/7",
                         "away_score":"240","note_side":"neutral",
                         "stats":[{"label":"a","value":"1"},{"label":"b","value":"2","side":"AWAY"},
                                  {"label":"c","value":3},{"label":"d","value":"4"},{"label":"e","value":"5"},
                                  {"label":"f","value":"6"},{"label":"g","value":"7"},{"label":"h","value":"8"}]})")
            << "Showing the scoreline India 245/7 - 240 Australia to the user. They can read it — say what the result "
               "MEANT, and be clear about how current your knowledge is."
            << "ScorePayload - - adds keeps";

        // show_table
        QTest::newRow("table: no columns") << "show_table" << parsed(R"({"title":"T","columns":[],"rows":[["a"]]})")
                                           << "A table needs at least one column." << "";
        QTest::newRow("table: no usable rows")
            << "show_table" << parsed(R"({"title":"T","columns":["A"],"rows":["a",{"cells":"b"},[1,null],{"cells":[]}]})")
            << "No usable rows — each row must be {\"cells\": [{\"text\": \"…\"}, …]}." << "";
        QTest::newRow("table: three rows, no width")
            << "show_table" << parsed(R"({"title":"T","columns":["  Feature ","A"],"rows":[["a","b"],["c","d"],
                                         {"cells":[{"text":3,"note":"n"},{"text":"x"}]}]})")
            << "Showing a 3×2 table to the user. They can read it — say what it means or which option you would pick, "
               "rather than listing the cells back."
            << "TablePayload - - adds keeps";
        QTest::newRow("table: five rows") << "show_table"
                                          << parsed(R"({"title":"T","columns":["A"],"rows":[["1"],["2"],["3"],["4"],["5"]]})")
                                          << "Showing a 5×1 table to the user. They can read it — say what it means or "
                                             "which option you would pick, rather than listing the cells back."
                                          << "TablePayload 620 - adds keeps";
        QTest::newRow("table: seven rows")
            << "show_table"
            << parsed(R"({"title":"T","columns":["A","B","C"],"rows":[["1"],["2"],["3"],["4"],["5"],["6"],["7"]]})")
            << "Showing a 7×3 table to the user. They can read it — say what it means or which option you would pick, "
               "rather than listing the cells back."
            << "TablePayload 900 - adds keeps";

        // show_tiles
        QTest::newRow("tiles: one usable item")
            << "show_tiles" << parsed(R"({"title":"T","items":[{"title":"Dune"},{"title":"  "},"Arrival"]})")
            << "show_tiles needs at least two items — describe a single thing in a sentence instead." << "";
        QTest::newRow("tiles: two")
            << "show_tiles"
            << QJsonObject{{"title", "T"},
                           {"items", QJsonArray{QJsonObject{{"title", " Dune "}, {"link", "films/title/x"}},
                                                QJsonObject{{"title", "Arrival"}, {"link", "https://example.com"}}}}}
            << "Showing 2 tiles to the user (Dune, Arrival…). They can read them — say which you would pick or what the "
               "set means, rather than listing the items back."
            << "TilesPayload - - adds keeps";
        QTest::newRow("tiles: the first three of five")
            << "show_tiles"
            << parsed(R"({"title":"T","items":[{"title":"a"},{"title":"b"},{"title":"c"},{"title":"d"},{"title":"e"}]})")
            << "Showing 5 tiles to the user (a, b, c…). They can read them — say which you would pick or what the set "
               "means, rather than listing the items back."
            << "TilesPayload - - adds keeps";

        // show_steps
        QTest::newRow("steps: one usable step")
            << "show_steps" << parsed(R"({"title":"T","steps":["Open Settings","  ",{"detail":"x"}]})")
            << "A procedure needs at least two steps — describe a single action in a sentence instead." << "";
        QTest::newRow("steps: two") << "show_steps"
                                    << parsed(R"({"title":"T","steps":["Open Settings","  ",{"title":"Click General","detail":"d"}],"current_step":3})")
                                    << "Showing 2 numbered steps to the user. They can read them — add only what the "
                                       "list does not say, such as a warning or what to do if it fails."
                                    << "StepsPayload - - adds keeps";

        // show_calendar_grid
        QTest::newRow("grid: a year given as text")
            << "show_calendar_grid" << parsed(R"({"title":"T","year":"2026","month":3,"days":[1]})")
            << "show_calendar_grid needs a year and a month number." << "";
        QTest::newRow("grid: a year no number holds")
            << "show_calendar_grid" << parsed(R"({"title":"T","year":1e300,"month":3,"days":[1]})")
            << "show_calendar_grid needs a year and a month number." << "";
        QTest::newRow("grid: month 13") << "show_calendar_grid"
                                        << parsed(R"({"title":"T","year":2026,"month":13,"days":[1]})")
                                        << "2026-13 is not a real month. Month must be 1-12." << "";
        QTest::newRow("grid: no days") << "show_calendar_grid"
                                       << parsed(R"({"title":"T","year":2026,"month":3,"days":["3",{"day":"4"}]})")
                                       << "No days to mark — a month with nothing on it is not an answer." << "";
        // March 2026 starts on a Sunday: six week rows from Monday (228 + 104), a
        // key for the value (26) and one row of notes (34).
        QTest::newRow("grid: two days, one with a value and a note")
            << "show_calendar_grid"
            << parsed(R"({"title":"T","year":2026,"month":3,"days":[3,{"day":7,"value":40,"label":"Long run"}]})")
            << "Showing 2 marked days on a 2026-3 calendar. They can see the pattern — say what it MEANS, such as where "
               "the gaps are or how the run compares, rather than listing the dates back."
            << "CalendarGridPayload - 392 adds keeps";
        // February 2026: five rows, neither key nor notes.
        QTest::newRow("grid: plain days")
            << "show_calendar_grid" << parsed(R"({"title":"T","year":2026,"month":2.9,"days":[1,2,40]})")
            << "Showing 3 marked days on a 2026-2 calendar. They can see the pattern — say what it MEANS, such as "
               "where the gaps are or how the run compares, rather than listing the dates back."
            << "CalendarGridPayload - 294 adds keeps";

        // show_weather without a place
        QTest::newRow("weather: no place") << "show_weather" << parsed(R"({"location":""})")
                                           << "show_weather needs a location. Ask the user which city they mean."
                                           << "";
    }
    void calls()
    {
        QFETCH(QString, tool);
        QFETCH(QJsonObject, arguments);
        QFETCH(QString, text);
        QFETCH(QString, widget);
        ManualClock clock;
        ToolRegistry registry;
        const QHash<QString, ToolSpec> tools{
            {"show_chart", ToolRegistry::showChart(clock)},
            {"show_bars", ToolRegistry::showBars(clock)},
            {"show_pie", ToolRegistry::showPie(clock)},
            {"show_progress", ToolRegistry::showProgress(clock)},
            {"show_score", ToolRegistry::showScore(clock)},
            {"show_table", ToolRegistry::showTable(clock)},
            {"show_tiles", ToolRegistry::showTiles(nullptr)},
            {"show_steps", ToolRegistry::showSteps(clock)},
            {"show_calendar_grid", ToolRegistry::showCalendarGrid(clock)},
            {"show_weather", ToolRegistry::showWeather(clock, nullptr)},
        };
        const ToolCall call = ToolCall::run(tools.value(tool), arguments);
        QCOMPARE(call.text, text);
        if (widget.isEmpty()) {
            QVERIFY(call.events.isEmpty());
        } else {
            QVERIFY(call.widget());
            QCOMPARE(hints(*call.widget()), widget);
            QVERIFY(!call.widget()->id.isNull());
            QVERIFY(call.widget()->build);
        }
    }

    void argumentBytesThatAreNoObject_data()
    {
        QTest::addColumn<QByteArray>("arguments");
        QTest::newRow("not JSON") << QByteArray("title: T");
        QTest::newRow("an array") << QByteArray(R"([{"title":"T"}])");
        QTest::newRow("empty") << QByteArray();
    }
    void argumentBytesThatAreNoObject()
    {
        QFETCH(QByteArray, arguments);
        ManualClock clock;
        for (const ToolSpec &tool :
             {ToolRegistry::showChart(clock), ToolRegistry::showBars(clock), ToolRegistry::showPie(clock),
              ToolRegistry::showProgress(clock), ToolRegistry::showScore(clock), ToolRegistry::showTable(clock),
              ToolRegistry::showTiles(nullptr), ToolRegistry::showSteps(clock), ToolRegistry::showCalendarGrid(clock)}) {
            const ToolCall call = ToolCall::run(tool, arguments);
            QCOMPARE(call.text, QStringLiteral("Missing title."));
            QVERIFY(call.events.isEmpty());
        }
    }

    void weatherFromTheServices()
    {
        ManualClock clock;
        HttpSession http(clock);
        FakeHttpServer geocoding(clock);
        FakeHttpServer forecasts(clock);
        QVERIFY(geocoding.listen());
        QVERIFY(forecasts.listen());
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        defaults.setString(WeatherService::geocodingHostKey, geocoding.baseURL().toString());
        defaults.setString(WeatherService::forecastHostKey, forecasts.baseURL().toString());
        Platform::OpenMeteoGeocoder geocoder(http, [&defaults] { return WeatherService::geocodingHost(defaults); });
        auto weather = std::make_shared<WeatherService>(http, geocoder, defaults);
        geocoding.route("GET", QStringLiteral("/v1/search"), [](const RecordedRequest &request) {
            if (request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded) == QStringLiteral("Berlin"))
                return FakeResponse::json(berlin());
            return FakeResponse::json(QJsonObject{{"generationtime_ms", 0.5}});
        });
        const ToolSpec tool = ToolRegistry::showWeather(clock, weather);

        forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(forecast(3)));
        const ToolCall found = ToolCall::run(tool, parsed(R"({"location":"Berlin"})"));
        QVERIFY(found.widget());
        QCOMPARE(hints(*found.widget()), QStringLiteral("WeatherPayload - 276 replaces keeps"));
        QVERIFY2(found.text.startsWith(QStringLiteral("Showing the user a weather card for Berlin: now 8°C, Rain, feels "
                                                      "like -1°C, high ")),
                 qPrintable(found.text));
        QVERIFY2(found.text.contains(QStringLiteral(" Coming days (high/low): ")), qPrintable(found.text));
        QVERIFY2(found.text.endsWith(QStringLiteral("Overcast, 13/-1°C.")), qPrintable(found.text));

        const ToolCall unknown = ToolCall::run(tool, parsed(R"({"location":"Atlantis"})"));
        QCOMPARE(unknown.text, QStringLiteral("I couldn't find a place called Atlantis."));
        QVERIFY(unknown.events.isEmpty());

        forecasts.enqueue("GET", QStringLiteral("/v1/forecast"), FakeResponse::json(QJsonObject{}, 503));
        const ToolCall down = ToolCall::run(tool, parsed(R"({"location":"Berlin"})"));
        QCOMPARE(down.text, QStringLiteral("The weather service didn't respond."));
        QVERIFY(down.events.isEmpty());

        // An empty place never reaches the services.
        const qsizetype asked = geocoding.requests().size();
        QCOMPARE(ToolCall::run(tool, parsed(R"({"location":""})")).text,
                 QStringLiteral("show_weather needs a location. Ask the user which city they mean."));
        QCOMPARE(geocoding.requests().size(), asked);
    }
};

QTEST_MAIN(DisplayToolsTest)
#include "DisplayToolsTest.moc"
