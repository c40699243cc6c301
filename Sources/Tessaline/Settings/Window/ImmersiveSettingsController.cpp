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

namespace {

const QString feedbackDraftPrefix = QStringLiteral("feedback.draft.");

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString json(const QJsonArray &array)
{
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString updateStatusText(const UpdateController &updates)
{
    const UpdateController::Status &status = updates.status();
    if (const auto *found = std::get_if<UpdateController::Found>(&status))
        return QStringLiteral("Version ") + found->version + QStringLiteral(" is ready to install.");
    if (const auto *failed = std::get_if<UpdateController::Failed>(&status))
        return failed->message;
    if (std::holds_alternative<UpdateController::Checking>(status))
        return QStringLiteral("Checking for updates…");
    if (std::holds_alternative<UpdateController::UpToDate>(status))
        return QStringLiteral("You’re up to date.");
    if (updates.isConfigured())
        return QStringLiteral("Build ") + updates.buildNumber() + QStringLiteral(" · Ready to check");
    return QStringLiteral("No update feed configured.");
}

QString accessText(Platform::PrivacyAccess::Status status)
{
    switch (status) {
    case Platform::PrivacyAccess::Status::notDetermined:
        return QStringLiteral("notDetermined");
    case Platform::PrivacyAccess::Status::granted:
        return QStringLiteral("granted");
    default:
        return QStringLiteral("denied");
    }
}

// The local calendar becomes the calendar: through the managed connections
// when there are any (a Google Calendar connection goes off), else by its
// switch alone.
QCoro::Task<void> chooseLocalCalendarOf(QPointer<ManagedIntegrations> managed, Preferences *defaults)
{
    if (managed) {
        QCoro::Task<void> choosing = managed->chooseAppleCalendar();
        co_await std::move(choosing);
    } else {
        defaults->setBool(AppleCalendarPreference::enabledKey, true);
    }
}

} // namespace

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

// The feedback note.

QString ImmersiveSettingsController::feedbackDraftKey(const QString &account)
{
    return feedbackDraftPrefix + account.toLower();
}

std::optional<FeedbackDraft> ImmersiveSettingsController::parseDraft(const QJsonObject &payload)
{
    const QJsonValue id = payload.value(QLatin1String("id"));
    if (!id.isString())
        return std::nullopt;
    const QUuid parsed = QUuid::fromString(id.toString());
    if (parsed.isNull())
        return std::nullopt;
    const QJsonValue title = payload.value(QLatin1String("title"));
    const QJsonValue message = payload.value(QLatin1String("message"));
    if (!title.isString() || !message.isString())
        return std::nullopt;
    if (Characters::scalarCount(title.toString()) > FeedbackDraft::maximumTitleScalars
        || Characters::scalarCount(message.toString()) > FeedbackDraft::maximumMessageScalars)
        return std::nullopt;
    return FeedbackDraft{parsed, title.toString(), message.toString()};
}

std::optional<QString> ImmersiveSettingsController::signedInAccount() const
{
    if (!m_c.auth)
        return std::nullopt;
    return m_c.auth->state().account();
}

namespace {

QJsonObject storedDraft(const FeedbackDraft &draft)
{
    return {{QStringLiteral("id"), draft.idText()},
            {QStringLiteral("title"), draft.title},
            {QStringLiteral("message"), draft.message}};
}

} // namespace

void ImmersiveSettingsController::saveFeedbackDraft(const QJsonObject &payload)
{
    const auto account = signedInAccount();
    const auto draft = parseDraft(payload);
    if (!account || !draft)
        return;
    m_c.defaults.setValue(feedbackDraftKey(*account), storedDraft(*draft));
}

void ImmersiveSettingsController::submitFeedback(const QJsonObject &payload)
{
    const auto account = signedInAccount();
    const auto draft = parseDraft(payload);
    if (m_feedbackRunning || !account || !draft || draft->message.trimmed().isEmpty()) {
        feedbackResult(false, feedbackPrecondition);
        return;
    }
    m_c.defaults.setValue(feedbackDraftKey(*account), storedDraft(*draft));
    m_feedbackRunning = true;
    sendFeedback(*draft, *account);
}

QCoro::Task<void> ImmersiveSettingsController::sendFeedback(FeedbackDraft draft, QString account)
{
    QPointer<ImmersiveSettingsController> self(this);
    QPointer<AuthStore> auth(m_c.auth);
    Preferences *defaults = &m_c.defaults;
    QCoro::Task<std::expected<void, FeedbackSubmission::Error>> sending =
        FeedbackSubmission::send(draft, auth, account);
    const std::expected<void, FeedbackSubmission::Error> sent = co_await std::move(sending);
    if (sent) {
        // The note went out: its draft goes, whoever is signed in now.
        defaults->remove(feedbackDraftKey(account));
        defaults->setBool(FeedbackSubmission::sentKey, true);
    }
    if (!self)
        co_return;
    m_feedbackRunning = false;
    if (signedInAccount() != account)
        co_return;
    if (sent)
        feedbackResult(true, feedbackSent);
    else
        feedbackResult(false, FeedbackSubmission::describe(sent.error()));
    scheduleSync();
}

void ImmersiveSettingsController::feedbackResult(bool ok, const QString &message)
{
    evaluate(QStringLiteral("window.SettingsFeedback?.result(")
             + json(QJsonObject{{QStringLiteral("ok"), ok}, {QStringLiteral("message"), message}})
             + QStringLiteral(")"));
}

QCoro::Task<bool> ImmersiveSettingsController::insertDictationIntoFeedback(QString text)
{
    const bool visible = !m_isClosed && m_host && m_host->hasWindow();
    const bool frontmost = visible && m_host->isWindowKey();
    const bool feedbackPage = selectedPane() == QLatin1String("feedback");
    if (!visible || !frontmost || !feedbackPage) {
        qCInfo(lcFeedbackDictation, "insert skipped: visible=%d frontmost=%d feedbackPage=%d", visible ? 1 : 0,
               frontmost ? 1 : 0, feedbackPage ? 1 : 0);
        co_return false;
    }
    auto outcome = std::make_shared<Outcome<QVariant>>();
    m_host->evaluate(QStringLiteral("window.SettingsFeedback?.insertDictation(") + json(QJsonArray{text})
                         + QStringLiteral("[0])"),
                     [outcome](const QVariant &result) { outcome->settle(result); });
    const QVariant result = co_await outcome->wait();
    // A script error reaches us as no result at all.
    const bool scriptError = !result.isValid();
    const bool success = result.typeId() == QMetaType::Bool && result.toBool();
    qCInfo(lcFeedbackDictation, "insert result: success=%d javascriptError=%d", success ? 1 : 0, scriptError ? 1 : 0);
    co_return success;
}

// The support chat.

void ImmersiveSettingsController::loadSupport(const QJsonObject &payload)
{
    const QJsonValue flag = payload.value(QLatin1String("markRead"));
    const bool markRead = flag.isBool() ? flag.toBool() : true;
    const auto account = signedInAccount();
    if (!account) {
        supportReply({{QStringLiteral("ok"), false}, {QStringLiteral("message"), SupportClient::signInMessage}},
                     std::nullopt);
        return;
    }
    runSupportLoad(markRead, *account);
}

void ImmersiveSettingsController::sendSupport(const QJsonObject &payload)
{
    const auto message = SupportClient::outgoing(payload);
    if (!message)
        return;
    const auto account = signedInAccount();
    if (!account) {
        supportReply({{QStringLiteral("ok"), false},
                      {QStringLiteral("sentId"), message->idText()},
                      {QStringLiteral("message"), SupportClient::signInMessage}},
                     std::nullopt);
        return;
    }
    runSupportSend(*message, *account);
}

QCoro::Task<void> ImmersiveSettingsController::runSupportLoad(bool markRead, QString account)
{
    QPointer<ImmersiveSettingsController> self(this);
    QCoro::Task<std::expected<QJsonObject, SupportClient::Error>> loading =
        SupportClient::load(m_c.auth, markRead, m_c.support);
    const std::expected<QJsonObject, SupportClient::Error> loaded = co_await std::move(loading);
    if (!self)
        co_return;
    if (loaded)
        supportReply({{QStringLiteral("ok"), true}, {QStringLiteral("account"), account},
                      {QStringLiteral("conversation"), *loaded}},
                     account);
    else
        supportReply({{QStringLiteral("ok"), false}, {QStringLiteral("account"), account},
                      {QStringLiteral("message"), SupportClient::describe(loaded.error())}},
                     account);
}

QCoro::Task<void> ImmersiveSettingsController::runSupportSend(SupportClient::Outgoing message, QString account)
{
    QPointer<ImmersiveSettingsController> self(this);
    QCoro::Task<std::expected<QJsonObject, SupportClient::Error>> sending =
        SupportClient::send(message, m_c.auth, m_c.support);
    const std::expected<QJsonObject, SupportClient::Error> sent = co_await std::move(sending);
    if (!self)
        co_return;
    QJsonObject reply{{QStringLiteral("ok"), bool(sent)}, {QStringLiteral("account"), account},
                      {QStringLiteral("sentId"), message.idText()}};
    if (sent)
        reply.insert(QStringLiteral("conversation"), *sent);
    else
        reply.insert(QStringLiteral("message"), SupportClient::describe(sent.error()));
    supportReply(reply, account);
}

void ImmersiveSettingsController::supportReply(const QJsonObject &reply, const std::optional<QString> &account)
{
    if (m_isClosed || !m_host)
        return;
    // A late answer never reaches a page that now shows another account.
    if (account && signedInAccount() != account)
        return;
    qCInfo(lcSettingsWindow, "support reply: ok=%d messages=%d", reply.value(QLatin1String("ok")).toBool() ? 1 : 0,
           int(reply.value(QLatin1String("conversation")).toObject().value(QLatin1String("messages")).toArray().size()));
    evaluate(QStringLiteral("window.SettingsSupport?.update(") + json(reply) + QStringLiteral(")"));
}

// The account.

QCoro::Task<void> ImmersiveSettingsController::signOut()
{
    QPointer<ImmersiveSettingsController> self(this);
    if (m_c.auth) {
        QCoro::Task<void> leaving = m_c.auth->signOut();
        co_await std::move(leaving);
    }
    if (self && !m_isClosed && m_host && m_host->hasWindow())
        m_host->closeWindow();
}

void ImmersiveSettingsController::confirmDeletion()
{
    // One posted message must not delete an account: the user confirms in
    // a native alert first.
    if (m_confirmingDeletion || m_isClosed || !m_host)
        return;
    m_confirmingDeletion = true;
    QPointer<ImmersiveSettingsController> self(this);
    m_host->confirm({deletionQuestion,
                     QStringLiteral("Your account and what Tessaline keeps for it on its servers are deleted, "
                                    "and you are signed out. This can’t be undone."),
                     QStringLiteral("Delete")},
                    [self](bool accepted) {
                        if (!self)
                            return;
                        self->m_confirmingDeletion = false;
                        if (accepted)
                            self->deleteAccount();
                        else
                            self->accountReply({{QStringLiteral("ok"), false},
                                                {QStringLiteral("message"), deletionCancelled}});
                    });
}

QCoro::Task<void> ImmersiveSettingsController::deleteAccount()
{
    QPointer<ImmersiveSettingsController> self(this);
    if (!m_c.auth)
        co_return;
    QCoro::Task<std::expected<void, AuthStore::DeletionFailure>> deleting = m_c.auth->deleteAccount();
    const std::expected<void, AuthStore::DeletionFailure> deleted = co_await std::move(deleting);
    if (!self)
        co_return;
    if (deleted)
        accountReply({{QStringLiteral("ok"), true}});
    else
        accountReply({{QStringLiteral("ok"), false}, {QStringLiteral("message"), AuthStore::describe(deleted.error())}});
}

void ImmersiveSettingsController::accountReply(const QJsonObject &reply)
{
    evaluate(QStringLiteral("window.SettingsNative?.accountDeleted(") + json(reply) + QStringLiteral(")"));
}

// The vocabulary.

void ImmersiveSettingsController::dictionary(const QString &action, const QJsonObject &payload)
{
    const auto text = [&payload](const char *name) -> std::optional<QString> {
        const QJsonValue value = payload.value(QLatin1String(name));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    std::optional<QUuid> id;
    if (const auto raw = text("id")) {
        const QUuid parsed = QUuid::fromString(*raw);
        if (!parsed.isNull())
            id = parsed;
    }
    const bool removing = action.startsWith(QLatin1String("remove-"));
    if (action.contains(QLatin1String("term"))) {
        auto terms = DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey,
                                                                         m_c.defaults)
                         .value_or(std::vector<PersonalDictionaryTerm>{});
        if (removing) {
            if (id)
                std::erase_if(terms, [&](const PersonalDictionaryTerm &term) { return term.id == *id; });
        } else if (const auto phrase = text("phrase");
                   phrase && !phrase->trimmed().isEmpty() && Characters::count(*phrase) <= maximumPhraseCharacters) {
            const auto named = std::find_if(terms.begin(), terms.end(),
                                            [&](const PersonalDictionaryTerm &term) { return id && term.id == *id; });
            if (named != terms.end())
                named->phrase = *phrase;
            else if (std::none_of(terms.cbegin(), terms.cend(), [&](const PersonalDictionaryTerm &term) {
                         return term.phrase.compare(*phrase, Qt::CaseInsensitive) == 0;
                     }))
                terms.push_back(PersonalDictionaryTerm{QUuid::createUuid(), *phrase});
        }
        DictationVocabulary::encode(terms, DictationVocabulary::personalDictionaryKey, m_c.defaults);
    } else {
        auto replacements = DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey,
                                                                             m_c.defaults)
                                .value_or(std::vector<DictationReplacement>{});
        if (removing) {
            if (id)
                std::erase_if(replacements, [&](const DictationReplacement &entry) { return entry.id == *id; });
        } else {
            const auto spoken = text("spoken");
            const auto written = text("written");
            if (spoken && written && !spoken->isEmpty() && !written->isEmpty()
                && Characters::count(*spoken) <= maximumSpokenCharacters
                && Characters::count(*written) <= maximumWrittenCharacters) {
                // The entry the id names wins; only without one does the
                // spoken text find an entry to overwrite, so an edit never
                // lands on another entry that happens to share its words.
                auto found = std::find_if(replacements.begin(), replacements.end(),
                                          [&](const DictationReplacement &entry) { return id && entry.id == *id; });
                if (found == replacements.end())
                    found = std::find_if(replacements.begin(), replacements.end(), [&](const DictationReplacement &entry) {
                        return entry.spoken.compare(*spoken, Qt::CaseInsensitive) == 0;
                    });
                if (found != replacements.end()) {
                    found->spoken = *spoken;
                    found->written = *written;
                } else {
                    replacements.push_back(DictationReplacement{QUuid::createUuid(), *spoken, *written});
                }
            }
        }
        DictationVocabulary::encode(replacements, DictationVocabulary::replacementsKey, m_c.defaults);
    }
    evaluate(vocabularyReset);
}

