// The selection bar's view drawn under Xvfb over a controller moved through
// its phases by the bar's own buttons (clicked with the mouse) and by the
// answers of a compose agent the test holds: the words of every phase as
// they stand, the spoken rewrite's transcript, the failure row, and the
// fade that each phase change runs (AnimationClock moves it frame by frame).
#include "AnimationClock.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Features/Selection/SelectionAssistController.h"
#include "Tessaline/Kit/Symbols.h"

#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SelectionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;
using Kind = SelectionAssistPhaseKind;

namespace {

const char *const barView = R"(
import QtQuick
import Tessaline.Selection
Rectangle {
    width: 560; height: 60; color: "black"
    SelectionAssistBar { objectName: "bar"; width: selection.width; height: 60; controller: selection }
}
)";

const QString failure = QStringLiteral(
    "The compose service couldn't finish this summary because the selected text is longer than it accepts in one "
    "request, so try selecting a shorter passage of the page and asking again.");

SelectedText selection(bool editable)
{
    return SelectedText{QUuid::createUuid(), QStringLiteral("the quarterly numbers look better than planned"),
                        QStringLiteral("Editor"), editable, std::nullopt, nullptr};
}

void collectTexts(QQuickItem *item, QList<QQuickItem *> &found)
{
    if (!item->isVisible())
        return;
    if (QByteArray(item->metaObject()->className()).startsWith("QQuickText")
        && item->property("font").value<QFont>().family() != Symbols::family())
        found << item;
    for (QQuickItem *child : item->childItems())
        collectTexts(child, found);
}

// The visible words under `root`, symbols left out, in the order drawn.
QList<QQuickItem *> textItems(QQuickItem *root)
{
    QList<QQuickItem *> found;
    collectTexts(root, found);
    return found;
}

// A text's colour opacity in whole percent (colours keep 8 bits).
int opacityPercent(QQuickItem *text)
{
    return qRound(text->property("color").value<QColor>().alphaF() * 100);
}

QStringList words(QQuickItem *root)
{
    QStringList texts;
    for (QQuickItem *item : textItems(root))
        texts << item->property("text").toString();
    return texts;
}

struct Bar
{
    ManualClock clock;
    SelectionAssistController controller{clock};
    QmlRenderHarness harness;
    QQuickItem *bar = nullptr;
    std::shared_ptr<std::optional<SelectionComposeResult>> answer;
    QStringList instructions;
    SelectionAssistController::TextCallback partial, final;
    QList<bool> voiceStops;

    Bar()
    {
        controller.canPresent = [] { return true; };
        controller.startVoice = [this](auto onPartial, auto onFinal, auto) {
            partial = onPartial;
            final = onFinal;
        };
        controller.stopVoice = [this](bool deliver) { voiceStops << deliver; };
        controller.compose = [this](QString instruction, SelectedText, CancellationHandle) { return compose(instruction); };
    }

    QCoro::Task<SelectionComposeResult> compose(QString instruction)
    {
        instructions << instruction;
        auto pending = answer = std::make_shared<std::optional<SelectionComposeResult>>();
        while (!pending->has_value())
            co_await clock.sleep(std::chrono::milliseconds(10));
        co_return **pending;
    }

    // A request still waiting ends as abandoned, so that no coroutine of
    // the test outlives it.
    ~Bar()
    {
        if (answer && !answer->has_value()) {
            SelectionComposeError abandoned;
            abandoned.cancelled = true;
            answerWith(std::unexpected(abandoned));
        }
    }

    void answerWith(SelectionComposeResult result)
    {
        *answer = std::move(result);
        clock.advance(std::chrono::milliseconds(10));
    }

    bool load()
    {
        harness.setContextObject(QStringLiteral("selection"), &controller);
        if (!harness.loadSource(barView))
            return false;
        bar = findItem(qobject_cast<QQuickItem *>(harness.rootObject()), QStringLiteral("bar"));
        return bar;
    }

    void click(const QString &name)
    {
        QQuickItem *button = findItem(bar, name);
        QVERIFY2(button && button->isVisible(), qPrintable(name));
        QTest::mouseClick(harness.view(), Qt::LeftButton, {},
                          button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    }
};

} // namespace

class SelectionAssistBarTest : public QObject
{
    Q_OBJECT
public:
    static void initMain() { AnimationClock::drawOnTheGuiThread(); }

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^qrc:/qt/qml/"))); }

    // Read-only text: Read summary and Ask with the ask key; the summary's
    // progress line; a failure that wraps to two lines and fades in even
    // though it takes the progress line's place.
    void aSummaryThatFails()
    {
        AnimationClock animations;
        Bar b;
        QVERIFY2(b.load(), qPrintable(b.harness.errors()));
        QCOMPARE(words(b.bar), QStringList());

        b.controller.selectionChanged(selection(false), true);
        QCOMPARE(b.controller.phaseKind(), Kind::actions);
        animations.run(300ms);
        QCOMPARE(b.bar->width(), 490.0);
        QCOMPARE(words(b.bar), (QStringList{"Read summary", "Ask or hold", "Left ⌃"}));
        QVERIFY(!QmlRenderHarness::savePng(b.harness.grab(), QStringLiteral("selection-bar-read-only")).isNull());

        b.click(QStringLiteral("summaryButton"));
        QCOMPARE(b.controller.phaseName(), QStringLiteral("working(summary)"));
        QCOMPARE(b.instructions, QStringList{SelectionAssistController::summaryInstruction});
        animations.run(300ms);
        QCOMPARE(words(b.bar), QStringList{"Summarizing…"});
        QQuickItem *status = textItems(b.bar).first();
        QCOMPARE(status->property("font").value<QFont>().weight(), QFont::Thin);
        QCOMPARE(opacityPercent(status), 90);

        b.answerWith(std::unexpected(SelectionComposeError{SelectionComposeError::Kind::requestFailed, failure}));
        QCOMPARE(b.controller.phaseKind(), Kind::failed);
        // The failure row enters like every other phase: faded out at
        // first, in full 300 ms later.
        QQuickItem *row = textItems(b.bar).first()->parentItem();
        QVERIFY2(row->opacity() < 0.5, qPrintable(QString::number(row->opacity())));
        animations.run(300ms);
        QCOMPARE(row->opacity(), 1.0);
        QCOMPARE(words(b.bar), QStringList{failure});
        status = textItems(b.bar).first();
        QCOMPARE(status->property("lineCount").toInt(), 2);
        QVERIFY(status->property("truncated").toBool());
        QCOMPARE(status->property("font").value<QFont>().weight(), QFont::Normal);
        QCOMPARE(opacityPercent(status), 75);
        QVERIFY(!QmlRenderHarness::savePng(b.harness.grab(), QStringLiteral("selection-bar-failed")).isNull());

        b.controller.hide(false);
        animations.run(100ms);
        QCOMPARE(words(b.bar), QStringList());
    }

