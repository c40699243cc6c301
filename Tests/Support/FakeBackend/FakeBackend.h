#pragma once

#include "FakeChat.h"
#include "FakeHttpServer.h"

#include "Tessaline/Backend/BackendSessionTokens.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <functional>

namespace Tessaline::Testing {

// The loopback stand-in for the maker's backend: every HTTP path the
// application calls (scripted per test, see FakeHttpServer) and the agent
// turn's WebSocket at "/v1/chat" on the same origin. Each chat connection
// plays the next queued ChatScript, else goes to the chat handler, else
// stays open and silent.
class FakeBackend : public FakeHttpServer
{
    Q_OBJECT
public:
    // The standard behaviour of a working backend, for local development and
    // for tests that need a backend that simply works.
    struct Account
    {
        QString email = QStringLiteral("dev@example.com");
        QString firstName = QStringLiteral("Dev");
        QString lastName = QStringLiteral("Tester");
        // The "iss" of the session tokens it issues.
        QString issuer = BackendSessionTokens::acceptedIssuerPrefix();
        Duration accessLifetime = std::chrono::hours(1);
    };

    struct SessionPair
    {
        QString accessToken;
        QString refreshToken;
    };

    explicit FakeBackend(Clock &clock, QObject *parent = nullptr);
    ~FakeBackend() override;

    // "ws://127.0.0.1:<port>/v1/chat".
    [[nodiscard]] QUrl chatURL() const;
    void enqueueChat(ChatScript script);
    // The next chat upgrade is answered with this HTTP status instead.
    void refuseNextChatUpgrade(int status) { m_upgradeRefusals.push_back(status); }
    void setChatHandler(std::function<void(FakeChatSession &)> handler);
    [[nodiscard]] const QList<FakeChatSession *> &chatSessions() const { return m_chatSessions; }

    // Routes the account endpoints, setup, the error reports and the
    // diagnostics upload, feedback notes (confirmed with their identifier),
    // the analytics configuration (no project token) and preference, a
    // chat that answers every question with a short streamed reply, and
    // the speech endpoints (serveSpeech() with a tone per text).
    void serveStandardAccount(Account account);
    // The support conversation as "/v1/support" answers it: "messages"
    // ({"id", "from": "user" or "support", "text"}) and "unread".
    [[nodiscard]] QJsonObject supportConversation() const;
    static inline const QString supportReply = QStringLiteral("Thanks for writing. We read every message and answer here.");
    // A session the standard account accepts, as if "/v1/auth/google" had
    // issued it.
    [[nodiscard]] SessionPair issueSession(const QString &email);
    [[nodiscard]] bool acceptsAccessToken(const QString &token) const;

    // The backend-managed integrations below "/v1/composio/" for sessions
    // the standard account issued: "catalog" (available, with the scripted
    // entries), "connections" (every toolkit's accounts at once),
    // "connections/<toolkit>" (one toolkit's; "POST" starts a connect
    // attempt as connectScript says), "DELETE" "connections/<toolkit>/<id>",
    // "attempts/<id>", "operations" (the pending list), the operations
    // under "operations/<id>" (fetch, "/account", "/execute" with its
    // token once, "/cancel"), "review" (serveManagedWrites) and
    // "google-read" (googleReads by path, else 404). Ids are read as the
    // path's own segments. Other sessions get 401 with a "detail".
    // Failures and delays are scripted with enqueue(), which answers first.
    void serveManagedIntegrations(QJsonArray integrations, QJsonObject accounts = {});
    // Replaces what the routes serve from now on.
    void setManagedIntegrations(QJsonArray integrations);
    // What the speech endpoints speak: the samples (16-bit little-endian
    // mono at 24,000 Hz) of each text in a voice, sent in blocks of
    // `blockBytes` bytes `blockGap` apart on the server's clock.
    struct SpeechAudio
    {
        std::function<QByteArray(const QString &text, const QString &voice)> pcm;
        qsizetype blockBytes = 4800;
        Duration blockGap = Duration::zero();
    };
    // "POST" "/v1/tts/stream" and "/v1/tts" for sessions the standard
    // account issued: the stream answers the text's samples with
    // "X-Audio-Sample-Rate: 24000", the sample the same samples as a WAV
    // file. Other sessions get 401. Failures and delays are scripted with
    // enqueue(), which answers first. Without `audio`: a tone per text.
    void serveSpeech(SpeechAudio audio);
    void serveSpeech();
    // "POST" "/v1/vision" for sessions the standard account issued: a body
    // with an "image_b64" gets `visionReply`, one without 422. The standard
    // chat asks for a screen reading when offered "read_screen" and the
    // question names the screen.
    void serveVision();
    [[nodiscard]] static QJsonObject standardVisionReply();
    QJsonObject visionReply = standardVisionReply();
    // "POST" "/v1/control" for sessions the standard account issued: a body
    // with an "image_b64" gets what `controlReply` answers for it, one
    // without 422. The standard chat calls the guide tool when the turn
    // offers it, and answers with the guide's outcome.
    void serveControl();
    // The development backend's guide: one step to the middle of the screen
    // in a plan of two, then done once the history holds the click.
    [[nodiscard]] static QJsonObject standardControlReply(const QJsonObject &asked);
    std::function<QJsonObject(const QJsonObject &asked)> controlReply = &FakeBackend::standardControlReply;
    // `seconds` of a sine at `frequency` Hz and `amplitude` (0…1) as 16-bit
    // little-endian mono samples.
    [[nodiscard]] static QByteArray sine(double frequency, double seconds, double amplitude = 0.5, int rate = 24000);
    // 16-bit mono samples as a WAV file.
    [[nodiscard]] static QByteArray wav(const QByteArray &pcm16, int rate = 24000);
    // The samples in blocks of `size` bytes (the last one shorter).
    [[nodiscard]] static QList<QByteArray> blocks(const QByteArray &bytes, qsizetype size);

