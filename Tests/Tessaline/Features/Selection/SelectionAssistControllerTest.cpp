// The selection bar's controller with closures the test fills, on a manual
// clock: which selections are offered, the phases of rewrites, summaries
// and spoken rewrites, the failures' sentences, the idle hides and hover,
// the width and the context of a question.
#include "ManualClock.h"
#include "TaskProbe.h"
#include "Tessaline/Features/Selection/SelectionAssistController.h"

#include <QTest>

#include <memory>

using namespace Tessaline;
using Kind = SelectionAssistPhaseKind;

Q_DECLARE_METATYPE(Tessaline::SelectionComposeError::Kind)

namespace {

SelectedText selection(bool editable, const QString &text = QStringLiteral("hello brave world"))
{
    return SelectedText{QUuid::createUuid(), text, QStringLiteral("Editor"), editable, std::nullopt, nullptr};
}

// A compose request the test answers when it likes.
struct PendingCompose
{
    QString instruction;
    SelectedText selection;
    CancellationHandle cancel;
    std::shared_ptr<std::optional<SelectionComposeResult>> answer = std::make_shared<std::optional<SelectionComposeResult>>();
};

struct Fixture
{
    Testing::ManualClock clock;
    SelectionAssistController bar{clock};
    bool canPresent = true;
    bool enabled = true;
    int opens = 0;
    int closes = 0;
    QList<std::shared_ptr<PendingCompose>> requests;
    QList<std::pair<QString, SelectedText>> summaries;
    QList<std::tuple<QString, SelectedText, RewriteStyle>> rewrites;
    QList<SelectedText> asks;
    SelectionAssistController::TextCallback partial, final, error;
    QList<bool> voiceStops;

    Fixture()
    {
        bar.canPresent = [this] { return canPresent; };
        bar.isEnabled = [this] { return enabled; };
        bar.open = [this] { ++opens; };
        bar.close = [this] { ++closes; };
        bar.onSummary = [this](const QString &text, const SelectedText &s) { summaries << std::pair{text, s}; };
        bar.onRewriteReady = [this](const QString &text, const SelectedText &s, const RewriteStyle &style) {
            rewrites << std::tuple{text, s, style};
        };
        bar.onAsk = [this](const SelectedText &s) { asks << s; };
        bar.startVoice = [this](auto onPartial, auto onFinal, auto onError) {
            partial = onPartial;
            final = onFinal;
            error = onError;
        };
        bar.stopVoice = [this](bool deliver) { voiceStops << deliver; };
        bar.compose = [this](QString instruction, SelectedText s, CancellationHandle cancel)
            -> QCoro::Task<SelectionComposeResult> {
            auto pending = std::make_shared<PendingCompose>(PendingCompose{instruction, s, cancel});
            requests << pending;
            while (!pending->answer->has_value())
                co_await clock.sleep(seconds(0.01));
            co_return **pending->answer;
        };
    }

    void answer(SelectionComposeResult result)
    {
        *requests.last()->answer = std::move(result);
        clock.advance(seconds(0.01));
    }
    void offer(const SelectedText &s) { bar.selectionChanged(s, true); }
};

} // namespace

class SelectionAssistControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Offered when the text deserves it, the bar may act and may take the
    // notch; it opens the notch once and hides itself 8 s later, closing it.
    void aSelectionIsOffered()
    {
        Fixture f;
        f.bar.selectionChanged(selection(true, QStringLiteral("ok")), true);
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        f.bar.selectionChanged(selection(true), false);
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QVERIFY(f.bar.latest());
        f.canPresent = false;
        f.offer(selection(true));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        f.canPresent = true;
        f.enabled = false;
        f.offer(selection(true));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        f.enabled = true;

        f.offer(selection(true));
        QCOMPARE(f.bar.phaseKind(), Kind::actions);
        QCOMPARE(f.opens, 1);
        f.clock.advance(seconds(5));
        // A new selection replaces the old one and restarts the 8 s.
        const SelectedText second = selection(false);
        f.offer(second);
        QCOMPARE(f.opens, 1);
        QCOMPARE(f.bar.selection()->id, second.id);
        f.clock.advance(seconds(7.9));
        QCOMPARE(f.bar.phaseKind(), Kind::actions);
        f.clock.advance(seconds(0.2));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.bar.selection());
    }

    // The selection going away, or one without actions, hides the bar.
    void aClearedSelectionHidesTheBar()
    {
        Fixture f;
        f.offer(selection(true));
        f.bar.selectionChanged(std::nullopt, false);
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 1);
        QVERIFY(!f.bar.latest());
        f.offer(selection(true));
        f.offer(selection(true, QStringLiteral("https://example.com")));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 2);
    }

    void widths()
    {
        Fixture f;
        QCOMPARE(f.bar.width(), 490.0);
        f.offer(selection(false));
        QCOMPARE(f.bar.width(), 490.0);
        f.offer(selection(true));
        QCOMPARE(f.bar.width(), 280.0);
        f.bar.showRewriteOptions();
        QCOMPARE(f.bar.width(), 500.0);
    }

    // A tone rewrite: the request carries the tone's instruction, a bro
    // result comes back in lower case, the bar hides without closing the
    // notch and the owner gets the text; a selection meanwhile changes only
    // `latest`.
    void aToneRewrite_data()
    {
        QTest::addColumn<int>("tone");
        QTest::addColumn<QString>("written");
        QTest::newRow("funny") << 0 << "Hello, BRAVE world!";
        QTest::newRow("professional") << 1 << "Good day, world.";
        QTest::newRow("bro") << 2 << "hello brave world fr";
    }
    void aToneRewrite()
    {
        QFETCH(int, tone);
        QFETCH(QString, written);
        Fixture f;
        const SelectedText offered = selection(true);
        f.offer(offered);
        f.bar.chooseTone(tone);
        QCOMPARE(f.bar.phaseKind(), Kind::actions);
        f.bar.showRewriteOptions();
        f.bar.chooseTone(tone);
        const RewriteStyle style = RewriteStyle::tone(RewriteTones::allCases[std::size_t(tone)]);
        QCOMPARE(f.bar.phase(), SelectionAssistPhase::working(SelectionAssistTask::rewrite(style)));
        QCOMPARE(f.requests.size(), 1);
        QCOMPARE(f.requests[0]->instruction, style.instruction());
        QCOMPARE(f.requests[0]->selection.id, offered.id);
        const SelectedText later = selection(true, QStringLiteral("another text"));
        f.offer(later);
        QCOMPARE(f.bar.latest()->id, later.id);
        QCOMPARE(f.bar.selection()->id, offered.id);
        // No idle hide while it works.
        f.clock.advance(seconds(30));
        QCOMPARE(f.bar.phaseKind(), Kind::working);
        f.answer(QStringLiteral("Hello, BRAVE world fr"));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 0);
        QCOMPARE(f.rewrites.size(), 1);
        const QString expected = tone == 2 ? QStringLiteral("hello, brave world fr") : QStringLiteral("Hello, BRAVE world fr");
        QCOMPARE(std::get<0>(f.rewrites[0]), expected);
        QVERIFY(std::get<2>(f.rewrites[0]) == style);
        Q_UNUSED(written);
    }

    // A read-only selection is summarised; an editable one is not.
    void aSummary()
    {
        Fixture f;
        f.offer(selection(true));
        f.bar.summarize();
        QCOMPARE(f.bar.phaseKind(), Kind::actions);
        const SelectedText readOnly = selection(false);
        f.offer(readOnly);
        f.bar.summarize();
        QVERIFY(f.bar.isSummarizing());
        QCOMPARE(f.requests.last()->instruction, SelectionAssistController::summaryInstruction);
        f.answer(QStringLiteral("It greets the world."));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.summaries.size(), 1);
        QCOMPARE(f.summaries[0].first, QStringLiteral("It greets the world."));
        QCOMPARE(f.summaries[0].second.id, readOnly.id);
    }

    void failures_data()
    {
        QTest::addColumn<SelectionComposeError::Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        using K = SelectionComposeError::Kind;
        QTest::newRow("sign in") << K::signInRequired << "" << "Sign in to Tessaline to continue.";
        QTest::newRow("empty") << K::emptyResult << "" << "Brackwel returned no text.";
        QTest::newRow("refused") << K::requestFailed << "Brackwel request failed (500)."
                                 << "Brackwel request failed (500).";
        QTest::newRow("other") << K::other << "" << "Something went wrong. Try relaunching the app.";
    }
    // A failure shows its sentence for 4 s, longer while the pointer rests
    // on the bar, and 2.5 s after it leaves.
    void failures()
    {
        QFETCH(SelectionComposeError::Kind, kind);
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Fixture f;
        f.offer(selection(false));
        f.bar.summarize();
        f.answer(std::unexpected(SelectionComposeError{kind, message, false}));
        QCOMPARE(f.bar.phase(), SelectionAssistPhase::failed(shown));
        f.bar.setHovered(true);
        f.clock.advance(seconds(10));
        QCOMPARE(f.bar.phaseKind(), Kind::failed);
        f.bar.setHovered(false);
        f.clock.advance(seconds(2.4));
        QCOMPARE(f.bar.phaseKind(), Kind::failed);
        f.clock.advance(seconds(0.2));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 1);
    }

    // Hiding abandons a running request: its late answer and its failure
    // show nothing.
    void aHiddenBarDropsItsRequest()
    {
        Fixture f;
        f.offer(selection(true));
        f.bar.showRewriteOptions();
        f.bar.chooseTone(0);
        f.bar.hide(true);
        QVERIFY(f.requests[0]->cancel.isCancelled());
        f.answer(std::unexpected(SelectionComposeError{SelectionComposeError::Kind::other, {}, false}));
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QVERIFY(f.rewrites.isEmpty());
    }

    // The spoken rewrite: live transcript, the trimmed request as a custom
    // style, an empty one back to the tones, errors back to the tones, late
    // callbacks of an earlier run ignored, hiding stops the voice.
    void aSpokenRewrite()
    {
        Fixture f;
        f.offer(selection(true));
        f.bar.showRewriteOptions();
        f.bar.startVoiceRewrite();
        QCOMPARE(f.bar.phaseKind(), Kind::voiceRewrite);
        f.clock.advance(seconds(20));
        QCOMPARE(f.bar.phaseKind(), Kind::voiceRewrite);
        f.partial(QStringLiteral("make it"));
        QCOMPARE(f.bar.voiceTranscript(), QStringLiteral("make it"));
        f.bar.sendVoice();
        QCOMPARE(f.voiceStops, QList<bool>{true});
        const auto earlierFinal = f.final;
        f.final(QStringLiteral("  make it shorter \n"));
        QCOMPARE(f.bar.phase(), SelectionAssistPhase::working(SelectionAssistTask::rewrite(
                                    RewriteStyle::custom(QStringLiteral("make it shorter")))));
        QVERIFY(f.requests.last()->instruction.contains(QStringLiteral("\"make it shorter\"")));
        f.answer(QStringLiteral("Short."));
        QCOMPARE(f.rewrites.size(), 1);

        f.offer(selection(true));
        f.bar.showRewriteOptions();
        f.bar.startVoiceRewrite();
        earlierFinal(QStringLiteral("stale"));
        QCOMPARE(f.bar.phaseKind(), Kind::voiceRewrite);
        f.final(QStringLiteral("   "));
        QCOMPARE(f.bar.phaseKind(), Kind::rewriteOptions);
        f.bar.startVoiceRewrite();
        f.error(QStringLiteral("no microphone"));
        QCOMPARE(f.bar.phaseKind(), Kind::rewriteOptions);
        f.bar.startVoiceRewrite();
        f.bar.hide(false);
        QCOMPARE(f.voiceStops.last(), false);
        QCOMPARE(f.closes, 0);
    }

    // With the closures unset the bar fails at once with the empty-result
    // sentence and a spoken rewrite returns at once to the tones.
    void theDefaults()
    {
        Testing::ManualClock clock;
        SelectionAssistController bar(clock);
        bar.canPresent = [] { return true; };
        bar.selectionChanged(selection(false), true);
        bar.summarize();
        QCOMPARE(bar.phase(), SelectionAssistPhase::failed(QStringLiteral("Brackwel returned no text.")));
        bar.selectionChanged(selection(true), true);
        bar.showRewriteOptions();
        bar.startVoiceRewrite();
        QCOMPARE(bar.phaseKind(), Kind::rewriteOptions);
        QCOMPARE(bar.askKeyLabel(), QStringLiteral("Left ⌃"));
    }

    // Asking hands the selection over without closing the notch.
    void askHandsOff()
    {
        Fixture f;
        const SelectedText offered = selection(false);
        f.offer(offered);
        f.bar.ask();
        QCOMPARE(f.asks.size(), 1);
        QCOMPARE(f.asks[0].id, offered.id);
        QCOMPARE(f.bar.phaseKind(), Kind::hidden);
        QCOMPARE(f.closes, 0);
    }

    // The latest selection goes with one question until the owner records
    // it as used; nothing while the assist is off.
    void theContextOfAQuestion()
    {
        Fixture f;
        const SelectedText offered = selection(false);
        f.offer(offered);
        f.bar.hide(true);
        QCOMPARE(f.bar.contextForQuestion()->id, offered.id);
        QCOMPARE(f.bar.contextForQuestion()->id, offered.id);
        f.bar.usedID = offered.id;
        QVERIFY(!f.bar.contextForQuestion());
        const SelectedText next = selection(false);
        f.offer(next);
        f.enabled = false;
        QVERIFY(!f.bar.contextForQuestion());
        f.enabled = true;
        QCOMPARE(f.bar.contextForQuestion()->id, next.id);
    }

    // Another attempt carries the rejected text; a bro one is lower-cased.
    void anotherAttempt()
    {
        Fixture f;
        Testing::TaskProbe<SelectionComposeResult> again(
            f.bar.rewriteAgain(RewriteStyle::tone(RewriteTone::bro), selection(true), QStringLiteral("yo")));
        QCOMPARE(f.requests.size(), 1);
        QCOMPARE(f.requests[0]->instruction, RewriteTones::againInstruction(RewriteTone::bro, QStringLiteral("yo")));
        f.answer(QStringLiteral("YO FR"));
        QTRY_VERIFY(again.isDone());
        QCOMPARE(again.value(), SelectionComposeResult(QStringLiteral("yo fr")));
        Testing::TaskProbe<SelectionComposeResult> custom(f.bar.rewriteAgain(RewriteStyle::custom(QStringLiteral("shorter")),
                                                                    selection(true), QStringLiteral("Long.")));
        QVERIFY(f.requests.last()->instruction.endsWith(
            QStringLiteral(" Make this version clearly different from an earlier attempt the user did not like: "
                           "\"Long.\"")));
        f.answer(QStringLiteral("Short."));
        QTRY_VERIFY(custom.isDone());
        QCOMPARE(custom.value(), SelectionComposeResult(QStringLiteral("Short.")));
    }
};

QTEST_MAIN(SelectionAssistControllerTest)
#include "SelectionAssistControllerTest.moc"
