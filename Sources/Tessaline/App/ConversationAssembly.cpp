// The conversation and its local tools, and the conversation's callbacks.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Platform/Linux/DesktopWorkspace.h"
#include "Platform/Linux/OpenMeteoGeocoder.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"
#include "Tessaline/Features/Weather/WeatherService.h"
#include "Tessaline/Tools/LocalTools.h"
#include "Drawing/ReduceMotion.h"
#include <QPointer>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Core/HttpSession.h"

namespace Tessaline {

using namespace DelegateSupport;

void ConversationAssembly::build(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    app.m_conversation = std::make_unique<ConversationViewModel>(
        *app.m_focusTimer, *app.m_memory, *app.m_calendar,
        ConversationViewModel::Services{app.clock(), app.defaults(), *app.m_analytics, *app.m_auth, *app.m_http, app.connectivity(),
                                        *ReduceMotion::shared(), *app.m_speechEngines});
    // The conversation's local tools, over the services that live as long
    // as the application.
    app.m_fileIndex = std::make_unique<FileIndex>(app.clock(), app.m_services.metadataSearch.get());
    app.m_geocoder = std::make_unique<Platform::OpenMeteoGeocoder>(
        *app.m_http, [defaults = &app.defaults()] { return WeatherService::geocodingHost(*defaults); });
    app.m_weather = std::make_shared<WeatherService>(*app.m_http, *app.m_geocoder, app.defaults());
    app.m_images = std::make_shared<GeminiImageProvider>(app.m_auth.get());
    app.m_workspace = std::make_unique<Platform::DesktopWorkspace>(app.clock());
    LocalTools::wire(app.m_conversation->tools(), {.clock = app.clock(),
                                               .conversation = app.m_conversation.get(),
                                               .weather = app.m_weather,
                                               .images = app.m_images,
                                               .files = app.m_fileIndex.get(),
                                               .calendar = app.m_calendar.get(),
                                               .notes = std::make_shared<AppleNotesService>(app.clock()),
                                               .meetingNotes = [self = &app] { return self->meetingNotes().notes(); },
                                               .workspace = app.m_workspace.get(),
                                               .screenCapture = [self = &app] { return self->m_screenCapture.get(); }});
}

void ConversationAssembly::connect(AppDelegate &app)
{
    const QPointer<AppDelegate> self(&app);
    ConversationViewModel &conversation = *app.m_conversation;
    // The conversation closes the notch after an answer, collapses it while a
    // compact-voice answer is prepared, and opens it again to show it.
    const auto closeNotch = [self] {
        if (self)
            self->m_viewModel->close();
    };
    conversation.onRequestAutoClose = closeNotch;
    conversation.onRequestCollapse = closeNotch;
    conversation.onRequestReopen = [self] {
        if (self)
            self->m_viewModel->open(true);
    };
    conversation.onEmptyVoiceTurn = closeNotch;
    conversation.onHighlightRegion = [self](const ScreenHighlight &highlight) {
        if (self)
            self->m_spotlight->show(highlight, AppDelegate::highlightRegionDuration);
    };
    conversation.onShowPointedHighlight = [self](const ScreenHighlight &highlight) {
        if (self)
            self->m_spotlight->show(highlight, AppDelegate::pointedHighlightDuration);
    };
    conversation.onHidePointedHighlight = [self] {
        if (self)
            self->m_spotlight->fadeOut(AppDelegate::pointedHighlightFade);
    };
    conversation.onScreenReadingChanged = [self](bool reading) {
        if (!self)
            return;
        if (reading)
            self->showScreenGlow();
        else
            self->m_screenGlow->hide();
    };
    // Every turn offers the MCP servers' tools.
    conversation.mcpToolSpecs = [self] { return self ? self->m_mcp->toolSpecs() : QList<ToolSpec>{}; };
    conversation.setOpenPrivacyPane([self](const QString &anchor) {
        if (self)
            self->privacyPanes().open(Platform::PrivacyPanes::address(anchor));
    });
}

} // namespace Tessaline
