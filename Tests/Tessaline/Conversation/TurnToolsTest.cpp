// Which tools a turn offers, in which order, for the settings and sources of
// its question; and how the personal-source scope carries over to
// follow-ups.
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/TurnTools.h"

#include <QTest>

using namespace Tessaline;
using Conditions = TurnTools::Conditions;
using Scope = ConversationViewModel::SourceScope;

Q_DECLARE_METATYPE(Conditions)

namespace {

const QStringList always{
    "open_app",    "start_focus_timer", "cancel_focus_timer", "get_focus_timer_status", "generate_image",
    "show_chart",  "show_tiles",        "show_table",         "show_pie",               "show_bars",
    "show_score",  "show_steps",        "show_progress",      "show_calendar_grid",     "show_weather",
    "show_app_connections",
};
const QStringList drafts{"draft_connected_email", "draft_connected_calendar_event"};

Conditions with(std::function<void(Conditions &)> change)
{
    Conditions conditions;
    change(conditions);
    return conditions;
}

ToolSpec mcpTool(const QString &name)
{
    ToolSpec tool;
    tool.name = name;
    tool.activityLabel = QStringLiteral("Using Files…");
    return tool;
}

QCoro::Task<QString> answerWith(QString text, QByteArray, ToolContext)
{
    co_return text;
}

} // namespace

class TurnToolsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void toolsOfATurn_data()
    {
        QTest::addColumn<Conditions>("conditions");
        QTest::addColumn<QStringList>("names");
        using S = PersonalDataSource;

        QTest::newRow("nothing optional: eighteen tools") << Conditions{} << always + drafts;
        QTest::newRow("a guide") << with([](Conditions &c) { c.screenIntent = ScreenAccessIntent::guide; })
                                 << always + QStringList{"guide_screen_task"} + drafts;
        QTest::newRow("reading the screen") << with([](Conditions &c) { c.screenIntent = ScreenAccessIntent::read; })
                                            << always + QStringList{"read_screen"} + drafts;
        QTest::newRow("the calendar")
            << with([](Conditions &c) { c.calendarOn = true; })
            << always
                   + QStringList{"get_calendar_events", "compose_calendar_event", "edit_calendar_event",
                                 "delete_calendar_event"}
                   + drafts;
        QTest::newRow("files need the local source") << with([](Conditions &c) { c.fileIndexPresent = true; })
                                                     << always + drafts;
        QTest::newRow("files need the index")
            << with([](Conditions &c) { c.sources = PersonalDataSources{S::localFiles}; }) << always + drafts;
        QTest::newRow("files")
            << with([](Conditions &c) {
                   c.fileIndexPresent = true;
                   c.sources = PersonalDataSources{S::localFiles, S::email};
               })
            << always + drafts + QStringList{"find_files", "attach_file"};
        QTest::newRow("notes are written without the source")
            << with([](Conditions &c) { c.appleNotesOn = true; })
            << always + drafts + QStringList{"create_apple_note", "append_to_apple_note"};
        QTest::newRow("notes are searched with the source")
            << with([](Conditions &c) {
                   c.appleNotesOn = true;
                   c.sources = PersonalDataSources{S::appleNotes};
               })
            << always + drafts
                   + QStringList{"create_apple_note", "append_to_apple_note", "search_apple_notes", "read_apple_note"};
        QTest::newRow("the notes source without the switch")
            << with([](Conditions &c) { c.sources = PersonalDataSources{S::appleNotes}; }) << always + drafts;
        QTest::newRow("meetings need a stored note")
            << with([](Conditions &c) { c.sources = PersonalDataSources{S::meetings}; }) << always + drafts;
        QTest::newRow("meetings")
            << with([](Conditions &c) {
                   c.meetingNotesExist = true;
                   c.sources = PersonalDataSources{S::meetings};
               })
            << always + drafts + QStringList{"search_meeting_notes", "read_meeting_notes"};
        QTest::newRow("remembering and forgetting")
            << with([](Conditions &c) {
                   c.rememberAsked = true;
                   c.forgetAsked = true;
               })
            << always + drafts + QStringList{"remember_fact", "forget_fact"};
        QTest::newRow("a page and music go first, the page before the music")
            << with([](Conditions &c) {
                   c.browserExplicit = true;
                   c.musicExplicit = true;
               })
            << QStringList{"open_url", "play_music"} + always + drafts;
        QTest::newRow("everything at once")
            << with([](Conditions &c) {
                   c.sources = PersonalDataSources{S::localFiles, S::appleNotes, S::meetings};
                   c.fileIndexPresent = c.appleNotesOn = c.calendarOn = c.browserExplicit = c.rememberAsked =
                       c.forgetAsked = c.meetingNotesExist = c.musicExplicit = true;
                   c.screenIntent = ScreenAccessIntent::read;
               })
            << QStringList{"open_url", "play_music"} + always
                   + QStringList{"read_screen", "get_calendar_events", "compose_calendar_event", "edit_calendar_event",
                                 "delete_calendar_event"}
                   + drafts
                   + QStringList{"remember_fact", "forget_fact", "find_files", "attach_file", "create_apple_note",
                                 "append_to_apple_note", "search_apple_notes", "read_apple_note",
                                 "search_meeting_notes", "read_meeting_notes", "mcp_read", "mcp_write"};
    }

    void toolsOfATurn()
    {
        QFETCH(Conditions, conditions);
        QFETCH(QStringList, names);
        const bool withMcp = names.contains(QStringLiteral("mcp_read"));
        const QList<ToolSpec> mcp = withMcp ? QList{mcpTool("mcp_read"), mcpTool("mcp_write")} : QList<ToolSpec>{};
        const QList<ToolSpec> tools = TurnTools::build(conditions, ToolRegistry(), ToolTurn(), mcp);
        QCOMPARE(TurnTools::names(tools), names);
    }

    // Each listed tool carries its label; one that is not wired has no
    // definition, so the backend client does not offer it. A wired one gets
    // its builder's definition and handler.
    void wiredToolsComeFromTheirBuilders()
    {
        ToolRegistry registry;
        registry.add(QStringLiteral("show_chart"), [](const ToolTurn &turn) {
            ToolSpec tool;
            tool.definitionJSON = QStringLiteral(R"({"name":"show_chart","description":"Shows a chart"})");
            tool.handler = [question = turn.question](QByteArray arguments, ToolContext context) {
                return answerWith(question, std::move(arguments), std::move(context));
            };
            return tool;
        });
        ToolTurn turn;
        turn.question = QStringLiteral("chart my steps");
        const QList<ToolSpec> tools = TurnTools::build(Conditions{}, registry, turn, {});
        const ToolSpec &chart = tools.at(5);
        QCOMPARE(chart.name, QStringLiteral("show_chart"));
        QCOMPARE(chart.activityLabel, QStringLiteral("Drawing the chart…"));
        QVERIFY(!chart.definitionJSON.isEmpty());
        QVERIFY(chart.handler);
        const ToolSpec &table = tools.at(7);
        QCOMPARE(table.activityLabel, QStringLiteral("Laying out the table…"));
        QVERIFY(table.definitionJSON.isEmpty());
        QVERIFY(!table.handler);
    }

    void sourceScope_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("used");
        // Each step: "N" names the email source, "F" is a contextual
        // follow-up, "O" is anything else; each use: "E" the email source, "-"
        // no source.
        QTest::newRow("a named source, then three follow-ups") << "NFFF" << "EEEE";
        QTest::newRow("the fourth follow-up gets nothing") << "NFFFF" << "EEEE-";
        QTest::newRow("an unrelated question ends the scope") << "NFOF" << "EE--";
        QTest::newRow("naming again restarts the count") << "NFFNFFF" << "EEEEEEE";
        QTest::newRow("a follow-up with no scope") << "FF" << "--";
    }

    void sourceScope()
    {
        QFETCH(QString, steps);
        QFETCH(QString, used);
        const PersonalDataSources email{PersonalDataSource::email};
        Scope scope;
        QString got;
        for (const QChar step : steps) {
            const auto requested = step == QLatin1Char('N') ? std::optional(email) : std::nullopt;
            auto [sources, next] = ConversationViewModel::scopeStep(scope, requested, step == QLatin1Char('F'));
            scope = next;
            got += sources == email ? QLatin1Char('E') : sources ? QLatin1Char('?') : QLatin1Char('-');
        }
        QCOMPARE(got, used);
        if (!used.endsWith(QLatin1Char('E')))
            QCOMPARE(scope, Scope{});
    }
};

QTEST_GUILESS_MAIN(TurnToolsTest)
#include "TurnToolsTest.moc"
