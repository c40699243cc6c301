// The time to the first sound of a spoken answer: from the first answer text
// handed to the speech service to the first audio handed to the output (the
// phrase cut, the token, the streamed request to the loopback backend's
// speech route, the checks of its head, the first block and the player's
// start), against a bare streamed round trip to the same route (request out,
// head and first block back) through the same HTTP session.
//
//   build/benchmarks/SpokenAnswerBenchmark
//
// The server runs on a thread of its own and answers each phrase with half
// a second of samples in one block. "ms" is wall time per answer;
// "vs_round_trip" the answer's time as a multiple of the bare round trip,
// measured in the same run.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "SpeechRig.h"
#include "TestTokens.h"

#include "Platform/AudioOutput.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"
#include "Tessaline/Speech/SpeechService.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString streamPath = QStringLiteral("/v1/tts/stream");

// The loopback backend on its own thread: every phrase is half a second of
// a tone, sent in one block with "X-Audio-Sample-Rate: 24000".
class ServerThread
{
public:
    ServerThread()
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_clock = std::make_unique<ManualClock>();
                m_backend = std::make_unique<FakeBackend>(*m_clock);
                const QByteArray tone = FakeBackend::sine(440, 0.5);
                m_backend->route("POST", streamPath, [tone](const RecordedRequest &) {
                    return FakeResponse::inBlocks({tone}, Duration::zero(), 200, "audio/l16")
                        .withHeader("X-Audio-Sample-Rate", "24000");
                });
                m_backend->listen();
                m_base = m_backend->baseURL();
            },
            Qt::BlockingQueuedConnection);
    }

    ~ServerThread()
    {
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_backend.reset();
                m_clock.reset();
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    [[nodiscard]] QUrl baseURL() const { return m_base; }

private:
    QThread m_thread;
    struct Anchor : QObject
    {
        explicit Anchor(QThread &thread) { moveToThread(&thread); }
    } m_anchor{m_thread};
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeBackend> m_backend;
    QUrl m_base;
};

// An output that notes when the first samples are handed to it.
class FirstAudio final : public Platform::AudioOutput
{
public:
    std::atomic<bool> arrived{false};

    std::expected<std::unique_ptr<Platform::AudioPlaybackStream>, Platform::AudioOutputError>
    open(const Platform::PlaybackFormat &) override
    {
        return std::make_unique<Stream>(arrived);
    }

private:
    class Stream final : public Platform::AudioPlaybackStream
    {
    public:
        explicit Stream(std::atomic<bool> &arrived) : m_arrived(arrived) {}
        void write(std::span<const float> samples, Played) override
        {
            if (!samples.empty())
                m_arrived = true;
        }
        void flush() override {}
        [[nodiscard]] std::int64_t writtenFrames() const override { return 0; }
        [[nodiscard]] std::int64_t playedFrames() const override { return 0; }

    private:
        std::atomic<bool> &m_arrived;
    };
};

// The application's side: a signed-in account and a speech service playing
// to the output above.
struct ClientSide
{
    ManualClock clock;
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore store{keychain};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    AuthStore auth{store, http, AppConfig(defaults), defaults, analytics};
    FirstAudio output;
    SpeechRig rig{clock};
    std::unique_ptr<SpeechService> service;
    QUrl base;

    explicit ClientSide(const QUrl &backend) : base(backend)
    {
        defaults.setString(AppConfig::backendBaseURLKey, base.toString());
        const BackendSessionTokens tokens{
            TestTokens::make({{QStringLiteral("iss"), BackendSessionTokens::acceptedIssuerPrefix()}}),
            QStringLiteral("benchmark-refresh"), clock.wallNow().addYears(1), QStringLiteral("bench@example.com")};
        keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount},
                              QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
        rig.audio = &output;
        rig.defaults = &defaults;
        service = std::make_unique<SpeechService>(rig.engines());
    }
};

ClientSide *clientSide = nullptr;
double roundTripSeconds = 0;

template<typename Predicate>
bool spinUntil(Predicate done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QCoro::Task<bool> firstBlock(HttpSession &http, QUrl address)
{
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "audio/l16"}};
    request.body = R"({"text":"Hello there.","voice":"Sulafat"})";
    const std::unique_ptr<HttpStream> stream = http.open(request);
    const auto head = co_await stream->head();
    if (!head || head->status != 200)
        co_return false;
    const auto block = co_await stream->next();
    co_return block && !block->isEmpty();
}

void BM_BareRoundTrip(benchmark::State &state)
{
    QUrl address = clientSide->base;
    address.setPath(streamPath);
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const bool received = QCoro::waitFor(firstBlock(clientSide->http, address));
        total += std::chrono::steady_clock::now() - start;
        if (!received) {
            state.SkipWithError("the route did not answer");
            return;
        }
    }
    roundTripSeconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms"] = roundTripSeconds * 1e3;
}

void BM_FirstAnswerTextToFirstAudio(benchmark::State &state)
{
    SpeechService &service = *clientSide->service;
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        clientSide->output.arrived = false;
        const auto start = std::chrono::steady_clock::now();
        service.beginStreamingResponse(clientSide->auth);
        service.appendStreamingResponse(QStringLiteral("Hello there. "));
        const bool heard = spinUntil([] { return clientSide->output.arrived.load(); });
        total += std::chrono::steady_clock::now() - start;
        service.stopSpeaking();
        if (!heard) {
            state.SkipWithError("no audio reached the output");
            return;
        }
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["ms"] = seconds * 1e3;
    if (roundTripSeconds > 0)
        state.counters["vs_round_trip"] = seconds / roundTripSeconds;
}

} // namespace

BENCHMARK(BM_BareRoundTrip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstAnswerTextToFirstAudio)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ServerThread server;
    ClientSide side(server.baseURL());
    QCoro::waitFor(side.auth.restore());
    clientSide = &side;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    clientSide = nullptr;
    return 0;
}