// Connections.

void ImmersiveSettingsController::manageConnection(const QString &action, const QJsonObject &payload)
{
    if (action == QLatin1String("apple-notes-disconnect")) {
        m_c.defaults.setBool(AppleNotesPreference::enabledKey, false);
        return;
    }
    if (action == QLatin1String("apple-calendar-toggle")) {
        const auto flag = ImmersiveSettingsPolicy::strictBool(payload.value(QLatin1String("value")));
        if (!flag)
            return;
        if (*flag)
            chooseLocalCalendar();
        else
            m_c.defaults.setBool(AppleCalendarPreference::enabledKey, false);
        return;
    }
    const QJsonValue toolkit = payload.value(QLatin1String("toolkit"));
    if (!toolkit.isString() || !m_c.managed)
        return;
    if (action == QLatin1String("managed-connect")) {
        // Only what the catalogue offers and has switched on.
        const auto &catalogue = m_c.managed->integrations();
        if (std::none_of(catalogue.cbegin(), catalogue.cend(), [&toolkit](const ManagedIntegrations::Integration &entry) {
                return entry.id == toolkit.toString() && entry.enabled;
            }))
            return;
        runManaged(true, toolkit.toString());
    } else if (m_c.managed->accounts().contains(toolkit.toString())) {
        runManaged(false, toolkit.toString());
    }
}

