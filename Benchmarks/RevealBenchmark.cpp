// Time to reveal a 2,000-word answer in the answer's text edit, against
// showing the same answer static. A reveal step is one move of the head by
// a fifth of a word, about what one 14 ms step of the reveal moves it: the document re-formats only the tokens whose opacity
// changed. The static case lays the whole answer out once, fully opaque.
// The parse case is the inline Markdown pass alone over the same text.
//
// The stream cases stream a whole answer through the conversation (a
// scripted turn on a manual clock, one reveal step after each piece) into
// the open notch's result face, its document laid out after each piece as a
// frame would, or with the notch closed (the conversation's view state,
// which the notch keeps whether open or not, and no face): 8, 32 and 128 KB
// in 16-character pieces and 2 MiB in 2 KiB pieces. The lay-out-once cases
// put the whole 2 MiB answer into the result face's text edit at once, fully
// shown, and lay it out: with its styles and colours as the reveal draws it,
// and as bare plain text (Qt's layout alone); what any streaming of that
// answer into the open notch costs at least.
//
//   OPENBLAS_NUM_THREADS=1 build/benchmarks/RevealBenchmark      (runs under QT_QPA_PLATFORM=offscreen)
//
// (the application ends the speech recogniser's BLAS thread pool as it
// starts, so the benchmark runs without one, as it does.)
//
// "vs_static" on the step is its time as a multiple of the static layout's,
// measured in the same run; "formatted" is how many tokens a step touched.
// On the streams, "per_delta_us" is the average cost of one piece (flat
// across sizes when streaming is linear), "vs_8KB" the open notch's per-piece
// cost against the 8 KB stream's (16-character pieces), "vs_closed" the open notch's total against
// the closed notch's for the same stream, and "heap_growth_MB" what the
// process's heap holds after the answer (still shown) more than before it.
// On the lay-out-once cases "vs_closed" is the layout's time against the
// closed notch's whole 2 MiB stream.
#include "ConversationParts.h"
#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "ScriptedAgentProvider.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Conversation/ConversationReveal.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/ConversationViewState.h"
#include "Tessaline/Conversation/ResponseReveal.h"
#include "Tessaline/Conversation/RevealedText.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextDocument>

#include <QtQml/qqmlextensionplugin.h>

#include <chrono>
#include <map>
#include <memory>

#include <malloc.h>

Q_IMPORT_QML_PLUGIN(Tessaline_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(MistglobePlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// About 2,000 words of prose with the inline marks an answer carries, in
// paragraphs of about `paragraphWords` words.
QString answerText(int paragraphWords)
{
    const QString sentence = QStringLiteral(
        "The **Alps** run for about 1,200 kilometres across eight countries, and *Mont Blanc* is the highest "
        "summit at `4,806` metres; glaciers still fill many of the ~~high~~ valleys. ");
    QString text;
    int inParagraph = 0;
    while (ResponseReveal::wordCount(text) < 2000) {
        if (inParagraph >= paragraphWords) {
            text += QStringLiteral("\n\n");
            inParagraph = 0;
        }
        text += sentence;
        inParagraph += ResponseReveal::wordCount(sentence);
    }
    return text;
}

struct Scene
{
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> edit;
    RevealedText revealed;

    Scene()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { width: 496; wrapMode: TextEdit.Wrap; textFormat: TextEdit.PlainText }",
                          QUrl());
        edit.reset(qobject_cast<QQuickItem *>(component.create()));
        revealed.setFont(QFont(QStringLiteral("Inter"), 15));
        revealed.setLineSpacing(3);
        revealed.setDocument(edit->property("textDocument").value<QQuickTextDocument *>());
    }

    // Lays the document out to its end, as drawing it would.
    [[nodiscard]] double layOut() const
    {
        return revealed.document()->textDocument()->size().height();
    }
};

// The static layout's time for each paragraph length, for the steps' ratio.
std::map<int64_t, double> staticSeconds;

