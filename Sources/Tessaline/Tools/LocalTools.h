#pragma once

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <memory>

class QObject;

namespace Tessaline {

class AppleNotesService;
class CalendarService;
class Clock;
class FileIndex;
class ImageGenerating;
class ScreenCaptureService;
class ToolRegistry;
namespace Platform {
class Workspace;
}
class WeatherService;

// The local tools wired into a conversation's registry once, where the
// conversation is made, with the services that live as long as the
// application; the focus timer and the remembered facts come with each turn
// (`ToolTurn`).
namespace LocalTools {

struct Services
{
    Clock &clock;
    // The conversation the tiles and the file list report to (a
    // WidgetConversation).
    QPointer<QObject> conversation;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<ImageGenerating> images;
    // The file tools are left unwired without an index.
    FileIndex *files = nullptr;
    // The application's calendar service, which outlives the conversation;
    // the calendar tools are left unwired without it.
    CalendarService *calendar = nullptr;
    // The notes tools are left unwired without a notes service.
    std::shared_ptr<AppleNotesService> notes;
    // The stored meeting notes, read on the main thread when a meeting tool
    // is called; the meeting tools are left unwired without it.
    std::function<QList<MeetingNote>()> meetingNotes = {};
    // Web pages, applications and music; the browser, app and music tools
    // are left unwired without it.
    Platform::Workspace *workspace = nullptr;
    // The application's screen capture, for the screen tools (made after
    // the tools are wired, so asked for when a turn reads the screen).
    std::function<ScreenCaptureService *()> screenCapture;
};

// The chart, layout, memory, focus-timer, image, file, calendar and notes
// tools.
void wire(ToolRegistry &registry, const Services &services);

} // namespace LocalTools

} // namespace Tessaline
