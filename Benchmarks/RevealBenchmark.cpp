// Time to reveal a 2,000-word answer in the answer's text edit, against
// showing the same answer static. A reveal step is one move of the head by
// a fifth of a word, about what one 14 ms step of the reveal moves it: the document re-formats only the tokens whose opacity
// changed. The static case lays the whole answer out once, fully opaque.
// The parse case is the inline Markdown pass alone over the same text.
//
//   build/benchmarks/RevealBenchmark      (runs under QT_QPA_PLATFORM=offscreen)
//
// "vs_static" on the step is its time as a multiple of the static layout's,
// measured in the same run; "formatted" is how many tokens a step touched.
#include "Tessaline/Conversation/ResponseReveal.h"
#include "Tessaline/Conversation/RevealedText.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextDocument>

#include <chrono>
#include <map>
#include <memory>

using namespace Tessaline;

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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