    // The reviewed writes of widgets: "POST" "review" prepares a new pending
    // operation ("op-1", "op-2", …) exactly as asked, with an approval token
    // and the requested account among its accounts (active);
    // "operations/<id>" gives it back and "operations/<id>/execute" runs it
    // once (the token must match; a second run is refused with 409).
    void serveManagedWrites();
    // How the next connect attempts go: `pollsBeforeEnd` polls answer
    // "initiated", then the attempt ends in `endState` with an account of
    // `accountStatus` (added to the toolkit's accounts when "ACTIVE").
    struct ConnectScript
    {
        int pollsBeforeEnd = 1;
        QString endState = QStringLiteral("connected");
        QString accountStatus = QStringLiteral("ACTIVE");
        QString accountLabel = QStringLiteral("connected@example.com");
    };
    ConnectScript connectScript;
    // The host of the connect links it hands out.
    QString connectHost = QStringLiteral("connect.composio.dev");
    // A pending operation the backend holds for review, served under
    // "operations/<id>"; a copy is kept as it changes.
    void addManagedOperation(const QJsonObject &operation);
    [[nodiscard]] QJsonObject managedOperation(const QString &id) const { return m_managedOperations.value(id); }
    // The pending list that "operations" serves.
    QJsonArray pendingOperations;
    // Google's answers, by the "path" of a "google-read".
    QHash<QString, QJsonValue> googleReads;
    // A scripted Google answer: a JSON body (a failing status answers
    // {"detail": body} instead), sent `delay` later on the server's clock
    // (held until a test on a manual clock moves it on).
    struct GoogleReply
    {
        QJsonValue body;
        int status = 200;
        Duration delay = Duration::zero();
    };
    // Answers a "google-read" of `path` whose query holds every item of
    // `query`: of several that fit, the one naming the most items (the
    // latest scripted on a tie). Scripted answers come before googleReads.
    void scriptGoogleRead(const QString &path, const QJsonObject &query, GoogleReply reply);
    void clearGoogleScript() { m_googleScript.clear(); }
    // The query of every "google-read" of a path so far, in order.
    [[nodiscard]] QList<QJsonObject> googleReadQueries(const QString &path) const;
    [[nodiscard]] QJsonObject managedAccountsNow() const { return m_managedAccounts; }
    // One operation as the backend writes it.
    [[nodiscard]] static QJsonObject managedOperationRecord(const QString &id, const QString &toolkit,
                                                           const QString &tool, const QString &risk,
                                                           const QJsonArray &accounts, const QString &accountID,
                                                           const QJsonObject &arguments);

    // One catalogue entry and one account as the backend writes them.
    [[nodiscard]] static QJsonObject managedIntegration(const QString &id, const QString &title,
                                                        const QString &category = QStringLiteral("Productivity"),
                                                        bool enabled = true);
    [[nodiscard]] static QJsonObject managedAccount(const QString &id, const QString &status = QStringLiteral("ACTIVE"),
                                                    const QString &label = {});

Q_SIGNALS:
    void chatConnected(Tessaline::Testing::FakeChatSession *session);

protected:
    bool acceptsWebSocket(const RecordedRequest &request) override;
    [[nodiscard]] FakeResponse upgradeRefusal(const RecordedRequest &request) override;

private:
    void acceptWebSocket();
    [[nodiscard]] FakeResponse profile(const RecordedRequest &request);
    // The answer to a question (`asked`, the client's "send"): a short
    // streamed reply; for a question that asks for a chart while the turn
    // offers "show_bars", a call of it with sample amounts first, and the
    // reply once its result came back.
    static void standardChat(FakeChatSession &session, const QJsonObject &asked);
    static void finishStandardChart(FakeChatSession &session);
    // A route below "/v1/composio/" for the standard account's sessions.
    void managedRoute(const QByteArray &method, const QString &path, Handler handler);
    void managedPrefix(const QByteArray &method, const QString &prefix, Handler handler);
    [[nodiscard]] FakeResponse connectionsRoute(const RecordedRequest &request);
    [[nodiscard]] FakeResponse attemptRoute(const RecordedRequest &request);
    [[nodiscard]] FakeResponse operationRoute(const RecordedRequest &request);

    QList<FakeChatSession *> m_chatSessions;
    std::deque<ChatScript> m_chatScripts;
    std::deque<int> m_upgradeRefusals;
    std::optional<int> m_refusing;
    std::function<void(FakeChatSession &)> m_chatHandler;
    Account m_account;
    QHash<QString, QString> m_accessTokens;  // token → e-mail
    QHash<QString, QString> m_refreshTokens; // token → e-mail
    QJsonObject m_profile;
    QJsonArray m_managedIntegrations;
    QJsonObject m_managedAccounts;
    QHash<QString, QJsonObject> m_managedOperations; // id → operation
    QJsonArray m_supportMessages;
    int m_supportUnread = 0;
    struct ScriptedRead
    {
        QString path;
        QJsonObject query;
        GoogleReply reply;
    };
    QList<ScriptedRead> m_googleScript;
    struct AttemptState
    {
        QString toolkit;
        ConnectScript script;
        int polls = 0;
        QString accountID;
    };
    QHash<QString, AttemptState> m_attempts;
    int m_attemptCount = 0;
    int m_issued = 0;
};

} // namespace Tessaline::Testing
