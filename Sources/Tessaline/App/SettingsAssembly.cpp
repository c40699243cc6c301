// The settings window: its voice, the window itself and the connected-app
// results it hands back.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Settings/SettingsChrome.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"
#include "Tessaline/Settings/Window/SettingsPageModule.h"
#include "Tessaline/Settings/Window/SettingsWebHost.h"
#include "Tessaline/Icons/AppImages.h"
#include <QDesktopServices>
#include <QPointer>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Updates/UpdateController.h"

namespace Tessaline {

using namespace DelegateSupport;

void SettingsAssembly::build(AppDelegate &app)
{
    app.m_settingsSpeech = std::make_unique<SpeechService>(*app.m_speechEngines);
}

void AppDelegate::openSettings(const std::optional<QString> &page, const std::optional<QString> &note)
{
    if (page)
        qCInfo(lcAppDelegate).noquote() << "settings requested" << *page;
    else
        qCInfo(lcAppDelegate) << "settings requested";
    if (!requireAuthenticatedUser())
        return;
    ProductOnboarding &onboarding = *m_productOnboarding;
    if (onboarding.requiresCompletion()) {
        if (onboarding.isPresented()) {
            if (onboarding.onRequestPresentation)
                onboarding.onRequestPresentation();
        } else {
            onboarding.prepareForLaunch(true);
        }
        return;
    }
    if (!SettingsPageModule::webEngineCanStart()) {
        TESSALINE_LOG_ERROR(lcAppDelegate, "no settings window: the web engine's sandbox does not run as root; "
                                           "set QTWEBENGINE_DISABLE_SANDBOX=1 to show the settings without it");
        return;
    }
    // The window and the web engine come with the settings page's module
    // (a program without it, such as the delegate's tests, has no window).
    QString unloadable;
    const SettingsPageEntry *settingsPage = SettingsPageModule::load(unloadable);
    if (!settingsPage) {
        TESSALINE_LOG_ERROR(lcAppDelegate, "no settings window: the settings page did not load: %1", unloadable);
        return;
    }
    m_analytics->noteInteraction();
    m_analytics->setSurface(QStringLiteral("settings"), true);

    if (!m_settingsWindow) {
        const QPointer<AppDelegate> self(this);
        ImmersiveSettingsController::Collaborators collaborators{
            .defaults = defaults(),
            .clock = clock(),
            .input = *m_services.input,
            .auth = m_auth.get(),
            .updates = m_updates.get(),
            .analytics = m_analytics.get(),
            .diagnostics = m_diagnostics.get(),
            .managed = m_conversation->managed(),
            .dictationSetup = m_localDictationSetup.get(),
            .onboarding = m_productOnboarding.get(),
            .privacy = &privacyAccess(),
            .panes = &privacyPanes(),
            .notetaker = m_notetaker.get(),
            .notes = &meetingNotes(),
            .pasteboard = m_services.pasteboard.get(),
            .calendar = m_calendar.get(),
            .notesRunner = {},
            .mcp = m_mcp.get(),
            .speech = m_settingsSpeech.get(),
            .proactive = [self]() -> ProactiveCoordinator * { return self ? &self->proactive() : nullptr; },
            .launchesAtLogin = [self] {
                return self && self->m_launchAtLogin.status() == Platform::LoginItemStatus::enabled;
            },
            .setLaunchAtLogin = [self](bool enabled) {
                if (self)
                    self->m_launchAtLogin.setEnabled(enabled);
            },
            .openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); },
            .openFile = [](const QUrl &file) { return QDesktopServices::openUrl(file); },
            .resources = AppResources::root().isEmpty() ? std::nullopt : std::optional(AppResources::root()),
            .calendarIcon = [] {
                static const QString icon =
                    ImmersiveSettingsController::iconDataURL(AppImages::connectedApp(QStringLiteral("calendar")));
                return icon;
            },
        };
        auto controller = std::make_unique<ImmersiveSettingsController>(std::move(collaborators));
        controller->onWindowPresenceChange = [](bool present) {
            // X11 has no Dock icon to show while the window is present.
            qCInfo(lcAppDelegate) << "settings window present:" << present;
        };
        controller->onManagedResult = [self](const QString &text) {
            qCInfo(lcAppDelegate) << "settings: a connected-app result of length" << text.size();
            askManagedResult(self, text);
        };
        m_settingsController = controller.get();
        const SettingsPageEntry::Window window =
            settingsPage->makeWindow(std::move(controller), defaults(), AppResources::root(), [self] {
                if (!self)
                    return;
                qCInfo(lcAppDelegate) << "settings window closed";
                self->m_analytics->setSurface(QStringLiteral("settings"), false);
            });
        m_settingsHost = window.host;
        m_settingsWindow = window.widget;
        qCInfo(lcAppDelegate) << "settings window made";
    }
    QWidget &window = *m_settingsWindow;
    m_settingsHost->setLightAppearance(defaults().stringValue(DefaultsKey::settingsAppearance) == QStringLiteral("light"));
    if (window.isMinimized())
        window.showNormal();
    window.show();
    window.raise();
    window.activateWindow();
    ImmersiveSettingsController &controller = *m_settingsController;
    if (!note) {
        if (page)
            controller.showPage(*page);
    } else {
        controller.setSelectedNote(QUuid(*note));
        controller.clearLastSnapshot();
        controller.showPage(QStringLiteral("notes"));
        controller.sync();
    }
}

QCoro::Task<void> AppDelegate::askManagedResult(QPointer<AppDelegate> self, QString text)
{
    if (!self)
        co_return;
    const AuthStore::State noted = self->auth().state();
    // An answer that streams finishes first; the account must stay the one
    // the result was made for.
    while (self->m_conversation->isStreaming()) {
        if (self->auth().state() != noted)
            co_return;
        co_await self->clock().sleep(managedResultPoll, self);
        if (!self)
            co_return;
    }
    if (!noted.isSignedIn() || self->auth().state() != noted) {
        qCInfo(lcAppDelegate) << "a connected-app result was dropped: the account changed";
        co_return;
    }
    ConversationViewModel &conversation = *self->m_conversation;
    const QString keptText = conversation.inputText();
    const QList<Attachment> keptAttachments = conversation.pendingAttachments();
    conversation.setInputText(text);
    conversation.markInteraction();
    conversation.setPendingAttachments({});
    self->m_viewModel->open(false);
    conversation.send(false);
    conversation.setInputText(keptText);
    conversation.markInteraction();
    conversation.setPendingAttachments(keptAttachments);
    qCInfo(lcAppDelegate) << "a connected-app result was asked";
}

} // namespace Tessaline