QCoro::Task<void> ImmersiveSettingsController::runManaged(bool connecting, QString toolkit)
{
    QPointer<ImmersiveSettingsController> self(this);
    QPointer<ManagedIntegrations> managed(m_c.managed.get());
    QCoro::Task<void> work = connecting ? managed->connectAndWait(toolkit) : managed->turnOff(toolkit);
    co_await std::move(work);
    if (self)
        scheduleSync();
}

QCoro::Task<void> ImmersiveSettingsController::chooseLocalCalendar()
{
    QPointer<ImmersiveSettingsController> self(this);
    QCoro::Task<void> choosing = chooseLocalCalendarOf(m_c.managed.get(), &m_c.defaults);
    co_await std::move(choosing);
    if (self)
        scheduleSync();
}

// The MCP servers.

void ImmersiveSettingsController::addServer(const QJsonObject &payload)
{
    const auto text = [&payload](const char *name, qsizetype limit, bool required) -> std::optional<QString> {
        const QJsonValue value = payload.value(QLatin1String(name));
        if (!value.isString() || Characters::count(value.toString()) > limit)
            return std::nullopt;
        if (required && value.toString().trimmed().isEmpty())
            return std::nullopt;
        return value.toString();
    };
    const auto name = text("name", 80, true);
    const auto command = text("command", 300, true);
    const auto args = text("args", 1000, false);
    const auto environmentText = text("environment", 16000, false);
    const auto arguments = args ? ImmersiveSettingsPolicy::arguments(*args) : std::nullopt;
    const auto environment = environmentText ? ImmersiveSettingsPolicy::environment(*environmentText) : std::nullopt;
    if (!name || !command || !arguments || !environment) {
        notice(invalidServer);
        return;
    }
    if (!m_c.mcp || m_confirmingServer || m_isClosed || !m_host)
        return;
    MCPServerConfig server;
    server.id = QUuid::createUuid();
    server.name = *name;
    server.command = *command;
    server.arguments = *arguments;
    server.environment = *environment;
    server.enabled = true;
    // A page message never starts a program unseen: the user sees the
    // exact command line and the environment's names first.
    QStringList line{server.command};
    for (const QString &argument : server.arguments)
        line << (argument.isEmpty() || argument.contains(QRegularExpression(QStringLiteral("[\\s'\"\\\\]")))
                     ? QStringLiteral("\"") + QString(argument).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                                                   .replace(QLatin1Char('"'), QStringLiteral("\\\""))
                           + QStringLiteral("\"")
                     : argument);
    QString details = QStringLiteral("Tessaline will run this program and let the assistant use its tools:\n\n")
                      + line.join(QLatin1Char(' '));
    details += server.environment.isEmpty()
                   ? QStringLiteral("\n\nNo environment variables.")
                   : QStringLiteral("\n\nEnvironment variables: ") + server.environment.keys().join(QStringLiteral(", "));
    m_confirmingServer = true;
    QPointer<ImmersiveSettingsController> self(this);
    m_host->confirm({QStringLiteral("Add the MCP server “") + server.name + QStringLiteral("”?"), details,
                     QStringLiteral("Add Server")},
                    [self, server](bool accepted) {
                        if (!self)
                            return;
                        self->m_confirmingServer = false;
                        if (!accepted || !self->m_c.mcp || self->m_isClosed)
                            return;
                        QList<MCPServerConfig> servers = self->m_c.mcp->configurations();
                        servers.append(server);
                        self->m_c.mcp->setConfigurations(servers);
                        self->evaluate(mcpFormReset);
                        self->scheduleSync();
                        self->refreshServers(true);
                    });
}