void BM_ShowStatic(benchmark::State &state)
{
    const QString text = answerText(int(state.range(0)));
    Scene scene;
    scene.revealed.setHead(1e9);
    for (auto _ : state) {
        scene.revealed.setText(QString());
        const auto start = std::chrono::steady_clock::now();
        scene.revealed.setText(text);
        scene.revealed.drawEverything();
        benchmark::DoNotOptimize(scene.layOut());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        staticSeconds[state.range(0)] = seconds;
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_ShowStatic)->ArgName("paragraph_words")->Arg(120)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RevealStep(benchmark::State &state)
{
    const QString text = answerText(int(state.range(0)));
    const double words = ResponseReveal::wordCount(text);
    Scene scene;
    scene.revealed.setText(text);
    double head = 0;
    qint64 formatted = 0;
    qint64 steps = 0;
    double seconds = 0;
    for (auto _ : state) {
        head += 0.2;
        if (head > words + 5) {
            head = 0.2;
            scene.revealed.setHead(0);
        }
        const auto start = std::chrono::steady_clock::now();
        scene.revealed.setHead(head);
        scene.revealed.drawEverything();
        benchmark::DoNotOptimize(scene.layOut());
        const double step = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(step);
        seconds += step;
        formatted += scene.revealed.lastFormattedTokens();
        ++steps;
    }
    state.counters["formatted"] = steps ? double(formatted) / double(steps) : 0;
    if (const double still = staticSeconds[state.range(0)]; still > 0 && steps > 0)
        state.counters["vs_static"] = seconds / double(steps) / still;
}
BENCHMARK(BM_RevealStep)->ArgName("paragraph_words")->Arg(120)->Arg(2000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ParseMarkdown(benchmark::State &state)
{
    const QString text = answerText(120);
    for (auto _ : state)
        benchmark::DoNotOptimize(ResponseReveal::styles(text));
}
BENCHMARK(BM_ParseMarkdown)->Unit(benchmark::kMillisecond);

// Prose of `characters` characters with the inline marks an answer
// carries, in paragraphs of about 120 words.
QString streamedAnswer(qsizetype characters)
{
    const QString paragraph = answerText(120).section(QStringLiteral("\n\n"), 0, 0) + QStringLiteral("\n\n");
    QString text;
    text.reserve(characters + paragraph.size());
    while (text.size() < characters)
        text += paragraph;
    text.truncate(characters);
    return text;
}

// The heap in use, in bytes.
double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd);
}

// One conversation streaming one answer, the open notch's result face over
// it when `open`.
struct Stream
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    ManualClock clock;
    ProductAnalytics analytics{defaults, clock, ProductAnalytics::Services{}, std::make_unique<RecordingAnalyticsSink>()};
    std::unique_ptr<ConversationParts> parts;
    std::unique_ptr<FocusTimerManager> focusTimer;
    std::shared_ptr<ScriptedAgentProvider> provider = std::make_shared<ScriptedAgentProvider>();
    std::unique_ptr<ConversationViewModel> conversation;
    std::unique_ptr<MusicManager> music;
    std::unique_ptr<ConversationViewState> viewState;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> face;
    QTextDocument *answer = nullptr;
    RevealedText *revealed = nullptr;

    // Whether the notch is open.
    bool open;

    explicit Stream(bool open) : open(open)
    {
        DefaultsKey::registerDefaults(defaults);
        parts = std::make_unique<ConversationParts>(clock, defaults, analytics);
        focusTimer = std::make_unique<FocusTimerManager>(clock);
        conversation = std::make_unique<ConversationViewModel>(*focusTimer, parts->memory, parts->calendar,
                                                               parts->services(), provider);
        music = std::make_unique<MusicManager>(defaults, clock);
        viewState = std::make_unique<ConversationViewState>(*conversation, *music, clock);
    }

    // The question goes out; the result face comes once the first piece is
    // there, as the conversation view makes it.
    void ask()
    {
        conversation->setInputText(QStringLiteral("Tell me about the Alps"));
        conversation->send();
        settle();
        clock.runPending();
    }

    void showFace()
    {
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tessaline.Conversation\nResultFace { width: 520; height: 400 }",
                          QUrl(QStringLiteral("benchmark.qml")));
        while (component.isLoading())
            QCoreApplication::processEvents();
        face.reset(qobject_cast<QQuickItem *>(component.createWithInitialProperties(
            {{QStringLiteral("viewState"), QVariant::fromValue(viewState.get())},
             {QStringLiteral("conversation"), QVariant::fromValue(conversation.get())}})));
        if (!face) {
            fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            std::abort();
        }
        auto *edit = face->findChild<QQuickItem *>(QStringLiteral("answerText"));
        answer = edit->property("textDocument").value<QQuickTextDocument *>()->textDocument();
        revealed = face->findChild<RevealedText *>();
    }

    static void settle()
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    // One streamed piece: delivered, one reveal step, and, with the notch
    // open, the answer laid out as the next frames draw it (a long piece
    // goes into the document over several).
    void deliver(const QString &piece)
    {
        provider->sink().yield(AgentEvent::textDelta(piece));
        settle();
        clock.advance(ConversationViewModel::revealStepInterval);
        if (open && !face)
            showFace();
        if (revealed)
            revealed->drawEverything();
        if (answer)
            benchmark::DoNotOptimize(answer->size().height());
    }

    void finish()
    {
        provider->sink().finish();
        settle();
    }
};

