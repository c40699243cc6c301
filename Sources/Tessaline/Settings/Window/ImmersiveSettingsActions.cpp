// The page's actions that reach the features: the feedback note, support
// messages, the account, the dictionary, connections and MCP servers, the
// tour, the meeting notes and the managed actions.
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

} // namespace Tessaline