void ImmersiveSettingsController::removeServer(const QJsonObject &payload)
{
    const QJsonValue id = payload.value(QLatin1String("id"));
    if (!id.isString() || !m_c.mcp)
        return;
    QList<MCPServerConfig> servers = m_c.mcp->configurations();
    // Texts are compared: only the stored, upper-case form names a server.
    servers.removeIf([&id](const MCPServerConfig &server) { return uuidText(server.id) == id.toString(); });
    m_c.mcp->setConfigurations(servers);
    refreshServers(false);
}

QCoro::Task<void> ImmersiveSettingsController::refreshServers(bool push)
{
    QPointer<ImmersiveSettingsController> self(this);
    QPointer<MCPManager> mcp(m_c.mcp);
    if (!mcp)
        co_return;
    QCoro::Task<void> refreshing = mcp->refresh();
    co_await std::move(refreshing);
    if (push && self) {
        m_lastSnapshot.clear();
        sync();
    }
}

// The tour.

ProductOnboardingStage ImmersiveSettingsController::tourStage(const QJsonObject &payload)
{
    const QJsonValue labelValue = payload.value(QLatin1String("label"));
    const QJsonValue stageValue = payload.value(QLatin1String("stage"));
    const QString label = labelValue.isString() ? labelValue.toString() : QString();
    const QString stage = stageValue.isString() ? stageValue.toString() : QStringLiteral("welcome");
    static const std::pair<QString, ProductOnboardingStage> byLabel[] = {
        {QStringLiteral("Dictation"), ProductOnboardingStage::brackwelPractice},
        {QStringLiteral("Rewrite selected text"), ProductOnboardingStage::selectionRewrite},
        {QStringLiteral("Brackwel setup"), ProductOnboardingStage::brackwelHotkey},
        {QStringLiteral("Assistant key"), ProductOnboardingStage::assistantHotkey},
        {QStringLiteral("App connections"), ProductOnboardingStage::appConnections},
        {QStringLiteral("Calendar setup"), ProductOnboardingStage::calendar},
    };
    for (const auto &[name, from] : byLabel)
        if (label == name)
            return from;
    if (stage == QLatin1String("brackwel"))
        return ProductOnboardingStage::brackwelIntro;
    if (stage == QLatin1String("shortcuts"))
        return ProductOnboardingStage::assistantHotkey;
    return ProductOnboardingStage::welcome;
}

void ImmersiveSettingsController::replayTour(const QJsonObject &payload)
{
    const ProductOnboardingStage from = tourStage(payload);
    if (m_host && m_host->hasWindow())
        m_host->hideWindow();
    if (m_c.onboarding)
        m_c.onboarding->replay(from);
}

// The meeting notes.

QString ImmersiveSettingsController::duration(double seconds)
{
    const double minutes = std::isfinite(seconds) ? std::round(seconds / 60) : 0;
    if (minutes < 1)
        return QStringLiteral("Under a minute");
    const qint64 whole = static_cast<qint64>(std::min(minutes, 9.0e15));
    if (whole < 60)
        return QString::number(whole) + QStringLiteral(" min");
    return QString::number(whole / 60) + QStringLiteral(" h ") + QString::number(whole % 60) + QStringLiteral(" min");
}

