#include "Tessaline/Conversation/TurnTools.h"

namespace Tessaline::TurnTools {

namespace {

struct Row
{
    const char16_t *name;
    const char16_t *label;
};

bool has(const Conditions &conditions, PersonalDataSource source)
{
    return conditions.sources && conditions.sources->contains(source);
}

} // namespace

QList<ToolSpec> build(const Conditions &c, const ToolRegistry &registry, const ToolTurn &turn,
                      const QList<ToolSpec> &mcpTools)
{
    QList<ToolSpec> tools;
    const auto append = [&](const Row &row) {
        tools.append(registry.make(QString::fromUtf16(row.name), QString::fromUtf16(row.label), turn));
    };
    const auto insertFirst = [&](const Row &row) {
        tools.prepend(registry.make(QString::fromUtf16(row.name), QString::fromUtf16(row.label), turn));
    };

    // Always offered, in this order.
    static constexpr Row always[] = {
        {u"open_app", u"Opening the app…"},
        {u"start_focus_timer", u"Starting the timer…"},
        {u"cancel_focus_timer", u"Stopping the timer…"},
        {u"get_focus_timer_status", u"Checking the timer…"},
        {u"generate_image", u"Generating an image…"},
        {u"show_chart", u"Drawing the chart…"},
        {u"show_tiles", u"Laying out the results…"},
        {u"show_table", u"Laying out the table…"},
        {u"show_pie", u"Drawing the breakdown…"},
        {u"show_bars", u"Drawing the bars…"},
        {u"show_score", u"Putting up the score…"},
        {u"show_steps", u"Laying out the steps…"},
        {u"show_progress", u"Measuring it up…"},
        {u"show_calendar_grid", u"Marking up the month…"},
        {u"show_weather", u"Checking the weather…"},
    };
    for (const Row &row : always)
        append(row);

    // Its handler makes the app catalogue or a service's connection card
    // for this turn's answer (the widget maker of the connection cards).
    append({u"show_app_connections", u"Preparing your apps…"});

    // At most one screen tool; the builder of "read_screen" picks its own
    // label.
    if (c.screenIntent == ScreenAccessIntent::guide)
        append({u"guide_screen_task", u"Preparing your guide…"});
    else if (c.screenIntent == ScreenAccessIntent::read)
        append({u"read_screen", u""});

    if (c.musicExplicit)
        insertFirst({u"play_music", u"Opening your music…"});

    if (c.calendarOn) {
        append({u"get_calendar_events", u"Checking your calendar…"});
        append({u"compose_calendar_event", u"Drafting the event…"});
        append({u"edit_calendar_event", u"Preparing the change…"});
        append({u"delete_calendar_event", u"Finding the event…"});
    }

    append({u"draft_connected_email", u"Drafting the email…"});
    append({u"draft_connected_calendar_event", u"Drafting the event…"});

    if (c.rememberAsked)
        append({u"remember_fact", u"Saving to memory…"});
    if (c.forgetAsked)
        append({u"forget_fact", u"Updating memory…"});

    if (c.browserExplicit)
        insertFirst({u"open_url", u"Opening in your browser…"});

    if (c.fileIndexPresent && has(c, PersonalDataSource::localFiles)) {
        append({u"find_files", u"Searching your files…"});
        append({u"attach_file", u"Opening the file…"});
    }

    if (c.appleNotesOn) {
        append({u"create_apple_note", u"Drafting the note…"});
        append({u"append_to_apple_note", u"Preparing the addition…"});
        if (has(c, PersonalDataSource::appleNotes)) {
            append({u"search_apple_notes", u"Searching your notes…"});
            append({u"read_apple_note", u"Reading the note…"});
        }
    }

    if (c.meetingNotesExist && has(c, PersonalDataSource::meetings)) {
        append({u"search_meeting_notes", u"Looking through your meetings…"});
        append({u"read_meeting_notes", u"Reading the meeting…"});
    }

    tools.append(mcpTools);
    return tools;
}

QStringList names(const QList<ToolSpec> &tools)
{
    QStringList list;
    for (const ToolSpec &tool : tools)
        list << tool.name;
    return list;
}

} // namespace Tessaline::TurnTools
