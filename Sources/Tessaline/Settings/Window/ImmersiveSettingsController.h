#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Features/Notetaker/MeetingNotesWriter.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Settings/Feedback/FeedbackDraft.h"
#include "Tessaline/Settings/ProductOnboardingStage.h"
#include "Tessaline/Settings/Support/SupportClient.h"
#include "Tessaline/Settings/Window/SettingsWebHost.h"

#include <QImage>
#include <QJsonObject>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
class Pasteboard;
class PrivacyAccess;
class PrivacyPanes;
} // namespace Platform

class AuthStore;
class CalendarService;
class DiagnosticsReporter;
class LocalDictationSetup;
class MCPManager;
class ManagedIntegrations;
class MeetingNotesStore;
class Notetaker;
class Preferences;
class ProactiveCoordinator;
class ProductAnalytics;
class ProductOnboarding;
class ManagedActionModel;
class SettingsShortcutInput;
class SpeechService;
struct SettingsShortcutState;
class UpdateController;

// The native side of the settings page: it hands the page its state (the
// snapshot, first in the start script, then pushed 0.12 s after changes
// while the window is live), takes the page's messages (JSON objects with an
// "action"), checks where they come from, and carries out each action. It
// talks to the page and its window only through a SettingsWebHost. Main
// thread only; once closed it stays closed.
class ImmersiveSettingsController : public QObject
{
    Q_OBJECT
public:
    // What the controller works with; every store may be absent (a test,
    // or a part of the application not made yet): then its fields read
    // their fallbacks and its actions do nothing.
    struct Collaborators
    {
        Preferences &defaults;
        Clock &clock;
        // The desktop's keyboard, for the shortcut capture.
        Platform::GlobalInput &input;
        AuthStore *auth = nullptr;
        UpdateController *updates = nullptr;
        ProductAnalytics *analytics = nullptr;
        DiagnosticsReporter *diagnostics = nullptr;
        // The backend-managed app connections, shared with the review
        // sheets made on it.
        std::shared_ptr<ManagedIntegrations> managed = nullptr;
        LocalDictationSetup *dictationSetup = nullptr;
        ProductOnboarding *onboarding = nullptr;
        Platform::PrivacyAccess *privacy = nullptr;
        Platform::PrivacyPanes *panes = nullptr;
        Notetaker *notetaker = nullptr;
        // The stored meeting notes, and the clipboard their texts are copied to.
        MeetingNotesStore *notes = nullptr;
        Platform::Pasteboard *pasteboard = nullptr;
        // The local calendars, whose store's consent the calendar row asks for.
        CalendarService *calendar = nullptr;
        // Runs the local notes program; empty: the one beside the application.
        AppleNotesService::Runner notesRunner = {};
        // The assistant's MCP servers.
        MCPManager *mcp = nullptr;
        // The controller's own speech service, for voice previews.
        SpeechService *speech = nullptr;
        // The proactive engine, made when first asked for.
        std::function<ProactiveCoordinator *()> proactive;
        // The application as a login item: whether it is one, and making it
        // one or not.
        std::function<bool()> launchesAtLogin;
        std::function<void(bool)> setLaunchAtLogin;
        // Opens an address outside (the browser, the mail program).
        std::function<void(const QUrl &)> openExternally;
        // Opens a file of ours with the desktop's default application;
        // false when that failed.
        std::function<bool(const QUrl &)> openFile = {};
        // The application's resource folder; nothing when it is unknown.
        std::optional<QString> resources = std::nullopt;
        // The icon of the desktop's calendar program as a PNG data URL;
        // empty when there is none.
        std::function<QString()> calendarIcon;
        // The support chat's time-outs and the address its 404 sentence names.
        SupportClient::Options support = {};
    };

    // The page's 13 pages, and the actions it may send, in the order the
    // dispatch compares them.
    [[nodiscard]] static const QStringList &pageNames();
    [[nodiscard]] static const QStringList &actionNames();
    // The pane a page is stored under ("rare", "voice", "learn" for
    // "brackwel", "voice-text", "tour"); nothing for a name that is no page.
    [[nodiscard]] static std::optional<QString> paneName(const QString &page);
    [[nodiscard]] static QString pageName(const QString &pane);