namespace {

// The locale's long date without its weekday and year, months abbreviated:
// "Mar 4, 2025" in English.
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.\\s]*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return format.trimmed();
}

// The weekday, the month and the day of the locale's long date, without
// its year: "Tuesday, March 4" in English.
QString dayFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QRegularExpression(QStringLiteral("[,.\\s]*y+[.\\s]*")));
    return format.trimmed();
}

QJsonArray texts(const QStringList &items)
{
    return QJsonArray::fromStringList(items);
}

} // namespace

QJsonObject ImmersiveSettingsController::noteSummary(const MeetingNote &note, const QDateTime &now,
                                                     const QLocale &locale, const QTimeZone &zone)
{
    const QDateTime start = note.startedAt.toTimeZone(zone);
    const QDateTime end = note.endedAt.value_or(now);
    const double span = double(note.startedAt.msecsTo(end)) / 1000;
    return {
        {QStringLiteral("id"), MeetingNote::idText(note.id)},
        {QStringLiteral("title"), note.title},
        {QStringLiteral("app"), note.app},
        {QStringLiteral("date"), locale.toString(start, abbreviatedDateFormat(locale)) + QStringLiteral(", ")
                                     + locale.toString(start.time(), QLocale::ShortFormat)},
        {QStringLiteral("day"), locale.toString(start, dayFormat(locale))},
        {QStringLiteral("duration"), duration(span)},
        {QStringLiteral("status"), MeetingNote::rawValue(note.status)},
        {QStringLiteral("summary"), note.summary},
        {QStringLiteral("decisions"), texts(note.decisions)},
        {QStringLiteral("actionItems"), texts(note.actionItems)},
        {QStringLiteral("keyDates"), texts(note.keyDates)},
        {QStringLiteral("error"), note.error.value_or(QString())},
        {QStringLiteral("lines"), int(note.lines.size())},
    };
}

void ImmersiveSettingsController::meetingNotes(const QString &action, const QJsonObject &payload)
{
    qCInfo(lcSettingsWindow).noquote() << "meeting notes action:" << action;
    const QJsonValue idValue = payload.value(QLatin1String("id"));
    // Only the plain 36-character form names a note.
    const std::optional<QUuid> id = idValue.isString() ? MeetingNote::readID(idValue.toString()) : std::nullopt;
    if (action == QLatin1String("notes-select")) {
        m_selectedNote = id;
        ++m_askGeneration;
        m_asking.cancel();
        m_asking = {};
        sync();
        return;
    }
    if (!id)
        return;
    if (action == QLatin1String("notes-delete")) {
        // A note still being recorded or written belongs to the notetaker:
        // it stops and throws the note away itself.
        if (m_c.notetaker && m_c.notetaker->note() && m_c.notetaker->note()->id == *id)
            m_c.notetaker->discard();
        else if (m_c.notes)
            m_c.notes->remove(*id);
        if (m_selectedNote == id)
            m_selectedNote.reset();
        sync();
        return;
    }
    if (action == QLatin1String("notes-rewrite")) {
        if (m_c.notetaker)
            rewriteNote(*id);
        return;
    }
    const std::optional<MeetingNote> note = m_c.notes ? m_c.notes->note(*id) : std::nullopt;
    if (!note)
        return;
    if (action == QLatin1String("notes-copy")) {
        const bool transcript = payload.value(QLatin1String("part")) == QJsonValue(QStringLiteral("transcript"));
        if (m_c.pasteboard) {
            m_c.pasteboard->clear();
            m_c.pasteboard->setText(transcript ? MeetingNote::transcript(note->lines) : note->notesText());
        }
        notice(transcript ? transcriptCopied : notesCopied);
    } else if (action == QLatin1String("notes-ask")) {
        const QJsonValue questionValue = payload.value(QLatin1String("question"));
        if (!questionValue.isString())
            return;
        const QString question = questionValue.toString().trimmed();
        if (question.isEmpty() || Characters::count(question) > MeetingNotesWriter::questionLimit)
            return;
        m_asking.cancel();
        m_asking = CancellationHandle::create();
        askAboutNote(question, *note, ++m_askGeneration);
    }
}

QCoro::Task<void> ImmersiveSettingsController::askAboutNote(QString question, MeetingNote note, std::uint64_t generation)
{
    QPointer<ImmersiveSettingsController> self(this);
    const QString id = MeetingNote::idText(note.id);
    QCoro::Task<std::expected<QString, MeetingWriterError>> asking =
        MeetingNotesWriter::ask(question, note, MeetingNotesWriter::compose(m_c.auth), m_asking);
    const std::expected<QString, MeetingWriterError> answer = co_await std::move(asking);
    if (!self || generation != m_askGeneration || (!answer && answer.error().cancelled))
        co_return;
    notesReply(QStringLiteral("answer"), {{QStringLiteral("id"), id},
                                          {QStringLiteral("ok"), bool(answer)},
                                          {QStringLiteral("text"), answer ? *answer : answer.error().message}});
}

QCoro::Task<void> ImmersiveSettingsController::rewriteNote(QUuid id)
{
    QPointer<ImmersiveSettingsController> self(this);
    QPointer<Notetaker> notetaker(m_c.notetaker);
    QCoro::Task<std::expected<void, QString>> writing = notetaker->rewrite(id);
    const std::expected<void, QString> written = co_await std::move(writing);
    if (!self)
        co_return;
    notice(written ? notesWritten : written.error());
    notesReply(QStringLiteral("rewritten"), {{QStringLiteral("id"), MeetingNote::idText(id)}});
}

void ImmersiveSettingsController::notesReply(const QString &function, const QJsonObject &reply)
{
    evaluate(QStringLiteral("window.SettingsNotes?.") + function + QStringLiteral("(") + json(reply)
             + QStringLiteral(")"));
}

