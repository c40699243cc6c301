// The guide's plan bookkeeping: how revised plans merge with the progress
// made, and which step is active, done or failed.
#include "Tessaline/Features/ScreenAwareness/GuideState.h"

#include <QTest>

using namespace Tessaline;

namespace {

QList<ControlPlanItem> plan(int count, const QString &prefix = QStringLiteral("Step"))
{
    QList<ControlPlanItem> items;
    for (int i = 1; i <= count; ++i)
        items << ControlPlanItem{QStringLiteral("%1 %2").arg(prefix).arg(i), std::nullopt};
    return items;
}

} // namespace

class GuideStateTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void blankPlansChangeNothing()
    {
        GuideState state;
        state.accept(plan(3));
        state.failCurrentPlanStep();
        state.accept({ControlPlanItem{QStringLiteral("  "), std::nullopt}});
        QCOMPARE(state.plan().size(), 3);
        QCOMPARE(state.failedPlanIndex(), 0);
    }

    void revisionsFollowPosition_data()
    {
        QTest::addColumn<int>("oldCount");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("active");
        QTest::newRow("three with one done, then four") << 3 << 1 << 4 << 1 << 1;
        QTest::newRow("five with three done, then two") << 5 << 3 << 2 << 2 << 1;
        QTest::newRow("a finished plan restarts") << 3 << 3 << 2 << 0 << 0;
    }
    void revisionsFollowPosition()
    {
        QFETCH(int, oldCount);
        QFETCH(int, done);
        QFETCH(int, newCount);
        QFETCH(int, completed);
        QFETCH(int, active);
        GuideState state;
        state.begin(QStringLiteral("goal"));
        state.accept(plan(oldCount));
        for (int i = 0; i < done; ++i)
            state.completeCurrentPlanStep();
        state.failCurrentPlanStep();
        state.accept(plan(newCount, QStringLiteral("Revised")));
        QCOMPARE(state.plan().size(), newCount);
        QCOMPARE(state.completedPlanSteps(), completed);
        QCOMPARE(state.activePlanIndex(), active);
        QCOMPARE(state.failedPlanIndex(), std::nullopt);
    }

    void theSamePlanKeepsItsProgress()
    {
        GuideState state;
        state.accept(plan(3));
        state.completeCurrentPlanStep();
        state.failCurrentPlanStep();
        QList<ControlPlanItem> same = plan(3);
        same[0].title = QStringLiteral("  Step 1 ");
        state.accept(same);
        QCOMPARE(state.completedPlanSteps(), 1);
        QCOMPARE(state.activePlanIndex(), 1);
        QCOMPARE(state.failedPlanIndex(), std::nullopt);
        state.begin(QStringLiteral("again"));
        state.accept(plan(9));
        QCOMPARE(state.plan().size(), 7);
    }

    void activatingSteps()
    {
        GuideState state;
        state.accept(plan(5));
        state.completeCurrentPlanStep();
        state.completeCurrentPlanStep();
        state.activatePlanStep(std::nullopt);
        QCOMPARE(state.activePlanIndex(), 2);
        state.activatePlanStep(1);
        QCOMPARE(state.activePlanIndex(), 0);
        QCOMPARE(state.completedPlanSteps(), 0);
        state.activatePlanStep(0);
        QCOMPARE(state.activePlanIndex(), 0);
        state.activatePlanStep(-3);
        QCOMPARE(state.activePlanIndex(), 0);
        GuideState three;
        three.accept(plan(3));
        three.activatePlanStep(10);
        QCOMPARE(three.activePlanIndex(), 2);
        QCOMPARE(three.activePlanNumber(), 3);
        three.completeCurrentPlanStep();
        QCOMPARE(three.completedPlanSteps(), 3);
        QCOMPARE(three.activePlanIndex(), 2);
        three.failCurrentPlanStep();
        QCOMPARE(three.failedPlanIndex(), std::nullopt);
    }

    void aPlanOfOneIsNotTracked()
    {
        GuideState state;
        state.accept(plan(1));
        QCOMPARE(state.activePlanNumber(), std::nullopt);
        state.activatePlanStep(1);
        state.completeCurrentPlanStep();
        state.failCurrentPlanStep();
        QCOMPARE(state.completedPlanSteps(), 0);
        QCOMPARE(state.failedPlanIndex(), std::nullopt);
        state.completePlan();
        QCOMPARE(state.completedPlanSteps(), 1);
    }

    void thePillsPosition_data()
    {
        QTest::addColumn<QRectF>("target");
        QTest::addColumn<bool>("hasTarget");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("no target: bottom centre") << QRectF() << false << QSizeF(1512, 982) << QPointF(756, 918);
        QTest::newRow("below the target") << QRectF(600, 300, 100, 40) << true << QSizeF(1512, 982) << QPointF(650, 375);
        QTest::newRow("above a target near the bottom")
            << QRectF(600, 900, 100, 40) << true << QSizeF(1512, 982) << QPointF(650, 865);
        QTest::newRow("top-left corner") << QRectF(0, 0, 40, 20) << true << QSizeF(1512, 982) << QPointF(210, 67);
        QTest::newRow("a narrow screen") << QRectF(300, 100, 40, 20) << true << QSizeF(400, 300) << QPointF(210, 155);
    }
    void thePillsPosition()
    {
        QFETCH(QRectF, target);
        QFETCH(bool, hasTarget);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, centre);
        QCOMPARE(GuideState::hudPosition(target, hasTarget, size), centre);
    }

    void headlines()
    {
        GuideState state;
        QCOMPARE(state.headline(), QStringLiteral("Planning the task…"));
        state.setPhase(GuideState::Phase::thinking);
        QCOMPARE(state.headline(), QStringLiteral("Looking at the screen…"));
        state.setTarget(QRectF(0.1, 0.1, 0.1, 0.1), QStringLiteral("Save"), ControlStep::Kind::click);
        state.setPhase(GuideState::Phase::targeting);
        QCOMPARE(state.headline(), QStringLiteral("Click Save to continue"));
        state.setTarget(QRectF(0.1, 0.1, 0.1, 0.1), std::nullopt, ControlStep::Kind::typeText);
        QCOMPARE(state.headline(), QStringLiteral("Type highlighted field to continue"));
        QCOMPARE(state.shownStep(), 1);
    }
};

QTEST_APPLESS_MAIN(GuideStateTest)
#include "GuideStateTest.moc"
