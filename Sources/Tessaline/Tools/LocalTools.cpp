#include "Tessaline/Tools/LocalTools.h"

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Tools/ToolRegistry.h"

namespace Tessaline::LocalTools {

namespace {

// The store's list at the moment of the call.
QCoro::Task<QList<MeetingNote>> currentNotes(std::function<QList<MeetingNote>()> notes)
{
    co_return notes();
}

} // namespace

void wire(ToolRegistry &registry, const Services &services)
{
    const QPointer<Clock> clock(&services.clock);
    const std::function<ScreenCaptureService *()> capture = services.screenCapture;
    // A tool whose service is gone is offered without a definition, which
    // leaves it out of the turn.
    const auto drawing = [&registry, clock](const QString &name, ToolSpec (*build)(Clock &)) {
        registry.add(name, [clock, build](const ToolTurn &) { return clock ? build(*clock) : ToolSpec(); });
    };
    drawing(QStringLiteral("show_chart"), &ToolRegistry::showChart);
    drawing(QStringLiteral("show_bars"), &ToolRegistry::showBars);
    drawing(QStringLiteral("show_pie"), &ToolRegistry::showPie);
    drawing(QStringLiteral("show_progress"), &ToolRegistry::showProgress);
    drawing(QStringLiteral("show_score"), &ToolRegistry::showScore);
    drawing(QStringLiteral("show_table"), &ToolRegistry::showTable);
    drawing(QStringLiteral("show_steps"), &ToolRegistry::showSteps);
    drawing(QStringLiteral("show_calendar_grid"), &ToolRegistry::showCalendarGrid);
    registry.add(QStringLiteral("show_tiles"), [conversation = services.conversation](const ToolTurn &) {
        return ToolRegistry::showTiles(conversation);
    });
    registry.add(QStringLiteral("show_weather"), [clock, weather = services.weather](const ToolTurn &) {
        return clock ? ToolRegistry::showWeather(*clock, weather) : ToolSpec();
    });

    registry.add(QStringLiteral("remember_fact"), [](const ToolTurn &turn) {
        return turn.memory ? ToolRegistry::rememberFact(*turn.memory) : ToolSpec();
    });
    registry.add(QStringLiteral("forget_fact"), [](const ToolTurn &turn) {
        return turn.memory ? ToolRegistry::forgetFact(*turn.memory) : ToolSpec();
    });
    registry.add(QStringLiteral("start_focus_timer"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::startFocusTimer(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("cancel_focus_timer"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::cancelFocusTimer(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("get_focus_timer_status"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::focusTimerStatus(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("generate_image"), [images = services.images](const ToolTurn &) {
        return ToolRegistry::generateImage(images);
    });

    registry.add(QStringLiteral("show_app_connections"), [](const ToolTurn &turn) {
        return ToolRegistry::showAppConnections(turn.appConnectionsWidget);
    });
    registry.add(QStringLiteral("draft_connected_email"), [conversation = services.conversation](const ToolTurn &turn) {
        return ToolRegistry::draftConnectedEmail(turn.managed, conversation);
    });
    registry.add(QStringLiteral("draft_connected_calendar_event"),
                 [conversation = services.conversation](const ToolTurn &turn) {
                     return ToolRegistry::draftConnectedCalendarEvent(turn.managed, conversation);
                 });

    registry.add(QStringLiteral("read_screen"), [clock, capture](const ToolTurn &turn) {
        return ToolRegistry::readScreen(ToolRegistry::ScreenServices::standard(turn.auth, clock, capture), turn.screenGate);
    });
    registry.add(QStringLiteral("guide_screen_task"), [clock, capture](const ToolTurn &turn) {
        return ToolRegistry::guideScreenTask(ToolRegistry::ScreenServices::standard(turn.auth, clock, capture), turn.screenGate);
    });
    if (Platform::Workspace *workspace = services.workspace) {
        registry.add(QStringLiteral("open_url"), [workspace](const ToolTurn &turn) {
            return ToolRegistry::openURL(turn.browserGate, *workspace);
        });
        registry.add(QStringLiteral("open_app"), [workspace](const ToolTurn &) { return ToolRegistry::openApp(*workspace); });
        registry.add(QStringLiteral("play_music"), [workspace, clock, capture](const ToolTurn &turn) {
            const ToolSpec guide =
                ToolRegistry::guideScreenTask(ToolRegistry::ScreenServices::standard(turn.auth, clock, capture), turn.screenGate);
            return ToolRegistry::playMusic({workspace, turn.musicService, turn.screenGate, guide.handler});
        });
    }

    if (CalendarService *calendar = services.calendar) {
        const auto calendarTool = [&registry, calendar, conversation = services.conversation](
                                      const QString &name, ToolSpec (*build)(CalendarService &, QPointer<QObject>)) {
            registry.add(name, [calendar, conversation, build](const ToolTurn &) { return build(*calendar, conversation); });
        };
        calendarTool(QStringLiteral("get_calendar_events"), &ToolRegistry::getCalendarEvents);
        calendarTool(QStringLiteral("compose_calendar_event"), &ToolRegistry::createCalendarEvent);
        calendarTool(QStringLiteral("edit_calendar_event"), &ToolRegistry::editCalendarEvent);
        calendarTool(QStringLiteral("delete_calendar_event"), &ToolRegistry::deleteCalendarEvent);
    }
    if (const std::shared_ptr<AppleNotesService> notes = services.notes) {
        registry.add(QStringLiteral("search_apple_notes"),
                     [notes](const ToolTurn &) { return ToolRegistry::searchAppleNotes(notes); });
        registry.add(QStringLiteral("read_apple_note"),
                     [notes](const ToolTurn &) { return ToolRegistry::readAppleNote(notes); });
        registry.add(QStringLiteral("create_apple_note"), [notes, conversation = services.conversation](const ToolTurn &) {
            return ToolRegistry::createAppleNote(notes, conversation);
        });
        registry.add(QStringLiteral("append_to_apple_note"), [notes, conversation = services.conversation](const ToolTurn &) {
            return ToolRegistry::appendAppleNote(notes, conversation);
        });
    }

    if (const std::function<QList<MeetingNote>()> meetingNotes = services.meetingNotes) {
        const ToolRegistry::MeetingNotesProvider provider = [meetingNotes] { return currentNotes(meetingNotes); };
        registry.add(QStringLiteral("search_meeting_notes"),
                     [provider, clock, conversation = services.conversation](const ToolTurn &) {
                         return ToolRegistry::searchMeetingNotes(provider, clock, conversation);
                     });
        registry.add(QStringLiteral("read_meeting_notes"),
                     [provider, clock](const ToolTurn &) { return ToolRegistry::readMeetingNotes(provider, clock); });
    }

    if (!services.files)
        return;
    registry.add(QStringLiteral("find_files"),
                 [files = QPointer(services.files), clock, conversation = services.conversation](const ToolTurn &) {
                     return files && clock ? ToolRegistry::findFiles(*files, *clock, conversation) : ToolSpec();
                 });
    registry.add(QStringLiteral("attach_file"), [files = QPointer(services.files), clock](const ToolTurn &) {
        return files && clock ? ToolRegistry::attachFile(*files, *clock) : ToolSpec();
    });
}

} // namespace Tessaline::LocalTools
