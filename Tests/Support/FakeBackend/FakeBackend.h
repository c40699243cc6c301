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
    // A session the standard account accepts, as if "/v1/auth/google" had
    // issued it.
    [[nodiscard]] SessionPair issueSession(const QString &email);
    [[nodiscard]] bool acceptsAccessToken(const QString &token) const;

    // The backend-managed integrations below "/v1/composio/" for sessions
    // the standard account issued: "catalog" (available, with the scripted
    // entries), "connections" (every toolkit's accounts at once),
    // and "connections/<toolkit>" for each catalogue entry. Other sessions
    // get 401 with a "detail". Failures and
    // delays are scripted with enqueue(), which answers first.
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
    static void standardChat(FakeChatSession &session);
    // A route below "/v1/composio/" for the standard account's sessions.
    void managedRoute(const QByteArray &method, const QString &path, Handler handler);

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
    int m_issued = 0;
};

} // namespace Tessaline::Testing