    // The debounce of the state push.
    static constexpr Duration syncDelay = seconds(0.12);
    // The sentence shown when the page sent a value a setting refuses.
    static inline const QString refusedSetting = QStringLiteral("That setting couldn’t be changed.");

    // The sentences of the feedback note and the account.
    static inline const QString feedbackPrecondition = QStringLiteral("Sign in and write a note before sending.");
    static inline const QString feedbackSent = QStringLiteral("Sent. Thanks for helping shape Tessaline.");
    static inline const QString deletionCancelled = QStringLiteral("Your account wasn’t deleted.");
    static inline const QString previewUnavailable =
        QStringLiteral("Voice preview is unavailable. Try again when you’re online.");
    // How long a preview that started plays before it is stopped.
    static constexpr Duration previewHold = std::chrono::seconds(5);
    static inline const QString deletionQuestion = QStringLiteral("Delete your Tessaline account?");
    // Where the feedback draft of an account is kept (its e-mail in lower case).
    [[nodiscard]] static QString feedbackDraftKey(const QString &account);
    // The draft a page message describes: "id" a UUID text, "title" at most
    // 120 and "message" at most 5,000 Unicode scalars, kept as they are.
    [[nodiscard]] static std::optional<FeedbackDraft> parseDraft(const QJsonObject &payload);

    // The vocabulary's limits, in user-perceived characters.
    static constexpr qsizetype maximumPhraseCharacters = 300;
    static constexpr qsizetype maximumSpokenCharacters = 300;
    static constexpr qsizetype maximumWrittenCharacters = 1000;
    // What empties the page's two vocabulary forms after every change.
    static inline const QString vocabularyReset = QStringLiteral(
        "document.querySelector('#dictionary-add')?.reset(); document.querySelector('#replacement-add')?.reset(); "
        "document.activeElement?.blur()");

    static inline const QString invalidServer =
        QStringLiteral("Enter a name, command, valid arguments, and KEY=value environment lines.");
    static inline const QString mcpFormReset = QStringLiteral("document.querySelector('#mcp-form')?.reset()");

    // The meeting notes page: the record of one note ("date" and "day" in
    // the locale and the zone, the duration to `now` while the note has no
    // end), and a span's duration text.
    [[nodiscard]] static QJsonObject noteSummary(const MeetingNote &note, const QDateTime &now,
                                                 const QLocale &locale = QLocale(),
                                                 const QTimeZone &zone = QTimeZone::systemTimeZone());
    [[nodiscard]] static QString duration(double seconds);
    // The notes page's sentences.
    static inline const QString transcriptCopied = QStringLiteral("Transcript copied.");
    static inline const QString notesCopied = QStringLiteral("Notes copied.");
    static inline const QString notesWritten = QStringLiteral("Notes written.");

    // What a connected-app action reviewed on the connections page hands
    // the conversation, before the action's output.
    static inline const QString managedResultLead =
        QStringLiteral("The following connected-app action already completed. Answer the original request using "
                       "this result. Do not repeat the action.\n");
    static inline const QString licencesUnavailable = QStringLiteral("Licences couldn’t be opened.");

    // The stage the tour starts again from, by the page's "label" (exact)
    // and "stage" (the page it was asked from).
    [[nodiscard]] static ProductOnboardingStage tourStage(const QJsonObject &payload);

    // The page's address, in the settings scheme.
    [[nodiscard]] static QUrl pageURL();

    ImmersiveSettingsController(Collaborators collaborators, QObject *parent = nullptr);
    ~ImmersiveSettingsController() override;

    // Gives the controller its page: loads it with the start script and
    // starts observing the stores. Once.
    void attach(SettingsWebHost &host);
    // The page went away (a script took the main frame elsewhere): it loads
    // again with a fresh start script, and is live once it says "ready".
    void reloadPage();

    // Filled by the application delegate.
    std::function<void(bool present)> onWindowPresenceChange;
    std::function<void(const QString &text)> onManagedResult;