// The review of a connected-app action.

void ImmersiveSettingsController::openManagedAction(const QString &id)
{
    if (m_sheetOpen || m_isClosed || !m_host || !m_host->hasWindow() || !m_c.managed)
        return;
    auto model = std::make_shared<ManagedActionModel>(m_c.managed, id, m_c.clock);
    m_sheetOpen = true;
    m_host->presentReviewSheet(model);
    review(std::move(model));
}

QCoro::Task<void> ImmersiveSettingsController::review(std::shared_ptr<ManagedActionModel> model)
{
    QPointer<ImmersiveSettingsController> self(this);
    // The store and the hand-off outlive the window: a result that arrives
    // after it closed still reaches the conversation.
    const std::shared_ptr<ManagedIntegrations> managed = m_c.managed;
    const std::function<void(const QString &)> handOff = onManagedResult;
    QCoro::Task<QString> waiting = model->wait();
    const QString output = co_await std::move(waiting);
    if (self && m_sheetOpen) {
        m_sheetOpen = false;
        if (m_host)
            m_host->endReviewSheet();
    }
    QCoro::Task<void> refreshing = managed->refresh();
    co_await std::move(refreshing);
    const auto result = ManagedIntegrations::Result::fromJson(QJsonDocument::fromJson(output.toUtf8()).object());
    if (result) {
        if (handOff)
            handOff(managedResultLead + result->toolOutput());
    } else if (self && model->error()) {
        notice(*model->error());
    }
    if (self)
        scheduleSync();
}

// The local calendar and the local notes.

QCoro::Task<void> ImmersiveSettingsController::connectLocalCalendar()
{
    QPointer<ImmersiveSettingsController> self(this);
    if (!m_c.calendar) {
        m_c.defaults.setBool(AppleCalendarPreference::enabledKey, true);
        co_return;
    }
    AppleNotesService notes(m_c.clock);
    const QPointer<ManagedIntegrations> managed(m_c.managed.get());
    Platform::PrivacyPanes *panes = m_c.panes;
    Preferences *defaults = &m_c.defaults;
    MacAppConnector::Services services{
        *defaults, *m_c.calendar, notes,
        [managed, defaults] { return chooseLocalCalendarOf(managed, defaults); },
        [panes](const QString &anchor) {
            if (panes)
                panes->open(Platform::PrivacyPanes::address(anchor));
        }};
    // What went wrong shows in the row: its access and its switch.
    QCoro::Task<std::optional<QString>> connecting = MacAppConnector::connect(MacApp::applecalendar, services);
    [[maybe_unused]] const std::optional<QString> failure = co_await std::move(connecting);
    if (self)
        scheduleSync();
}

QCoro::Task<void> ImmersiveSettingsController::connectLocalNotes()
{
    QPointer<ImmersiveSettingsController> self(this);
    AppleNotesService notes = m_c.notesRunner ? AppleNotesService(m_c.notesRunner) : AppleNotesService(m_c.clock);
    Platform::PrivacyPanes *panes = m_c.panes;
    Preferences *defaults = &m_c.defaults;
    QCoro::Task<std::expected<void, AppleNotesFailure>> checking = notes.checkAccess();
    const std::expected<void, AppleNotesFailure> checked = co_await std::move(checking);
    std::optional<QString> message;
    if (!checked) {
        // The local notes program has no refusal of its own; a refusal would
        // open the place where access is given.
        if (checked.error().kind == AppleNotesFailure::Kind::notAllowed && panes)
            panes->open(Platform::PrivacyPanes::address(QStringLiteral("Privacy_Automation")));
        message = checked.error().message;
    } else {
        defaults->setBool(AppleNotesPreference::enabledKey, true);
    }
    if (!self)
        co_return;
    m_appleNotesConnecting = false;
    if (message)
        notice(*message);
    scheduleSync();
}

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

// The snapshot.

QString ImmersiveSettingsController::uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString ImmersiveSettingsController::iconDataURL(const QImage &icon)
{
    if (icon.isNull())
        return {};
    QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    const QImage scaled = icon.scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&canvas);
    painter.drawImage(QPoint((64 - scaled.width()) / 2, (64 - scaled.height()) / 2), scaled);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    canvas.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

QString ImmersiveSettingsController::savedTimeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 60)
        return seconds > 0 ? QStringLiteral("<1 min") : QStringLiteral("0 min");
    if (seconds < 3600)
        return QString::number(static_cast<qint64>(seconds / 60)) + QStringLiteral(" min");
    char text[64];
    std::snprintf(text, sizeof text, "%.1f hrs", seconds / 3600);
    return QString::fromLatin1(text);
}

QString ImmersiveSettingsController::transcriptTime(double offset)
{
    const qint64 whole = std::isfinite(offset) && offset > 0 ? static_cast<qint64>(std::min(offset, 1e12)) : 0;
    char text[64];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(whole / 3600),
                      static_cast<long long>(whole / 60 % 60), static_cast<long long>(whole % 60));
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(whole / 60),
                      static_cast<long long>(whole % 60));
    return QString::fromLatin1(text);
}

bool ImmersiveSettingsController::sidebarVisible(const Preferences &defaults)
{
    const QJsonValue stored = defaults.value(DefaultsKey::settingsSidebarVisible);
    return stored.isBool() ? stored.toBool() : true;
}

