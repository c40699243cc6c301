#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/HttpSession.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace Tessaline {

// One endpoint of the backend service: its path below the base address, its
// method, how it is authenticated and how long a request may take.
struct BackendEndpoint
{
    enum class Token {
        // No token (the token endpoints themselves).
        none,
        // "Authorization: Bearer <access token>".
        bearer,
        // The token travels in the first frame of the socket.
        helloFrame,
    };

    QString path;
    QByteArray method;
    Token token = Token::none;
    // Absent: no limit of its own.
    std::optional<Duration> timeout;
};

// The one place that names the backend's paths, methods and time-outs. Every
// address is the configured base address with the path appended; bodies are
// JSON.
namespace BackendEndpoints {

// The agent-turn WebSocket: no limit before "ready", then each frame is
// awaited at most chatFrameTimeout.
inline const BackendEndpoint chat{QStringLiteral("/v1/chat"), "GET", BackendEndpoint::Token::helloFrame, std::nullopt};
inline constexpr Duration chatFrameTimeout = std::chrono::seconds(60);
inline const BackendEndpoint authGoogle{QStringLiteral("/v1/auth/google"), "POST", BackendEndpoint::Token::none,
                                        std::chrono::seconds(60)};
inline const BackendEndpoint authRefresh{QStringLiteral("/v1/auth/refresh"), "POST", BackendEndpoint::Token::none,
                                         std::chrono::seconds(60)};
inline const BackendEndpoint profileRead{QStringLiteral("/v1/auth/me"), "GET", BackendEndpoint::Token::bearer,
                                         std::chrono::seconds(10)};
inline const BackendEndpoint profileUpdate{QStringLiteral("/v1/auth/me"), "PATCH", BackendEndpoint::Token::bearer,
                                           std::chrono::seconds(10)};
inline const BackendEndpoint accountDeletion{QStringLiteral("/v1/auth/account"), "DELETE",
                                             BackendEndpoint::Token::bearer, std::chrono::seconds(45)};
inline const BackendEndpoint setupStatus{QStringLiteral("/v1/auth/setup"), "PUT", BackendEndpoint::Token::bearer,
                                         std::chrono::seconds(15)};
// Error reports of single failed requests (ClientErrorReporter).
inline const BackendEndpoint diagnostics{QStringLiteral("/v1/analytics/diagnostics"), "POST",
                                         BackendEndpoint::Token::bearer, std::chrono::seconds(10)};
// The diagnostics reporter's upload of crash reports and the error tally,
// apart from the error reports above.
inline const BackendEndpoint diagnosticsUpload{QStringLiteral("v1/diagnostics"), "POST", BackendEndpoint::Token::bearer,
                                               std::chrono::seconds(30)};
// A feedback note, from the settings page or the quit card.
inline const BackendEndpoint feedback{QStringLiteral("v1/feedback"), "POST", BackendEndpoint::Token::bearer,
                                      std::chrono::seconds(30)};
// The support chat's conversation: read (with "mark_read") and added to.
inline const BackendEndpoint supportRead{QStringLiteral("v1/support"), "GET", BackendEndpoint::Token::bearer,
                                         std::chrono::seconds(20)};
inline const BackendEndpoint supportSend{QStringLiteral("v1/support"), "POST", BackendEndpoint::Token::bearer,
                                         std::chrono::seconds(30)};
// Product analytics: the client's configuration (asked without a token) and
// the user's analytics choice.
inline const BackendEndpoint analyticsConfig{QStringLiteral("/v1/analytics/config"), "GET",
                                             BackendEndpoint::Token::none, std::chrono::seconds(8)};
inline const BackendEndpoint analyticsPreferences{QStringLiteral("/v1/analytics/preferences"), "PUT",
                                                  BackendEndpoint::Token::bearer, std::chrono::seconds(8)};
// Image generation: a prompt (and a style) in, the picture's bytes out.
inline const BackendEndpoint imageGeneration{QStringLiteral("/v1/images"), "POST", BackendEndpoint::Token::bearer,
                                             std::chrono::seconds(100)};
// Screen reading: one screenshot and a question in, the answer and regions
// of the screenshot out.
inline const BackendEndpoint vision{QStringLiteral("/v1/vision"), "POST", BackendEndpoint::Token::bearer,
                                    std::chrono::seconds(30)};
// On-screen guidance: one screenshot, the goal, what the user did so far
// and the plan in; the next step of the task out.
inline const BackendEndpoint control{QStringLiteral("/v1/control"), "POST", BackendEndpoint::Token::bearer,
                                     std::chrono::seconds(60)};
// Spoken answers and voice previews: raw 16-bit samples streamed phrase by
// phrase, and a whole sample as an audio file. The speech service sets the
// time-outs of its own requests (30 s a phrase, 90 s a streamed preview,
// 20 s a sample).
inline const BackendEndpoint speechStream{QStringLiteral("/v1/tts/stream"), "POST", BackendEndpoint::Token::bearer,
                                          std::nullopt};
inline const BackendEndpoint speechSample{QStringLiteral("/v1/tts"), "POST", BackendEndpoint::Token::bearer,
                                          std::nullopt};
// A proactive card's text written by the backend: a brief, a summary, a
// reply or a rewritten draft.
inline const BackendEndpoint proactiveBrief{QStringLiteral("/v1/proactive/brief"), "POST",
                                            BackendEndpoint::Token::bearer, std::chrono::seconds(60)};
// The writer of dictated and selected text; its callers set the time-out
// (20 s the selection assistant, 90 s the meeting notes).
inline const BackendEndpoint dictationCompose{QStringLiteral("/v1/dictation/compose"), "POST",
                                              BackendEndpoint::Token::bearer, std::nullopt};
// The backend-managed integrations: every path below this prefix, with the
// bearer token, "Content-Type: application/json" on every request and 32
// seconds for each.
inline const QString managedIntegrationsPrefix = QStringLiteral("/v1/composio/");
inline constexpr Duration managedIntegrationsTimeout = std::chrono::seconds(32);

// The base address with a path appended; a base with a path keeps it in
// front ("https://host/api" + "/v1/chat" = "https://host/api/v1/chat").
[[nodiscard]] QUrl url(const QUrl &base, const QString &path);
// The chat socket's address: "wss" for an https base, "ws" otherwise.
[[nodiscard]] QUrl chatURL(const QUrl &base);
// A request to an endpoint with a JSON body ("Content-Type:
// application/json" when there is one) and, for bearer endpoints, the token.
[[nodiscard]] HttpRequest request(const QUrl &base, const BackendEndpoint &endpoint, const QByteArray &jsonBody = {},
                                  const std::optional<QString> &accessToken = std::nullopt);

} // namespace BackendEndpoints

} // namespace Tessaline
