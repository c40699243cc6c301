// The parts of SpeechService that speak under the account session: its
// answers and previews ask the backend's speech endpoints with the session's
// HTTP session and bearer token. They are compiled with the account store
// (TessalineBackend), which sits above the speech room.
#include "Tessaline/Speech/SpeechService.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendEndpoints.h"
#include "Tessaline/Turn/AppConfig.h"

namespace Tessaline {

namespace {

QCoro::Task<std::optional<QString>> speechToken(QPointer<AuthStore> store)
{
    if (!store)
        co_return std::nullopt;
    const auto token = co_await store->accessToken();
    if (!token)
        co_return std::nullopt;
    co_return QString(*token);
}

SpeechBackend speechBackend(AuthStore &auth)
{
    const QPointer<AuthStore> store(&auth);
    const AppConfig config = auth.config();
    return SpeechBackend{
        .http = &auth.http(),
        .accessToken = [store] { return speechToken(store); },
        .streamAddress = [config] { return BackendEndpoints::url(config.backendBaseURL(), BackendEndpoints::speechStream.path); },
        .sampleAddress = [config] { return BackendEndpoints::url(config.backendBaseURL(), BackendEndpoints::speechSample.path); },
    };
}

} // namespace

void SpeechService::beginStreamingResponse(AuthStore &auth)
{
    beginStreamingResponse(speechBackend(auth));
}

void SpeechService::speak(const QString &text, AuthStore *auth)
{
    speak(text, auth ? std::optional<SpeechBackend>(speechBackend(*auth)) : std::nullopt);
}

QCoro::Task<bool> SpeechService::previewVoice(TTSVoice voice, AuthStore &auth)
{
    return previewVoice(voice, speechBackend(auth));
}

} // namespace Tessaline