QJsonObject ImmersiveSettingsController::snapshot() const
{
    const Preferences &d = m_c.defaults;
    QJsonObject s;
    for (const auto &entry : ImmersiveSettingsPolicy::boolKeys())
        s.insert(entry.page, d.boolValue(entry.key));
    for (const auto &entry : ImmersiveSettingsPolicy::numericKeys())
        s.insert(entry.page, d.doubleValue(entry.key));

    // The system and the updates.
    s.insert(QStringLiteral("openAtLogin"), m_c.launchesAtLogin ? m_c.launchesAtLogin() : false);
    UpdateFramework::StandardUpdaterController *updater = m_c.updates ? m_c.updates->controller() : nullptr;
    s.insert(QStringLiteral("autoUpdates"), updater ? updater->updater().automaticallyChecksForUpdates() : false);
    const QJsonValue analytics = d.value(ProductAnalytics::enabledKey);
    s.insert(QStringLiteral("analytics"), analytics.isBool() ? analytics.toBool() : true);
    const Preferences &reporterDefaults = m_c.diagnostics ? m_c.diagnostics->defaults() : d;
    s.insert(QStringLiteral("crashReports"), reporterDefaults.boolValue(DiagnosticsReporter::shareKey));
    s.insert(QStringLiteral("permissions"),
             m_c.privacy ? SettingsPrivacyPermission::snapshot(*m_c.privacy) : QJsonObject());
    s.insert(QStringLiteral("version"), m_c.updates ? m_c.updates->currentVersion() : UpdateController::missingValue);
    const bool checking = m_c.updates && std::holds_alternative<UpdateController::Checking>(m_c.updates->status());
    s.insert(QStringLiteral("checkingUpdate"), checking);
    s.insert(QStringLiteral("canCheckUpdate"),
             updater && updater->updater().canCheckForUpdates() && m_c.updates->isConfigured());
    s.insert(QStringLiteral("updateStatus"),
             m_c.updates ? updateStatusText(*m_c.updates) : QStringLiteral("No update feed configured."));

    // The window.
    s.insert(QStringLiteral("page"), pageName(selectedPane()));
    s.insert(QStringLiteral("sidebarVisible"), sidebarVisible(d));
    s.insert(QStringLiteral("appearance"),
             d.stringValue(DefaultsKey::settingsAppearance).value_or(QStringLiteral("dark")));

    // The account and the feedback note.
    QStringList names;
    for (const QString &key : {ProductOnboarding::firstNameKey, ProductOnboarding::lastNameKey}) {
        const QString name = d.stringValue(key).value_or(QString());
        if (!name.isEmpty())
            names << name;
    }
    s.insert(QStringLiteral("accountName"), names.isEmpty() ? QStringLiteral("Tessaline Account") : names.join(' '));
    const AuthStore::State state = m_c.auth ? m_c.auth->state() : AuthStore::State::signedOut();
    QString email;
    switch (state.kind) {
    case AuthStore::State::Case::signedOut:
        email = QStringLiteral("not signed in");
        break;
    case AuthStore::State::Case::signingIn:
        email = QStringLiteral("signing in…");
        break;
    case AuthStore::State::Case::signedIn:
        email = state.email.value_or(QStringLiteral("signed in"));
        break;
    case AuthStore::State::Case::failed:
        email = state.message;
        break;
    }
    s.insert(QStringLiteral("accountEmail"), email);
    s.insert(QStringLiteral("feedbackSignedIn"), state.isSignedIn());
    QJsonObject draft;
    if (const auto account = state.account()) {
        const auto stored = d.objectValue(feedbackDraftPrefix + *account);
        if (stored && stored->value(QLatin1String("id")).isString() && stored->value(QLatin1String("title")).isString()
            && stored->value(QLatin1String("message")).isString()) {
            const QUuid id(stored->value(QLatin1String("id")).toString());
            if (!id.isNull())
                draft = QJsonObject{{QStringLiteral("id"), uuidText(id)},
                                    {QStringLiteral("title"), stored->value(QLatin1String("title"))},
                                    {QStringLiteral("message"), stored->value(QLatin1String("message"))}};
        }
    }
    s.insert(QStringLiteral("feedbackDraft"), draft);

    // The hold keys, the voice and the assistant.
    const auto storedTrigger = [&d](const QString &key, HotkeyTrigger fallback) {
        const auto raw = d.stringValue(key);
        const HotkeyTrigger trigger = raw ? HotkeyTriggers::fromRawValue(*raw).value_or(fallback) : fallback;
        return ImmersiveSettingsPolicy::label(trigger).value_or(QString());
    };
    s.insert(QStringLiteral("assistantKey"), storedTrigger(DefaultsKey::voiceSearchTrigger, HotkeyTrigger::leftControl));
    s.insert(QStringLiteral("brackwelKey"), storedTrigger(DefaultsKey::dictationTrigger, HotkeyTrigger::fn));
    s.insert(QStringLiteral("imageModel"), QStringLiteral("gemini"));
    s.insert(QStringLiteral("responseFont"), d.stringValue(DefaultsKey::responseFont).value_or(QStringLiteral("system")));
    const auto voice = TTSVoices::fromRawValue(d.stringValue(DefaultsKey::ttsVoice).value_or(QString()));
    s.insert(QStringLiteral("voice"), TTSVoices::caseName(voice.value_or(TTSVoice::coral)));

    // Dictation.
    s.insert(QStringLiteral("cleanup"), QStringLiteral("onDevice"));
    s.insert(QStringLiteral("localVoiceStatus"), m_c.dictationSetup ? m_c.dictationSetup->message() : QString());
    s.insert(QStringLiteral("localVoiceReady"), m_c.dictationSetup && m_c.dictationSetup->isReady());
    s.insert(QStringLiteral("localVoicePreparing"), m_c.dictationSetup && m_c.dictationSetup->isPreparing());
    s.insert(QStringLiteral("dictatedWords"), d.integerValue(DefaultsKey::brackwelDictatedWords));
    s.insert(QStringLiteral("savedTime"), savedTimeText(d.doubleValue(DefaultsKey::brackwelSavedSeconds)));
    QJsonArray dictionary;
    for (const PersonalDictionaryTerm &term :
         DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey, d)
             .value_or(std::vector<PersonalDictionaryTerm>{}))
        dictionary.append(QJsonObject{{QStringLiteral("id"), uuidText(term.id)}, {QStringLiteral("phrase"), term.phrase}});
    s.insert(QStringLiteral("dictionary"), dictionary);
    QJsonArray replacements;
    for (const DictationReplacement &replacement :
         DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, d)
             .value_or(std::vector<DictationReplacement>{}))
        replacements.append(QJsonObject{{QStringLiteral("id"), uuidText(replacement.id)},
                                        {QStringLiteral("spoken"), replacement.spoken},
                                        {QStringLiteral("written"), replacement.written}});
    s.insert(QStringLiteral("replacements"), replacements);

    // The proactive cards and the MCP servers.
    s.insert(QStringLiteral("senders"), d.stringValue(ProactivePreference::senders).value_or(QString()));
    QJsonArray servers;
    for (const QJsonValue &stored : d.arrayValue(MCPManager::serversKey).value_or(QJsonArray())) {
        const auto server = MCPServerConfig::fromJson(stored);
        if (!server)
            continue;
        servers.append(QJsonObject{{QStringLiteral("id"), uuidText(server->id)},
                                   {QStringLiteral("name"), server->name},
                                   {QStringLiteral("command"), server->command},
                                   {QStringLiteral("args"), server->arguments.join(' ')},
                                   {QStringLiteral("status"), server->enabled ? QStringLiteral("Enabled")
                                                                              : QStringLiteral("Disabled")}});
    }
    s.insert(QStringLiteral("servers"), servers);

    // Meeting notes.
    QJsonArray notes;
    QJsonArray transcript;
    if (m_c.notes) {
        const QDateTime now = m_c.clock.wallNow();
        for (const MeetingNote &note : m_c.notes->notes())
            notes.append(noteSummary(note, now));
        if (const auto selected = m_selectedNote ? m_c.notes->note(*m_selectedNote) : std::nullopt)
            for (const MeetingNote::Line &line : selected->lines)
                transcript.append(QJsonObject{
                    {QStringLiteral("time"), transcriptTime(line.offset)},
                    {QStringLiteral("speaker"),
                     line.speaker == MeetingNote::Speaker::me ? QStringLiteral("You") : QStringLiteral("Others")},
                    {QStringLiteral("text"), line.text}});
    }
    s.insert(QStringLiteral("notes"), notes);
    s.insert(QStringLiteral("notesSelected"), m_selectedNote ? uuidText(*m_selectedNote) : QString());
    s.insert(QStringLiteral("notesTranscript"), transcript);
    s.insert(QStringLiteral("notesSignedIn"), state.isSignedIn());

    // Connections.
    const QString calendarAccess =
        m_c.privacy ? accessText(m_c.privacy->status(Platform::PrivacyAccess::Kind::calendar))
                    : QStringLiteral("notDetermined");
    s.insert(QStringLiteral("appleCalendar"), QJsonObject{{QStringLiteral("access"), calendarAccess},
                                                          {QStringLiteral("enabled"), AppleCalendarPreference::isOn(d)}});
    s.insert(QStringLiteral("appleNotes"), QJsonObject{{QStringLiteral("enabled"), d.boolValue(AppleNotesPreference::enabledKey)},
                                                       {QStringLiteral("connecting"), m_appleNotesConnecting}});
    s.insert(QStringLiteral("appIcons"), QJsonObject{{QStringLiteral("calendar"), m_c.calendarIcon ? m_c.calendarIcon() : QString()},
                                                     {QStringLiteral("notes"), QString()}});
    QJsonObject managed{{QStringLiteral("available"), false},
                        {QStringLiteral("integrations"), QJsonArray()},
                        {QStringLiteral("accounts"), QJsonObject()},
                        {QStringLiteral("pending"), QJsonArray()},
                        {QStringLiteral("selected"), QJsonObject()},
                        {QStringLiteral("connecting"), QJsonArray()},
                        {QStringLiteral("error"), QString()}};
    if (m_c.managed) {
        const ManagedIntegrations &store = *m_c.managed;
        managed.insert(QStringLiteral("available"), store.available());
        QJsonArray integrations;
        for (const auto &entry : store.integrations())
            integrations.append(QJsonObject{{QStringLiteral("id"), entry.id},
                                            {QStringLiteral("title"), entry.title},
                                            {QStringLiteral("category"), entry.category},
                                            {QStringLiteral("description"), entry.description},
                                            {QStringLiteral("enabled"), entry.enabled}});
        managed.insert(QStringLiteral("integrations"), integrations);
        QJsonObject accounts;
        for (auto it = store.accounts().constBegin(); it != store.accounts().constEnd(); ++it) {
            QJsonArray list;
            for (const auto &account : it.value())
                list.append(QJsonObject{{QStringLiteral("id"), account.id},
                                        {QStringLiteral("status"), account.status},
                                        {QStringLiteral("label"), account.label}});
            accounts.insert(it.key(), list);
        }
        managed.insert(QStringLiteral("accounts"), accounts);
        QJsonArray pending;
        for (const auto &action : store.pending())
            pending.append(action.toJson());
        managed.insert(QStringLiteral("pending"), pending);
        QJsonObject selected;
        for (auto it = store.selections().constBegin(); it != store.selections().constEnd(); ++it)
            selected.insert(it.key(), it.value());
        managed.insert(QStringLiteral("selected"), selected);
        QStringList connecting(store.connecting().cbegin(), store.connecting().cend());
        connecting.sort();
        managed.insert(QStringLiteral("connecting"), QJsonArray::fromStringList(connecting));
        managed.insert(QStringLiteral("error"), store.errorText());
    }
    s.insert(QStringLiteral("managed"), managed);
    return s;
}

QString ImmersiveSettingsController::snapshotJSON() const
{
    return json(snapshot());
}

} // namespace Tessaline
