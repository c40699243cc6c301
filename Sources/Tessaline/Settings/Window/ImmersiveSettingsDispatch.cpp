// What the page may do and ask: its navigation, the messages it sends, the
// dispatch of each action and the settings, permissions and previews it
// changes.
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"

#include "Platform/Pasteboard.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/MCP/MCPServerConfig.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"
#include "Tessaline/Settings/SettingsPrivacy.h"
#include "Tessaline/Settings/SettingsShortcutInput.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsSupport.h"
#include "Tessaline/Settings/Window/SettingsMessage.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QPainter>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

#include <cmath>
#include <cstdio>

namespace Tessaline {

using namespace SettingsWindowSupport;

void ImmersiveSettingsController::openAcknowledgements()
{
    const QString file = m_c.resources ? QDir(*m_c.resources).filePath(QStringLiteral("Acknowledgements.txt")) : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile() || !m_c.openFile || !m_c.openFile(QUrl::fromLocalFile(file)))
        notice(licencesUnavailable);
}

// Navigation and origin.

bool ImmersiveSettingsController::mayNavigate(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return false;
    const QUrl page = pageURL();
    return url.scheme() == page.scheme() && url.host() == page.host() && !url.hasQuery()
           && QUrl(url).adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments).path()
                  == page.adjusted(QUrl::NormalizePathSegments).path()
           && url.userInfo().isEmpty() && url.port() == -1;
}

bool ImmersiveSettingsController::opensOutside(const QUrl &url, bool linkActivation)
{
    const QString scheme = url.scheme().toLower();
    return linkActivation && url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void ImmersiveSettingsController::noteUserInput()
{
    m_lastUserInput = m_c.clock.monotonicNow();
}

bool ImmersiveSettingsController::userActedRecently() const
{
    return m_lastUserInput && m_c.clock.monotonicNow() - *m_lastUserInput <= linkActivationWindow;
}

bool ImmersiveSettingsController::decideNavigation(const QUrl &url, bool linkActivation, bool mainFrame)
{
    if (mainFrame && mayNavigate(url))
        return true;
    if (opensOutside(url, linkActivation)) {
        qCInfo(lcSettingsWindow) << "a link of the settings page opens outside";
        if (m_c.openExternally)
            m_c.openExternally(url);
    }
    return false;
}

bool ImmersiveSettingsController::sameOrigin(const std::optional<QUrl> &sender, const std::optional<QUrl> &page)
{
    if (!sender && !page)
        return true;
    if (!sender || !page)
        return false;
    const auto key = [](const QUrl &url) {
        return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery | QUrl::NormalizePathSegments)
            .toString(QUrl::FullyEncoded);
    };
    return key(*sender) == key(*page);
}

// Messages.

void ImmersiveSettingsController::receive(const QString &text, const SettingsFrameFacts &frame)
{
    if (m_isClosed || !frame.isMainFrame || !sameOrigin(frame.url, pageURL()))
        return;
    const auto message = SettingsMessage::read(text);
    if (!message)
        return;
    if (m_c.analytics)
        m_c.analytics->noteInteraction();
    dispatch(message->action, message->payload);
}

void ImmersiveSettingsController::dispatch(const QString &action, const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QLatin1String("value"));
    if (action == QLatin1String("ready")) {
        ready();
    } else if (action == QLatin1String("record-shortcut")) {
        const QJsonValue key = payload.value(QLatin1String("key"));
        if (key.isString() && previewsShortcuts())
            m_shortcutInput->begin(key.toString());
    } else if (action == QLatin1String("cancel-shortcut")) {
        m_shortcutInput->cancel();
    } else if (action == QLatin1String("preference")) {
        setPreference(payload);
    } else if (action == QLatin1String("page")) {
        selectPage(payload);
    } else if (action == QLatin1String("sidebar")) {
        setSidebar(payload);
    } else if (action == QLatin1String("appearance")) {
        setAppearance(payload);
    } else if (action == QLatin1String("manage-permission")) {
        managePermission(payload);
    } else if (action == QLatin1String("set-permission")) {
        setPermission(payload);
    } else if (action == QLatin1String("prepare-voice")) {
        if (m_c.dictationSetup)
            m_c.dictationSetup->prepare();
    } else if (action == QLatin1String("check-update")) {
        if (m_c.updates)
            m_c.updates->checkForUpdates();
    } else if (action == QLatin1String("close")) {
        stopPreview();
        if (m_host && m_host->hasWindow())
            m_host->closeWindow();
    } else if (action == QLatin1String("minimize")) {
        if (m_host && m_host->hasWindow())
            m_host->minimizeWindow();
    } else if (action == QLatin1String("zoom")) {
        if (m_host && m_host->hasWindow())
            m_host->zoomWindow();
    } else if (action == QLatin1String("preview")) {
        preview(payload);
    } else if (action == QLatin1String("feedback-draft")) {
        saveFeedbackDraft(payload);
    } else if (action == QLatin1String("feedback-submit")) {
        submitFeedback(payload);
    } else if (action == QLatin1String("support-load")) {
        loadSupport(payload);
    } else if (action == QLatin1String("support-send")) {
        sendSupport(payload);
    } else if (action == QLatin1String("signout")) {
        signOut();
    } else if (action == QLatin1String("delete-account")) {
        confirmDeletion();
    } else if (action == QLatin1String("save-term") || action == QLatin1String("remove-term")
               || action == QLatin1String("save-replacement") || action == QLatin1String("remove-replacement")) {
        dictionary(action, payload);
    } else if (action == QLatin1String("managed-connect") || action == QLatin1String("managed-off")
               || action == QLatin1String("apple-calendar-toggle") || action == QLatin1String("apple-notes-disconnect")) {
        manageConnection(action, payload);
    } else if (action == QLatin1String("add-server")) {
        addServer(payload);
    } else if (action == QLatin1String("remove-server")) {
        removeServer(payload);
    } else if (action == QLatin1String("preview-voice")) {
        previewVoice();
    } else if (action == QLatin1String("stop-preview")) {
        stopPreview();
    } else if (action == QLatin1String("tour")) {
        replayTour(payload);
    } else if (action.startsWith(QLatin1String("notes-")) && actionNames().contains(action)) {
        meetingNotes(action, payload);
    } else if (action == QLatin1String("managed-resume")) {
        const QJsonValue id = payload.value(QLatin1String("id"));
        if (id.isString() && MeetingNote::readID(id.toString()))
            openManagedAction(id.toString());
    } else if (action == QLatin1String("apple-calendar-connect")) {
        connectLocalCalendar();
    } else if (action == QLatin1String("apple-notes-connect")) {
        if (!m_appleNotesConnecting) {
            m_appleNotesConnecting = true;
            scheduleSync();
            connectLocalNotes();
        }
    } else if (action == QLatin1String("acknowledgements")) {
        openAcknowledgements();
    } else if (!actionNames().contains(action)) {
        return;
    }
    // Every recognised action ends with the state push.
    scheduleSync();
}

