#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/HttpSession.h"

#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Tessaline {

// Where spoken answers and voice previews come from: the backend's speech
// endpoints, asked through the account session's HTTP session with its
// bearer token. Made from the account store (SpeechService's AuthStore
// members, compiled with the account store); a copy names the same session.
struct SpeechBackend
{
    QPointer<HttpSession> http;
    // The session's bearer token, refreshed first when needed; none when
    // there is no session or the refresh failed.
    std::function<QCoro::Task<std::optional<QString>>()> accessToken;
    // The addresses of "/v1/tts/stream" (streamed samples) and "/v1/tts"
    // (a whole audio file) below the backend's base address, read afresh
    // for every request.
    std::function<QUrl()> streamAddress;
    std::function<QUrl()> sampleAddress;

    // The POST of `text` in `voice` to `address` with the bearer `token`;
    // `streamed` asks for raw samples ("Accept: audio/l16").
    [[nodiscard]] static HttpRequest request(const QUrl &address, const QString &token, const QString &text,
                                             const QString &voice, Duration timeout, bool streamed);
};

} // namespace Tessaline