    // A message of the page: JSON text, and where it came from.
    void receive(const QString &json, const SettingsFrameFacts &frame);
    // The decision on a navigation of the page: whether it may happen; a
    // refused https or mailto link the user activated opens outside.
    [[nodiscard]] bool decideNavigation(const QUrl &url, bool linkActivation, bool mainFrame);
    // The user pressed a key or a button in the page. QtWebEngine reports a
    // script's navigation as a link, so a navigation counts as the user's
    // activation of a link only this soon after their input.
    void noteUserInput();
    static constexpr Duration linkActivationWindow = std::chrono::seconds(1);
    [[nodiscard]] bool userActedRecently() const;
    // The pure part of it: whether the page may go to `url`.
    [[nodiscard]] static bool mayNavigate(const QUrl &url);
    [[nodiscard]] static bool opensOutside(const QUrl &url, bool linkActivation);
    // The origin check of a message: the sending frame shows the page.
    [[nodiscard]] static bool sameOrigin(const std::optional<QUrl> &sender, const std::optional<QUrl> &page);

    // Shows a page (by page name); before "ready" it waits for the page.
    void showPage(const QString &page);
    // The window's visibility, keyboard or minimised state changed.
    void updateWindowActivity();
    // The window appeared / went away.
    void viewDidAppear();
    void viewDidDisappear(bool minimisedOrHidden);
    // Tears the bridge down; once. The window calls it as it closes.
    void prepareForClose();

    // The state as one JSON object text, keys sorted.
    [[nodiscard]] QString snapshotJSON() const;
    [[nodiscard]] QJsonObject snapshot() const;

    // A one-line notice on the page.
    void notice(const QString &text);
    // The debounced push, and the push now.
    void scheduleSync();
    void sync();
    void syncShortcutState();
    void requestRefresh();
    void applyPendingPage();
    void stopPreview();
    // Shows the review sheet of one pending connected-app action (its id
    // as the page sent it); nothing while a sheet is open.
    void openManagedAction(const QString &id);
    [[nodiscard]] bool isReviewing() const { return m_sheetOpen; }
    void openAcknowledgements();

    // Asked on behalf of dictation and the hold keys: the window has the
    // keyboard and shows the feedback note / the shortcuts.
    [[nodiscard]] bool isFeedbackNoteVisible() const;
    [[nodiscard]] bool previewsShortcuts() const;
    // Hands dictated text to the feedback note when the window is visible,
    // active and on the feedback page; true only when the page says it
    // took it.
    [[nodiscard]] QCoro::Task<bool> insertDictationIntoFeedback(QString text);
    // A feedback note is being sent.
    [[nodiscard]] bool isSendingFeedback() const { return m_feedbackRunning; }
    [[nodiscard]] bool isPreviewing() const { return m_isPreviewing; }

    [[nodiscard]] bool isReady() const { return m_ready; }
    [[nodiscard]] bool isClosed() const { return m_isClosed; }
    [[nodiscard]] bool isRenderingActive() const { return m_isRenderingActive; }
    [[nodiscard]] const QString &lastSnapshot() const { return m_lastSnapshot; }
    void clearLastSnapshot() { m_lastSnapshot.clear(); }
    [[nodiscard]] const std::optional<QUuid> &selectedNote() const { return m_selectedNote; }
    void setSelectedNote(const std::optional<QUuid> &note) { m_selectedNote = note; }
    [[nodiscard]] const std::optional<QString> &pendingPage() const { return m_pendingPage; }
    [[nodiscard]] SettingsShortcutInput &shortcutInput() const { return *m_shortcutInput; }
    [[nodiscard]] const std::optional<QUuid> &refreshID() const { return m_refreshID; }

    // The preference action: writes one setting through the write policy.
    void setPreference(const QJsonObject &payload);

