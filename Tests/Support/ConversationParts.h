#pragma once

#include "CalendarFolder.h"
#include "FakeKeychain.h"
#include "FakeNetworkPathMonitor.h"
#include "SpeechRig.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/Connectivity.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Drawing/ReduceMotion.h"

namespace Tessaline::Testing {

// The collaborators a conversation is made with, in memory: the HTTP session,
// a keychain, the account store over them (signed out), a connectivity
// monitor the test drives, a reduce-motion switch read from the environment,
// the memory store of the test's home folder, a calendar service over a
// calendars folder of its own in the user's zone `timeZone` (calendar
// consent is whatever the test stores), and scripted speech engines (link
// TessalineSpeechTestSupport).
struct ConversationParts
{
    Clock &clock;
    Preferences &defaults;
    ProductAnalytics &analytics;
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore keychainStore{keychain};
    AuthStore auth{keychainStore, http, AppConfig(defaults), defaults, analytics};
    FakeNetworkPathMonitor path;
    Connectivity connectivity{path};
    ReduceMotion reduceMotion;
    MemoryStore memory;
    CalendarFolder calendarFolder;
    QTimeZone timeZone{"Europe/London"};
    std::shared_ptr<Platform::IcsCalendarStore> calendarStore =
        std::make_shared<Platform::IcsCalendarStore>(calendarFolder.path(), defaults, clock);
    CalendarService calendar{calendarStore, [this] { return timeZone; }};
    SpeechRig speech{clock};

    ConversationParts(Clock &clock, Preferences &defaults, ProductAnalytics &analytics)
        : clock(clock), defaults(defaults), analytics(analytics)
    {
        speech.defaults = &defaults;
        speech.analytics = &analytics;
    }

    [[nodiscard]] ConversationViewModel::Services services()
    {
        return {clock, defaults, analytics, auth, http, connectivity, reduceMotion, speech.engines()};
    }
};

} // namespace Tessaline::Testing