void ImmersiveSettingsController::ready()
{
    m_ready = true;
    setActiveScript(m_isRenderingActive);
    sync();
    requestRefresh();
    applyPendingPage();
}

void ImmersiveSettingsController::setPreference(const QJsonObject &payload)
{
    const QJsonValue key = payload.value(QLatin1String("key"));
    if (!key.isString() || !payload.contains(QLatin1String("value")))
        return;
    const QString page = key.toString();
    const QJsonValue value = payload.value(QLatin1String("value"));
    if (page == QLatin1String("openAtLogin") || page == QLatin1String("autoUpdates")
        || page == QLatin1String("analytics") || page == QLatin1String("crashReports")) {
        if (const auto flag = ImmersiveSettingsPolicy::strictBool(value)) {
            if (page == QLatin1String("openAtLogin")) {
                if (m_c.setLaunchAtLogin)
                    m_c.setLaunchAtLogin(*flag);
            } else if (page == QLatin1String("autoUpdates")) {
                if (m_c.updates && m_c.updates->controller()) {
                    Q_EMIT m_c.updates->willChange();
                    m_c.updates->controller()->updater().setAutomaticallyChecksForUpdates(*flag);
                    Q_EMIT m_c.updates->changed();
                }
            } else if (page == QLatin1String("analytics")) {
                if (m_c.analytics)
                    m_c.analytics->setEnabled(*flag);
            } else if (m_c.diagnostics) {
                m_c.diagnostics->setSharingAllowed(*flag);
            }
        }
    } else if (!ImmersiveSettingsPolicy::write(page, value, m_c.defaults) && page != QLatin1String("slackSend")) {
        notice(refusedSetting);
    }
    m_lastSnapshot.clear();
}

void ImmersiveSettingsController::selectPage(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QLatin1String("value"));
    if (!value.isString())
        return;
    const auto pane = paneName(value.toString());
    if (!pane)
        return;
    m_shortcutInput->reset();
    m_c.defaults.setString(DefaultsKey::settingsSelectedPane, *pane);
}

void ImmersiveSettingsController::setSidebar(const QJsonObject &payload)
{
    if (const auto flag = ImmersiveSettingsPolicy::strictBool(payload.value(QLatin1String("value"))))
        m_c.defaults.setBool(DefaultsKey::settingsSidebarVisible, *flag);
}

void ImmersiveSettingsController::setAppearance(const QJsonObject &payload)
{
    const QJsonValue value = payload.value(QLatin1String("value"));
    if (value != QJsonValue(QStringLiteral("dark")) && value != QJsonValue(QStringLiteral("light")))
        return;
    m_c.defaults.setString(DefaultsKey::settingsAppearance, value.toString());
    if (m_host && m_host->hasWindow())
        m_host->setLightAppearance(value.toString() == QLatin1String("light"));
}

void ImmersiveSettingsController::managePermission(const QJsonObject &payload)
{
    const auto row = SettingsPrivacyPermission::fromRawValue(payload.value(QLatin1String("id")).toString());
    if (row && m_c.panes)
        row->manage(*m_c.panes);
}

void ImmersiveSettingsController::setPermission(const QJsonObject &payload)
{
    const QJsonValue id = payload.value(QLatin1String("id"));
    const auto row = id.isString() ? SettingsPrivacyPermission::fromRawValue(id.toString()) : std::nullopt;
    const auto flag = ImmersiveSettingsPolicy::strictBool(payload.value(QLatin1String("value")));
    if (!row || !flag || !m_c.privacy)
        return;
    const SettingsPrivacyPermission::ToggleAction action = row->toggleAction(*flag, row->status(*m_c.privacy));
    if (action.access && m_c.onboarding)
        m_c.onboarding->request(*action.access);
    else if (!action.access && m_c.panes)
        row->manage(*m_c.panes);
}

void ImmersiveSettingsController::preview(const QJsonObject &payload)
{
    const QJsonValue kind = payload.value(QLatin1String("kind"));
    if (!kind.isString())
        return;
    const auto card = ProactiveKinds::fromRawValue(kind.toString());
    if (!card || !m_c.proactive)
        return;
    if (ProactiveCoordinator *coordinator = m_c.proactive())
        coordinator->preview(*card);
}

} // namespace Tessaline