    // Editable text: Rewrite alone, the three tones, then a spoken rewrite
    // whose transcript keeps its newest words, sent by the arrow.
    void aSpokenRewrite()
    {
        AnimationClock animations;
        Bar b;
        QVERIFY2(b.load(), qPrintable(b.harness.errors()));
        b.controller.selectionChanged(selection(true), true);
        animations.run(300ms);
        QCOMPARE(b.bar->width(), 280.0);
        QCOMPARE(words(b.bar), QStringList{"Rewrite"});

        b.click(QStringLiteral("rewriteButton"));
        QCOMPARE(b.controller.phaseKind(), Kind::rewriteOptions);
        animations.run(300ms);
        QCOMPARE(words(b.bar), (QStringList{"Funny", "Professional", "Like a bro"}));
        QVERIFY(findItem(b.bar, QStringLiteral("voiceButton"))->isVisible());
        QVERIFY(!QmlRenderHarness::savePng(b.harness.grab(), QStringLiteral("selection-bar-tones")).isNull());

        b.click(QStringLiteral("voiceButton"));
        QCOMPARE(b.controller.phaseKind(), Kind::voiceRewrite);
        animations.run(300ms);
        QCOMPARE(words(b.bar), QStringList{"Say how to rewrite it…"});
        QQuickItem *transcript = textItems(b.bar).first();
        QCOMPARE(opacityPercent(transcript), 70);

        // Each change of the transcript fades the new words in over the old
        // ones, ease-out over 0.15 s.
        b.partial(QStringLiteral("make it sound"));
        animations.run(48ms);
        QCOMPARE(words(b.bar), (QStringList{"Say how to rewrite it…", "make it sound"}));
        const QList<QQuickItem *> fading = textItems(b.bar);
        QVERIFY2(fading[1]->opacity() > 0.2 && fading[1]->opacity() < 0.9, qPrintable(QString::number(fading[1]->opacity())));
        QVERIFY(qAbs(fading[0]->opacity() + fading[1]->opacity() - 1) < 0.01);
        QCOMPARE(opacityPercent(fading[0]), 70);
        animations.run(200ms);
        QCOMPARE(words(b.bar), QStringList{"make it sound"});
        QCOMPARE(textItems(b.bar).first(), transcript);
        QCOMPARE(transcript->opacity(), 1.0);
        QCOMPARE(opacityPercent(transcript), 92);
        QVERIFY(!transcript->property("truncated").toBool());
        const QString long_ = QStringLiteral("make it sound a lot more cheerful and also mention that the numbers "
                                             "beat the plan by a wide margin this quarter");
        b.partial(long_);
        animations.run(200ms);
        QCOMPARE(words(b.bar), QStringList{long_});
        // One line, cut at its start so the newest words show.
        QCOMPARE(transcript->property("lineCount").toInt(), 1);
        QVERIFY(transcript->property("truncated").toBool());
        QCOMPARE(transcript->property("elide").toInt(), int(Qt::ElideLeft));
        QVERIFY(!QmlRenderHarness::savePng(b.harness.grab(), QStringLiteral("selection-bar-spoken")).isNull());

        b.click(QStringLiteral("sendVoiceButton"));
        QCOMPARE(b.voiceStops, QList<bool>{true});
        b.final(long_);
        QCOMPARE(b.controller.phaseName().left(8), QStringLiteral("working("));
        animations.run(300ms);
        QCOMPARE(words(b.bar), QStringList{"Rewriting…"});
    }

    // A tone takes the rewrite; a second click after the tones have gone
    // asks for nothing more.
    void aToneIsChosenOnce()
    {
        AnimationClock animations;
        Bar b;
        QVERIFY2(b.load(), qPrintable(b.harness.errors()));
        b.controller.selectionChanged(selection(true), true);
        b.controller.showRewriteOptions();
        animations.run(300ms);
        QQuickItem *bro = findItem(b.bar, QStringLiteral("tone2"));
        QVERIFY(bro);
        const QPoint at = bro->mapToScene(QPointF(bro->width() / 2, bro->height() / 2)).toPoint();
        QTest::mouseClick(b.harness.view(), Qt::LeftButton, {}, at);
        QCOMPARE(b.instructions.size(), 1);
        QTest::mouseClick(b.harness.view(), Qt::LeftButton, {}, at);
        QCOMPARE(b.instructions.size(), 1);
        animations.run(300ms);
        QCOMPARE(words(b.bar), QStringList{"Rewriting…"});
    }
};

QTEST_MAIN(SelectionAssistBarTest)
#include "SelectionAssistBarTest.moc"
