// The agent turn's cost per streamed frame: a turn whose answer arrives as
// 10,000 "text_delta" frames from the loopback backend, read to its end by a
// consumer, against the same frames decoded without the socket.
//
//   build/benchmarks/AgentTurnBenchmark
//
// The server runs on a thread of its own, so the time measured on the main
// thread is the client's: the socket, the decoding, the stream and its
// reader. "us_per_frame" is wall time per frame; "vs_parse_only" is the
// turn's time per frame as a multiple of decoding alone, measured in the
// same run.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "ManualClock.h"
#include "TestTokens.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QThread>

#include <chrono>
#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

constexpr int frameCount = 10000;

// A streamed answer: words of varying length, as a model writes them.
QList<QByteArray> answerFrames()
{
    static const QStringList words = QStringLiteral("The meeting with the design team moved to Thursday at ten, "
                                                    "and the quarterly review now starts half an hour later than planned.")
                                         .split(QLatin1Char(' '));
    QList<QByteArray> frames;
    frames.reserve(frameCount);
    for (int i = 0; i < frameCount; ++i)
        frames << QJsonDocument(ChatFrames::textDelta(words.at(i % words.size()) + QLatin1Char(' '))).toJson(QJsonDocument::Compact);
    return frames;
}

// The loopback backend on its own thread, answering every question with the
// prepared frames.
class ServerThread
{
public:
    explicit ServerThread(QList<QByteArray> frames) : m_frames(std::move(frames))
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                m_clock = std::make_unique<ManualClock>();
                m_backend = std::make_unique<FakeBackend>(*m_clock);
                m_backend->setChatHandler([this](FakeChatSession &session) {
                    QObject::connect(&session, &FakeChatSession::frameReceived, &session, [this, &session](const QJsonObject &frame) {
                        const QString type = frame.value(QStringLiteral("type")).toString();
                        if (type == QLatin1String("hello")) {
                            session.send(ChatFrames::ready());
                        } else if (type == QLatin1String("send")) {
                            for (const QByteArray &raw : m_frames)
                                session.sendText(raw);
                            session.send(ChatFrames::turnDone());
                        }
                    });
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
    // Lives on the server thread; work is sent to it.
    struct Anchor : QObject
    {
        explicit Anchor(QThread &thread) { moveToThread(&thread); }
    } m_anchor{m_thread};
    QList<QByteArray> m_frames;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeBackend> m_backend;
    QUrl m_base;
};

// The application's side: a signed-in account and the client over it.
struct ClientSide
{
    ManualClock clock;
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore store{keychain};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ProductAnalytics analytics{defaults, clock};
    AuthStore auth{store, http, AppConfig(defaults), defaults, analytics};
    BackendClient client{auth, clock, AppConfig(defaults)};

    explicit ClientSide(const QUrl &base)
    {
        defaults.setString(AppConfig::backendBaseURLKey, base.toString());
        // A session the scripted server does not look at, valid all run.
        const BackendSessionTokens tokens{TestTokens::make({{QStringLiteral("iss"), BackendSessionTokens::acceptedIssuerPrefix()}}),
                                          QStringLiteral("benchmark-refresh"),
                                          clock.wallNow().addYears(1), QStringLiteral("bench@example.com")};
        keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount},
                              QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    }
};

QCoro::Task<int> readToTheEnd(AgentEventStream stream)
{
    int deltas = 0;
    while (true) {
        auto next = co_await stream.next();
        if (!next) {
            qWarning("the turn failed: %s", qPrintable(describe(next.error())));
            break;
        }
        if (!*next)
            break;
        if ((*next)->kind() == AgentEvent::Case::textDelta)
            ++deltas;
    }
    co_return deltas;
}

QList<QByteArray> *frames = nullptr;
ClientSide *clientSide = nullptr;
double parseSecondsPerFrame = 0;

void BM_DecodeFramesOnly(benchmark::State &state)
{
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const QByteArray &raw : *frames) {
            auto frame = BackendClient::decodeFrame(raw);
            benchmark::DoNotOptimize(frame);
        }
        total += std::chrono::steady_clock::now() - start;
    }
    parseSecondsPerFrame = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / frameCount;
    state.counters["us_per_frame"] = parseSecondsPerFrame * 1e6;
}

void BM_TurnOverTheSocket(benchmark::State &state)
{
    std::chrono::duration<double> total{0};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int deltas = QCoro::waitFor(readToTheEnd(clientSide->client.runTurn(TurnRequest{{}, {}, QStringLiteral("Read me the answer."),
                                                                                                {}, {}, {}, QStringLiteral("UTC")})));
        total += std::chrono::steady_clock::now() - start;
        if (deltas != frameCount) {
            state.SkipWithError("the turn did not stream every frame");
            return;
        }
    }
    const double seconds = total.count() / double(std::max<benchmark::IterationCount>(state.iterations(), 1)) / frameCount;
    state.counters["us_per_frame"] = seconds * 1e6;
    if (parseSecondsPerFrame > 0)
        state.counters["vs_parse_only"] = seconds / parseSecondsPerFrame;
}

} // namespace

BENCHMARK(BM_DecodeFramesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnOverTheSocket)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<QByteArray> prepared = answerFrames();
    frames = &prepared;
    ServerThread server(prepared);
    ClientSide side(server.baseURL());
    QCoro::waitFor(side.auth.restore());
    clientSide = &side;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    clientSide = nullptr;
    frames = nullptr;
    return 0;
}
