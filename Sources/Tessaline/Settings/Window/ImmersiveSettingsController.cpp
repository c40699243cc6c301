// The settings window's controller: the page it is attached to, the
// observers that sync the page back, the window's lifecycle and the page
// it shows.
#include "Tessaline/Settings/Window/ImmersiveSettingsController.h"

#include "Platform/Pasteboard.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Diagnostics/DiagnosticsReporter.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/BrackwelDictation/LocalDictationSetup.h"
#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Calendar/CalendarService.h"
#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Features/Notes/AppleNotesPreference.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/MCP/MCPManager.h"
#include "Tessaline/Features/MCP/MCPServerConfig.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Features/Proactive/Model/ProactivePreference.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/Updates/UpdateController.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"
#include "Tessaline/Settings/SettingsPrivacy.h"
#include "Tessaline/Speech/SpeechService.h"
#include "Tessaline/Settings/SettingsShortcutInput.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Settings/Window/SettingsMessage.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QJsonArray>
#include <QPainter>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>

TESSALINE_LOGGING_CATEGORY(lcSettingsWindow, "SettingsWindow")
TESSALINE_LOGGING_CATEGORY(lcFeedbackDictation, "FeedbackDictation")

namespace Tessaline {

using namespace SettingsWindowSupport;

const QStringList &ImmersiveSettingsController::pageNames()
{
    static const QStringList names{
        QStringLiteral("general"),  QStringLiteral("shortcuts"),   QStringLiteral("assistant"),
        QStringLiteral("brackwel"), QStringLiteral("voice-text"),  QStringLiteral("proactive"),
        QStringLiteral("connections"), QStringLiteral("mcp"),      QStringLiteral("feedback"),
        QStringLiteral("support"),  QStringLiteral("privacy"),     QStringLiteral("notes"),
        QStringLiteral("tour"),
    };
    return names;
}

const QStringList &ImmersiveSettingsController::actionNames()
{
    static const QStringList names{
        QStringLiteral("feedback-draft"),   QStringLiteral("feedback-submit"),  QStringLiteral("support-load"),
        QStringLiteral("support-send"),     QStringLiteral("ready"),            QStringLiteral("record-shortcut"),
        QStringLiteral("cancel-shortcut"),  QStringLiteral("preference"),       QStringLiteral("page"),
        QStringLiteral("sidebar"),          QStringLiteral("appearance"),       QStringLiteral("manage-permission"),
        QStringLiteral("set-permission"),   QStringLiteral("apple-calendar-connect"),
        QStringLiteral("apple-calendar-toggle"), QStringLiteral("apple-notes-connect"),
        QStringLiteral("apple-notes-disconnect"), QStringLiteral("prepare-voice"), QStringLiteral("check-update"),
        QStringLiteral("close"),            QStringLiteral("minimize"),         QStringLiteral("zoom"),
        QStringLiteral("preview-voice"),    QStringLiteral("stop-preview"),     QStringLiteral("acknowledgements"),
        QStringLiteral("managed-connect"),  QStringLiteral("managed-off"),      QStringLiteral("managed-resume"),
        QStringLiteral("add-server"),       QStringLiteral("remove-server"),    QStringLiteral("preview"),
        QStringLiteral("save-term"),        QStringLiteral("remove-term"),      QStringLiteral("save-replacement"),
        QStringLiteral("remove-replacement"), QStringLiteral("notes-select"),   QStringLiteral("notes-delete"),
        QStringLiteral("notes-copy"),       QStringLiteral("notes-ask"),        QStringLiteral("notes-rewrite"),
        QStringLiteral("signout"),          QStringLiteral("delete-account"),   QStringLiteral("tour"),
    };
    return names;
}

std::optional<QString> ImmersiveSettingsController::paneName(const QString &page)
{
    if (!pageNames().contains(page))
        return std::nullopt;
    if (page == QLatin1String("brackwel"))
        return QStringLiteral("rare");
    if (page == QLatin1String("voice-text"))
        return QStringLiteral("voice");
    if (page == QLatin1String("tour"))
        return QStringLiteral("learn");
    return page;
}

QString ImmersiveSettingsController::pageName(const QString &pane)
{
    if (pane == QLatin1String("rare"))
        return QStringLiteral("brackwel");
    if (pane == QLatin1String("voice"))
        return QStringLiteral("voice-text");
    if (pane == QLatin1String("learn"))
        return QStringLiteral("tour");
    return pane;
}

QUrl ImmersiveSettingsController::pageURL()
{
    return QUrl(QStringLiteral("tessaline-settings://settings/index.html"));
}

ImmersiveSettingsController::ImmersiveSettingsController(Collaborators collaborators, QObject *parent)
    : QObject(parent), m_c(std::move(collaborators)),
      m_shortcutInput(std::make_unique<SettingsShortcutInput>(m_c.input))
{
}

ImmersiveSettingsController::~ImmersiveSettingsController()
{
    m_syncWork.cancel();
}

void ImmersiveSettingsController::attach(SettingsWebHost &host)
{
    if (m_host || m_isClosed)
        return;
    m_host = &host;
    observe();
    reloadPage();
}

void ImmersiveSettingsController::reloadPage()
{
    if (!m_host || m_isClosed)
        return;
    m_ready = false;
    m_lastSnapshot.clear();
    m_host->load(pageURL(), QStringLiteral("window.SETTINGS_HOST_ACTIVE = false; window.NATIVE_SETTINGS = ")
                                + snapshotJSON() + QStringLiteral(";"));
}

void ImmersiveSettingsController::observe()
{
    QPointer<ImmersiveSettingsController> self(this);
    m_shortcutInput->isActive = [self] { return self && self->previewsShortcuts(); };
    m_shortcutInput->onChange = [self](const SettingsShortcutState &) {
        if (self)
            self->syncShortcutState();
    };
    m_shortcutInput->onCapture = [self](const QString &page, HotkeyTrigger trigger) {
        if (self)
            self->capture(page, static_cast<int>(trigger));
    };

    const auto later = [this] { scheduleSync(); };
    m_subscriptions << connect(&m_c.defaults, &Preferences::changed, this, later);
    if (m_c.auth) {
        m_lastSignedIn = m_c.auth->state().isSignedIn();
        m_subscriptions << connect(m_c.auth, &AuthStore::stateChanged, this, [this] {
            const bool signedIn = m_c.auth->state().isSignedIn();
            if (m_lastSignedIn != signedIn) {
                m_lastSignedIn = signedIn;
                if (m_c.managed)
                    m_c.managed->reset();
            }
            scheduleSync();
        });
    }
    if (m_c.updates)
        m_subscriptions << connect(m_c.updates, &UpdateController::changed, this, later);
    if (m_c.managed) {
        for (auto signal : {&ManagedIntegrations::availableChanged, &ManagedIntegrations::accountsChanged,
                            &ManagedIntegrations::errorChanged, &ManagedIntegrations::selectionsChanged,
                            &ManagedIntegrations::pendingChanged, &ManagedIntegrations::connectingChanged})
            m_subscriptions << connect(m_c.managed.get(), signal, this, later);
    }
    if (m_c.onboarding)
        m_subscriptions << connect(m_c.onboarding, &ProductOnboarding::stateChanged, this, later);
    if (m_c.notes)
        m_subscriptions << connect(m_c.notes, &MeetingNotesStore::notesChanged, this, later);
    if (m_c.notetaker)
        m_subscriptions << connect(m_c.notetaker, &Notetaker::noteChanged, this, later);
    if (m_c.dictationSetup) {
        m_subscriptions << connect(m_c.dictationSetup, &LocalDictationSetup::isReadyChanged, this, later);
        m_subscriptions << connect(m_c.dictationSetup, &LocalDictationSetup::messageChanged, this, later);
    }
}

// Page functions.

void ImmersiveSettingsController::evaluate(const QString &script)
{
    if (m_isClosed || !m_host)
        return;
    m_host->evaluate(script);
}

void ImmersiveSettingsController::setActiveScript(bool active)
{
    evaluate(QStringLiteral("window.SettingsUI?.setActive(") + flagText(active) + QStringLiteral(")"));
}

void ImmersiveSettingsController::notice(const QString &text)
{
    if (m_isClosed || !m_host)
        return;
    // One element in an array: the serialiser escapes everything, "[0]"
    // hands the page the plain text.
    evaluate(QStringLiteral("window.settingsNotice(") + json(QJsonArray{text}) + QStringLiteral("[0])"));
}

void ImmersiveSettingsController::scheduleSync()
{
    if (!m_isRenderingActive || m_isClosed)
        return;
    m_syncWork.cancel();
    QPointer<ImmersiveSettingsController> self(this);
    m_syncWork = m_c.clock.schedule(syncDelay, this, [self] {
        if (self)
            self->sync();
    });
}

void ImmersiveSettingsController::sync()
{
    if (!m_ready || !m_isRenderingActive || m_isClosed)
        return;
    const QString state = snapshotJSON();
    if (state == m_lastSnapshot)
        return;
    m_lastSnapshot = state;
    evaluate(QStringLiteral("window.receiveSettings(") + state + QStringLiteral("); window.settingsPreview(")
             + flagText(m_isPreviewing) + QStringLiteral(")"));
    syncShortcutState();
}

void ImmersiveSettingsController::syncShortcutState()
{
    if (!m_ready || !m_isRenderingActive || m_isClosed)
        return;
    const SettingsShortcutState &state = m_shortcutInput->state();
    QJsonArray held;
    for (const auto &[label, trigger] : ImmersiveSettingsPolicy::triggers())
        if (state.held.contains(trigger))
            held.append(label);
    const QJsonObject object{{QStringLiteral("held"), held},
                             {QStringLiteral("recording"), state.recordingKey.value_or(QString())}};
    evaluate(QStringLiteral("window.settingsShortcutState(") + json(object) + QStringLiteral(")"));
}

void ImmersiveSettingsController::requestRefresh()
{
    if (!m_ready || !m_isRenderingActive || m_isClosed || m_refreshID)
        return;
    const QUuid id = QUuid::createUuid();
    m_refreshID = id;
    refresh(id);
}

QCoro::Task<void> ImmersiveSettingsController::refresh(QUuid id)
{
    QPointer<ImmersiveSettingsController> self(this);
    if (m_c.managed) {
        QCoro::Task<void> loading = m_c.managed->refresh();
        co_await std::move(loading);
    }
    if (!self)
        co_return;
    if (m_refreshID == id) {
        sync();
        m_refreshID.reset();
    }
}

void ImmersiveSettingsController::applyPendingPage()
{
    if (!m_pendingPage || !m_ready || m_isClosed || !m_host)
        return;
    const QString page = *m_pendingPage;
    m_pendingPage.reset();
    evaluate(QStringLiteral("if (location.hash !== '#") + page + QStringLiteral("') location.hash = '") + page
             + QStringLiteral("'"));
}

void ImmersiveSettingsController::stopPreview()
{
    // A running preview task finds its generation gone and touches nothing.
    ++m_previewGeneration;
    m_previewHold.cancel();
    if (m_c.speech)
        m_c.speech->stopPreview();
    m_isPreviewing = false;
    evaluate(QStringLiteral("window.settingsPreview(false)"));
}

void ImmersiveSettingsController::previewVoice()
{
    if (m_isPreviewing) {
        stopPreview();
        return;
    }
    m_isPreviewing = true;
    evaluate(QStringLiteral("window.settingsPreview(true)"));
    runPreview(++m_previewGeneration);
}

QCoro::Task<void> ImmersiveSettingsController::runPreview(std::uint64_t generation)
{
    QPointer<ImmersiveSettingsController> self(this);
    bool started = false;
    if (m_c.speech && m_c.auth) {
        const TTSVoice voice =
            TTSVoices::fromRawValue(m_c.defaults.stringValue(DefaultsKey::ttsVoice).value_or(QString()))
                .value_or(TTSVoice::coral);
        QCoro::Task<bool> starting = m_c.speech->previewVoice(voice, *m_c.auth);
        started = co_await std::move(starting);
    }
    if (!self || generation != m_previewGeneration)
        co_return;
    if (!started) {
        stopPreview();
        notice(previewUnavailable);
        co_return;
    }
    m_previewHold = m_c.clock.schedule(previewHold, this, [self, generation] {
        if (self && generation == self->m_previewGeneration)
            self->stopPreview();
    });
}

void ImmersiveSettingsController::showPage(const QString &page)
{
    const auto pane = paneName(page);
    if (!pane)
        return;
    m_c.defaults.setString(DefaultsKey::settingsSelectedPane, *pane);
    m_pendingPage = page;
    applyPendingPage();
}

// Activity.

void ImmersiveSettingsController::updateWindowActivity()
{
    setRenderingActive(m_host && m_host->hasWindow() && m_host->isWindowLive());
}

void ImmersiveSettingsController::viewDidAppear()
{
    if (onWindowPresenceChange)
        onWindowPresenceChange(true);
    updateWindowActivity();
}

void ImmersiveSettingsController::viewDidDisappear(bool minimisedOrHidden)
{
    setRenderingActive(false);
    if (!minimisedOrHidden && onWindowPresenceChange)
        onWindowPresenceChange(false);
}

void ImmersiveSettingsController::setRenderingActive(bool active)
{
    if (m_isClosed || active == m_isRenderingActive)
        return;
    m_isRenderingActive = active;
    if (m_host)
        setActiveScript(active);
    if (!active) {
        m_syncWork.cancel();
        m_refreshID.reset();
        m_shortcutInput->stop();
        stopPreview();
        return;
    }
    m_shortcutInput->start();
    scheduleSync();
    requestRefresh();
}

void ImmersiveSettingsController::prepareForClose()
{
    if (m_isClosed)
        return;
    setRenderingActive(false);
    m_isClosed = true;
    m_ready = false;
    m_syncWork.cancel();
    m_refreshID.reset();
    m_shortcutInput->stop();
    ++m_previewGeneration;
    m_previewHold.cancel();
    if (m_isPreviewing && m_c.speech)
        m_c.speech->stopPreview();
    m_isPreviewing = false;
    for (const QMetaObject::Connection &connection : std::as_const(m_subscriptions))
        disconnect(connection);
    m_subscriptions.clear();
    m_shortcutInput->isActive = nullptr;
    m_shortcutInput->onChange = nullptr;
    m_shortcutInput->onCapture = nullptr;
    if (m_host)
        m_host->tearDown();
    m_host = nullptr;
}

QString ImmersiveSettingsController::selectedPane() const
{
    return m_c.defaults.stringValue(DefaultsKey::settingsSelectedPane).value_or(QStringLiteral("general"));
}

bool ImmersiveSettingsController::isFeedbackNoteVisible() const
{
    const bool active = !m_isClosed && m_host && m_host->isWindowKey() && selectedPane() == QLatin1String("feedback");
    qCInfo(lcFeedbackDictation, "capture feedback target: active=%d", active ? 1 : 0);
    return active;
}

bool ImmersiveSettingsController::previewsShortcuts() const
{
    if (m_isClosed || !m_host || !m_host->isWindowKey())
        return false;
    if (m_shortcutInput->state().recordingKey)
        return true;
    const QString pane = selectedPane();
    return pane == QLatin1String("shortcuts") || pane == QLatin1String("rare");
}

void ImmersiveSettingsController::capture(const QString &page, int trigger)
{
    const auto text = ImmersiveSettingsPolicy::label(static_cast<HotkeyTrigger>(trigger));
    if (!text)
        return;
    ImmersiveSettingsPolicy::write(page, QJsonValue(*text), m_c.defaults);
    m_lastSnapshot.clear();
    sync();
}

} // namespace Tessaline
