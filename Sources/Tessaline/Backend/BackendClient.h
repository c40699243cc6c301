#pragma once

#include "Tessaline/Backend/ActionReview.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Turn/ClientError.h"
#include "Tessaline/Turn/AgentTypes.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Tessaline {

class AuthStore;

// The production agent provider: one turn over one fresh WebSocket to the
// backend's "/v1/chat". The token goes in the first frame ("hello"); after the
// server's "ready" the question goes out ("send"), then every server frame
// becomes an event of the turn's stream or a tool call answered with one
// "tool_result", until "turn_done", an "error", 60 seconds of silence or the
// consumer stopping. Nothing outlives the turn: the connection is closed with
// 1001 on every way out, and the conversation's continuity travels in the
// request's conversationID and contextState.
//
// The turn runs as a coroutine on the thread that called runTurn (the main
// thread in the application); tool handlers run inside it, one at a time.
// The client may be dropped while its turns run.
class BackendClient final : public AgentProvider
{
public:
    // One decoded server frame.
    struct Frame
    {
        struct ConversationID { QString id; };
        struct ContextState { QByteArray data; };
        struct TextDelta { QString text; };
        struct Status { std::optional<QString> label; std::optional<QString> app; };
        struct ImageGenerated { QByteArray data; };
        struct FinalAnswer { QString text; };
        struct ToolCall
        {
            QString callID;
            QString name;
            // The arguments object as compact UTF-8 JSON ("{}" without one).
            QByteArray argumentsData;
        };
        struct Error { QString code; QString message; };
        struct Ready {};
        struct TurnDone {};

        using Value = std::variant<ConversationID, ContextState, TextDelta, Status, ImageGenerated, FinalAnswer, ToolCall,
                                   Error, Ready, TurnDone>;
        Value value;

        template<typename T>
        [[nodiscard]] const T *as() const { return std::get_if<T>(&value); }
    };

    // The local tools of a turn by name; of two tools with one name the first
    // keeps it.
    using ToolIndex = QHash<QString, ToolSpec>;

    BackendClient(AuthStore &auth, Clock &clock, AppConfig config);
    ~BackendClient() override;

    [[nodiscard]] AgentEventStream runTurn(TurnRequest request) override;

    // How long each server frame is awaited, the greeting included.
    void setFrameTimeout(Duration timeout) { m_frameTimeout = timeout; }

    // Told on the main thread, before the result goes back, when a tool of a
    // connected service ran: "google", "slack", "notion", "obsidian",
    // "applenotes" or "applecalendar" (for the "Integration Used" event).
    std::function<void(const QString &provider)> onIntegrationUsed;
    // Makes the review card of an agent action the backend holds for the
    // user; without one every such action is answered as cancelled.
    ActionReviewMaker makeActionReview;

    // The provider a tool's name counts for, if any.
    [[nodiscard]] static std::optional<QString> integrationProvider(const QString &toolName);

    // The largest server message read (a generated image's frame is the
    // largest the backend sends, a few megabytes): the connection is closed
    // (1009) at the first byte past it, and the turn fails saying so.
    static constexpr qint64 maximumMessageSize = qint64(64) << 20;

    // One server message (text or binary, parsed as UTF-8 JSON) as a frame;
    // a message over `maximumSize` bytes is not parsed.
    [[nodiscard]] static std::expected<Frame, BackendError> decodeFrame(const QByteArray &message,
                                                                        qint64 maximumSize = maximumMessageSize);
    // The question of a turn as its "send" frame.
    [[nodiscard]] static QJsonObject sendFrame(const TurnRequest &request);
    // Whether a frame has a UTF-8 form: no half of a surrogate pair in any
    // key or string. One that has none is not sent.
    [[nodiscard]] static bool isSendable(const QJsonObject &frame);

    // Why a proactive brief failed: the access token's error, the
    // transfer's, a body that is not JSON, or the backend's refusal
    // (connectionFailed "No response" for a reply that is not HTTP).
    using BriefFailure = std::variant<AuthStore::AuthError, TransportError, QJsonParseError, BackendError>;
    static constexpr qsizetype briefInstructionLimit = 8000;
    static constexpr qsizetype briefDraftLimit = 20000;

    // One text written for a proactive card ("/v1/proactive/brief"): a
    // summary, or with `reply` a reply or draft; the instruction and the
    // draft rewrite a draft. One request, no retry; the reply's "text" as
    // sent.
    [[nodiscard]] QCoro::Task<std::expected<QString, BriefFailure>>
    proactiveBrief(ProactiveKind kind, QString context, bool reply, QString instruction, QString draft,
                   QString feature) const;
    // The request's body: instruction and draft cut to their limits.
    [[nodiscard]] static QByteArray briefBody(ProactiveKind kind, const QString &context, bool reply,
                                              const QString &instruction, const QString &draft, const QString &feature);
    // What a reply of the brief endpoint says (status 0: not HTTP).
    [[nodiscard]] static std::expected<QString, BriefFailure> briefReply(int status, const QByteArray &body);

private:
    struct Environment;
    struct TurnState;

    static QCoro::Task<void> turn(std::shared_ptr<const Environment> environment, TurnRequest request, AgentEventSink sink);
    static QCoro::Task<std::optional<ClientError>> converse(std::shared_ptr<const Environment> environment,
                                                            TurnRequest request, AgentEventSink sink,
                                                            std::shared_ptr<TurnState> state);
    // Answers one tool call; never fails.
    static QCoro::Task<QJsonObject> execute(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                            ToolIndex tools, AgentEventSink sink, std::shared_ptr<TurnState> state);
    static QCoro::Task<QJsonObject> runLocalTool(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                                 ToolSpec tool, AgentEventSink sink,
                                                  std::shared_ptr<TurnState> state);
    static QCoro::Task<QJsonObject> runApproval(std::shared_ptr<const Environment> environment, Frame::ToolCall call,
                                                AgentEventSink sink, std::shared_ptr<TurnState> state);

    QPointer<AuthStore> m_auth;
    Clock &m_clock;
    AppConfig m_config;
    Duration m_frameTimeout = BackendEndpoints::chatFrameTimeout;
};

} // namespace Tessaline