    // Pure formats of the snapshot.
    [[nodiscard]] static QString uuidText(const QUuid &id);
    // An application icon as the page shows it: a 64×64 PNG data URL; empty
    // for a null image.
    [[nodiscard]] static QString iconDataURL(const QImage &icon);
    [[nodiscard]] static QString savedTimeText(double seconds);
    [[nodiscard]] static QString transcriptTime(double offset);
    // The sidebar is shown (absent or not a flag: shown).
    [[nodiscard]] static bool sidebarVisible(const Preferences &defaults);

private:
    void observe();
    void setRenderingActive(bool active);
    void dispatch(const QString &action, const QJsonObject &payload);
    void ready();
    void capture(const QString &page, int trigger);
    void selectPage(const QJsonObject &payload);
    void setSidebar(const QJsonObject &payload);
    void setAppearance(const QJsonObject &payload);
    void managePermission(const QJsonObject &payload);
    void setPermission(const QJsonObject &payload);
    void preview(const QJsonObject &payload);
    void evaluate(const QString &script);
    void setActiveScript(bool active);
    QCoro::Task<void> refresh(QUuid id);
    // The account the settings count as signed in: a known e-mail, lower case.
    [[nodiscard]] std::optional<QString> signedInAccount() const;
    void saveFeedbackDraft(const QJsonObject &payload);
    void submitFeedback(const QJsonObject &payload);
    QCoro::Task<void> sendFeedback(FeedbackDraft draft, QString account);
    void feedbackResult(bool ok, const QString &message);
    void loadSupport(const QJsonObject &payload);
    void sendSupport(const QJsonObject &payload);
    QCoro::Task<void> runSupportLoad(bool markRead, QString account);
    QCoro::Task<void> runSupportSend(SupportClient::Outgoing message, QString account);
    void supportReply(const QJsonObject &reply, const std::optional<QString> &account);
    QCoro::Task<void> signOut();
    void confirmDeletion();
    QCoro::Task<void> deleteAccount();
    void accountReply(const QJsonObject &reply);
    void replayTour(const QJsonObject &payload);
    // "notes-select", "notes-delete", "notes-copy", "notes-ask", "notes-rewrite".
    void meetingNotes(const QString &action, const QJsonObject &payload);
    QCoro::Task<void> askAboutNote(QString question, MeetingNote note, std::uint64_t generation);
    QCoro::Task<void> rewriteNote(QUuid id);
    void notesReply(const QString &function, const QJsonObject &reply);
    QCoro::Task<void> review(std::shared_ptr<ManagedActionModel> model);
    QCoro::Task<void> connectLocalCalendar();
    QCoro::Task<void> connectLocalNotes();
    // "save-term", "remove-term", "save-replacement", "remove-replacement".
    void dictionary(const QString &action, const QJsonObject &payload);
    void manageConnection(const QString &action, const QJsonObject &payload);
    QCoro::Task<void> runManaged(bool connecting, QString toolkit);
    QCoro::Task<void> chooseLocalCalendar();
    void addServer(const QJsonObject &payload);
    void removeServer(const QJsonObject &payload);
    QCoro::Task<void> refreshServers(bool push);
    void previewVoice();
    QCoro::Task<void> runPreview(std::uint64_t generation);
    [[nodiscard]] QString selectedPane() const;

    Collaborators m_c;
    SettingsWebHost *m_host = nullptr;
    std::unique_ptr<SettingsShortcutInput> m_shortcutInput;
    QList<QMetaObject::Connection> m_subscriptions;
    ScheduledWork m_syncWork;
    bool m_syncPending = false;
    std::optional<QUuid> m_refreshID;
    std::optional<QUuid> m_selectedNote;
    std::optional<QString> m_pendingPage;
    QString m_lastSnapshot;
    bool m_isPreviewing = false;
    bool m_ready = false;
    bool m_isRenderingActive = false;
    bool m_isClosed = false;
    bool m_appleNotesConnecting = false;
    bool m_feedbackRunning = false;
    std::uint64_t m_previewGeneration = 0;
    ScheduledWork m_previewHold;
    bool m_confirmingDeletion = false;
    bool m_confirmingServer = false;
    std::uint64_t m_askGeneration = 0;
    CancellationHandle m_asking;
    bool m_sheetOpen = false;
    std::optional<bool> m_lastSignedIn;
    std::optional<Duration> m_lastUserInput;
};

} // namespace Tessaline
