// The delegate's wiring of the selection bar: when the bar may act and take
// the notch, the ask key's label from the setting, and the cards a summary
// or a rewrite becomes, with their write-again labels.
#include "DelegateHarness.h"

#include <QtTest>

using namespace Tessaline;
using Tessaline::Testing::Harness;

Q_DECLARE_METATYPE(Tessaline::RewriteStyle)

namespace {

SelectedText selection(bool editable)
{
    return SelectedText{QUuid::createUuid(), QStringLiteral("hello brave world"), QStringLiteral("Editor"), editable,
                        std::nullopt, nullptr};
}

} // namespace

class SelectionWiringTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theBarActsOnlyWhenAllowed()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        SelectionAssistController &bar = delegate.selectionAssist();
        QVERIFY(bar.isEnabled());
        QVERIFY(bar.canPresent());
        delegate.defaults().setBool(DefaultsKey::selectionActions, false);
        QVERIFY(!bar.isEnabled());
        delegate.defaults().setBool(DefaultsKey::selectionActions, true);
        delegate.viewModel().open(true);
        QVERIFY(!bar.canPresent());
        delegate.viewModel().close();
        QTRY_VERIFY(bar.canPresent());
        // An offered selection opens the notch silently, and the bar is up.
        bar.selectionChanged(selection(true), true);
        QCOMPARE(bar.phaseKind(), SelectionAssistPhaseKind::actions);
        QCOMPARE(delegate.viewModel().stance(), NotchViewModel::Stance::open);
    }

    void theAskKeysLabel_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<HotkeyTrigger>("trigger");
        QTest::newRow("right option") << "rightOption" << HotkeyTrigger::rightOption;
        QTest::newRow("left control") << "leftControl" << HotkeyTrigger::leftControl;
        QTest::newRow("an unknown value") << "middleFinger" << HotkeyTrigger::leftControl;
    }
    void theAskKeysLabel()
    {
        QFETCH(QString, stored);
        QFETCH(HotkeyTrigger, trigger);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        delegate.defaults().setString(DefaultsKey::voiceSearchTrigger, stored);
        QCOMPARE(delegate.selectionAssist().askKeyLabel(), HotkeyTriggers::shortLabel(trigger));
    }

    void aRewriteBecomesACard_data()
    {
        QTest::addColumn<RewriteStyle>("style");
        QTest::addColumn<QString>("label");
        QTest::newRow("funny") << RewriteStyle::tone(RewriteTone::funny) << "nah..funnier";
        QTest::newRow("professional") << RewriteStyle::tone(RewriteTone::professional) << "rewrite";
        QTest::newRow("bro") << RewriteStyle::tone(RewriteTone::bro) << "nah bro..again";
        QTest::newRow("custom") << RewriteStyle::custom(QStringLiteral("shorter")) << "try again";
    }
    void aRewriteBecomesACard()
    {
        QFETCH(RewriteStyle, style);
        QFETCH(QString, label);
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        delegate.selectionAssist().onRewriteReady(QStringLiteral("  Hi there.  "), selection(true), style);
        ProactiveCoordinator &cards = delegate.proactive();
        QVERIFY(cards.current());
        QCOMPARE(cards.current()->kind, ProactiveKind::selection);
        QCOMPARE(cards.current()->source, QStringLiteral("Rewrite"));
        QCOMPARE(cards.current()->title, QStringLiteral("Summary"));
        QCOMPARE(cards.resultText(), QStringLiteral("Hi there."));
        QCOMPARE(cards.rerollTitle(), label);
        QVERIFY(cards.canReplaceResult());
        QVERIFY(!cards.askAction);
    }

    // A blank summary shows nothing; another shows its card and is spoken.
    void aSummaryBecomesACard()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        SelectionAssistController &bar = delegate.selectionAssist();
        bar.onSummary(QStringLiteral(" \n "), selection(false));
        QVERIFY(!delegate.proactive().current());
        bar.onSummary(QStringLiteral(" It greets. "), selection(false));
        ProactiveCoordinator &cards = delegate.proactive();
        QVERIFY(cards.current());
        QCOMPARE(cards.current()->source, QStringLiteral("Selected text"));
        QCOMPARE(cards.resultText(), QStringLiteral("It greets."));
        QVERIFY(cards.askAction);
        QVERIFY(!cards.canReplaceResult());
        QVERIFY(!cards.canRerollResult());
    }

    // A rewrite takes the place of a card whose countdown was running: its
    // bar stands full with nothing left to count, and time passing does not
    // take it away.
    void aResultStandsInPlaceOfACountingCard()
    {
        Harness h;
        AppDelegate delegate(h.services());
        QVERIFY(h.launch(delegate));
        ProactiveCoordinator &cards = delegate.proactive();
        ProactiveCandidate card;
        card.id = QStringLiteral("counting");
        card.kind = ProactiveKind::update;
        card.title = QStringLiteral("Tessaline 9.9 is available");
        card.expires = h.clock->wallNow().addDays(1);
        cards.present(card);
        h.clock->advance(seconds(4));
        QVERIFY2(cards.progress() < 0.9, qPrintable(QString::number(cards.progress())));
        QVERIFY(cards.remaining() > 0);

        delegate.selectionAssist().onRewriteReady(QStringLiteral("Hi there."), selection(true),
                                                  RewriteStyle::tone(RewriteTone::funny));
        QCOMPARE(cards.current()->source, QStringLiteral("Rewrite"));
        QCOMPARE(cards.progress(), 1.0);
        QCOMPARE(cards.remaining(), 0.0);
        QVERIFY(cards.agenda().isEmpty());
        h.clock->advance(seconds(60));
        QVERIFY(cards.current());
        QCOMPARE(cards.resultText(), QStringLiteral("Hi there."));
    }
};

QTEST_MAIN(SelectionWiringTest)
#include "SelectionWiringTest.moc"