// The closed notch's total for each stream, for the open notch's ratio; the
// open notch's per-piece cost of the 8 KB stream.
std::map<std::pair<int64_t, int64_t>, double> closedSeconds;
double openPerDeltaAt8KB = 0;

void BM_Stream(benchmark::State &state)
{
    const qsizetype characters = state.range(0);
    const qsizetype piece = state.range(1);
    const bool open = state.range(2) != 0;
    const QString text = streamedAnswer(characters);
    double seconds = 0;
    double growth = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = heapInUse();
        {
            Stream stream(open);
            stream.ask();
            const auto start = std::chrono::steady_clock::now();
            for (qsizetype at = 0; at < text.size(); at += piece)
                stream.deliver(text.mid(at, piece));
            stream.finish();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            state.SetIterationTime(seconds);
            if (stream.conversation->messages().last().text != text)
                state.SkipWithError("the answer differs from the streamed text");
            if (stream.answer && stream.answer->toPlainText().size() < text.size() / 2)
                state.SkipWithError("the answer is not in the document");
            malloc_trim(0);
            growth = heapInUse() - before;
        }
    }
    const double deltas = double((characters + piece - 1) / piece);
    const double perDelta = seconds / deltas;
    state.counters["per_delta_us"] = perDelta * 1e6;
    state.counters["heap_growth_MB"] = growth / (1024.0 * 1024.0);
    const auto key = std::pair(int64_t(characters), int64_t(piece));
    if (!open) {
        closedSeconds[key] = seconds;
        return;
    }
    if (characters == 8192)
        openPerDeltaAt8KB = perDelta;
    if (openPerDeltaAt8KB > 0 && piece == 16)
        state.counters["vs_8KB"] = perDelta / openPerDeltaAt8KB;
    if (const double closed = closedSeconds[key]; closed > 0)
        state.counters["vs_closed"] = seconds / closed;
}
BENCHMARK(BM_Stream)
    ->ArgNames({"characters", "piece", "open"})
    ->Args({8192, 16, 0})
    ->Args({8192, 16, 1})
    ->Args({32768, 16, 0})
    ->Args({32768, 16, 1})
    ->Args({131072, 16, 0})
    ->Args({131072, 16, 1})
    ->Args({2097152, 2048, 0})
    ->Args({2097152, 2048, 1})
    ->Args({2097152, 2097152, 0})
    ->Args({2097152, 2097152, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole answer put into the open notch's text edit at once and laid
// out: `styled`, as the reveal draws it fully shown (its inline styles, a
// colour on every word); else as bare plain text in the edit's font.
void BM_LayOutOnce(benchmark::State &state)
{
    const qsizetype characters = state.range(0);
    const bool styled = state.range(1) != 0;
    const QString text = streamedAnswer(characters);
    double seconds = 0;
    for (auto _ : state) {
        Stream stream(true);
        stream.ask();
        stream.deliver(QStringLiteral("The"));
        auto *revealed = stream.face->findChild<RevealedText *>();
        revealed->setHead(ConversationReveal::everything);
        const auto start = std::chrono::steady_clock::now();
        if (styled) {
            revealed->setText(text);
            revealed->drawEverything();
        } else
            stream.answer->setPlainText(text);
        benchmark::DoNotOptimize(stream.answer->size().height());
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const QString shown = styled ? ResponseReveal::styles(text).plain : text;
        if (stream.answer->toPlainText() != shown)
            state.SkipWithError("the answer is not in the document");
    }
    if (const double closed = closedSeconds[std::pair(int64_t(characters), int64_t(2048))]; closed > 0)
        state.counters["vs_closed"] = seconds / closed;
}
BENCHMARK(BM_LayOutOnce)
    ->ArgNames({"characters", "styled"})
    ->Args({2097152, 1})
    ->Args({2097152, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TESSALINE_REDUCE_MOTION", "0");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
