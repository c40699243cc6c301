#pragma once

#include "ConversationParts.h"
#include "FakeDesktopWindows.h"
#include "FakeHaptics.h"
#include "ManualClock.h"
#include "ScriptedAgentProvider.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QQuickItem>
#include <QTest>

#include <cmath>

namespace Tessaline::Testing {

// The root notch view in its real panel on the test's X server, over a real
// conversation and every other surface's model, on a manual clock and with
// the X desktop's calls recorded; the conversation's turns are the test's to
// play (`agent`). Tests that draw the notch share it.
struct PanelDefaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    PanelDefaults() { DefaultsKey::registerDefaults(defaults); }
};

struct NotchPanel : PanelDefaults
{
    ManualClock clock;
    ProductAnalytics analytics{defaults, clock};
    FakeHaptics haptics;
    NotchViewModel shell{defaults, clock, analytics, haptics};
    FocusTimerManager focusTimer{clock};
    ConversationParts parts{clock, defaults, analytics};
    std::shared_ptr<ScriptedAgentProvider> agent = std::make_shared<ScriptedAgentProvider>();
    ConversationViewModel conversation{focusTimer, parts.memory, parts.calendar, parts.services(), agent};
    MusicManager music{defaults, clock};
    PermissionsOnboarding onboarding{clock};
    BrackwelDictationViewModel brackwel{
        BrackwelDictationViewModel::Services{.clock = clock, .engines = parts.speech.engines(), .defaults = defaults}};
    SystemHUDMonitor hud;
    SpeechService cardVoice{parts.speech.engines()};
    ProactiveCoordinator proactive{&cardVoice};
    SelectionAssistController selection{clock};
    Notetaker notetaker{clock};
    OnboardingNarrationPlayer narration{clock};
    FakeDesktopWindows desktop;
    NotchWindow window{shell,
                       NotchEnvironment{&conversation, &music, &onboarding, &brackwel, &hud, &proactive, &selection,
                                        &notetaker, narration.levels()},
                       NotchContentModel::Collaborators{clock, defaults, analytics, desktop},
                       [] {}};

    // Waits until the notch has come to rest at `size` and grabs the panel;
    // a null image when it does not, or when the notch state's drawn size is
    // more than half a point off.
    QImage settleAt(QSizeF size)
    {
        const auto *notch = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("notch"));
        // Generous: the sanitized build on a busy machine draws slowly.
        if (!QTest::qWaitFor([&] { return QSizeF(notch->width(), notch->height()) == size; }, 15000)) {
            qWarning() << "drawn" << notch->size() << "expected" << size;
            return {};
        }
        // A strip that came fades in.
        const auto *strip = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("stripRow"));
        const bool faded = QTest::qWaitFor([&] {
            const auto *shown = strip->property("item").value<QQuickItem *>();
            return !shown || shown->opacity() == 1;
        }, 5000);
        if (!faded)
            return {};
        const QSizeF reported = shell.drawnSize();
        if (std::abs(reported.width() - size.width()) > 0.5 || std::abs(reported.height() - size.height()) > 0.5) {
            qWarning() << "reported" << reported << "expected" << size;
            return {};
        }
        return window.grabWindow();
    }

    // Waits until the notch has stopped changing size for a moment and
    // grabs the panel; a null image when it does not come to rest, or when
    // the notch state's drawn size is more than half a point off.
    QImage settle()
    {
        const auto *notch = window.rootObject()->findChild<QQuickItem *>(QStringLiteral("notch"));
        QSizeF last(-1, -1);
        int steady = 0;
        const bool rested = QTest::qWaitFor([&] {
            const QSizeF now(notch->width(), notch->height());
            steady = now == last ? steady + 1 : 0;
            last = now;
            return steady >= 20;
        }, 8000);
        if (!rested)
            return {};
        return settleAt(last);
    }

    // The panel's input region, within the half point the reports allow.
    [[nodiscard]] bool inputRegionIs(const QRectF &expected) const
    {
        const QRectF region = desktop.regions.value(&window);
        return std::abs(region.left() - expected.left()) <= 0.5 && std::abs(region.width() - expected.width()) <= 1
               && region.top() == expected.top() && std::abs(region.height() - expected.height()) <= 0.5;
    }
};

} // namespace Tessaline::Testing
