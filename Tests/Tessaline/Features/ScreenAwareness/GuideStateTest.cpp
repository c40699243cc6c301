// The guide's plan bookkeeping: how revised plans merge with the progress
// made, and which step is active, done or failed; what the plan panel reads
// of it: the rows with their states, the share done and the panel's place.
#include "Tessaline/Features/ScreenAwareness/GuideState.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using RowState = GuideState::PlanRowState;

Q_DECLARE_METATYPE(std::optional<int>)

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

    void rowStates_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<std::optional<int>>("failed");
        QTest::addColumn<int>("active");
        QTest::addColumn<QList<RowState>>("states");
        QTest::newRow("the first active") << 0 << std::optional<int>() << 0
                                          << QList{RowState::active, RowState::pending, RowState::pending};
        QTest::newRow("one done, the second active")
            << 1 << std::optional<int>() << 1 << QList{RowState::done, RowState::active, RowState::pending};
        QTest::newRow("the active step failed: no active row")
            << 1 << std::optional<int>(1) << 1 << QList{RowState::done, RowState::failed, RowState::pending};
        QTest::newRow("done wins over failed and active")
            << 2 << std::optional<int>(0) << 1 << QList{RowState::done, RowState::done, RowState::pending};
        QTest::newRow("all done") << 3 << std::optional<int>() << 2
                                  << QList{RowState::done, RowState::done, RowState::done};
    }
    void rowStates()
    {
        QFETCH(int, completed);
        QFETCH(std::optional<int>, failed);
        QFETCH(int, active);
        QFETCH(QList<RowState>, states);
        for (int i = 0; i < states.size(); ++i)
            QCOMPARE(GuideState::planRowState(i, completed, failed, active), states.at(i));
    }

    void theRowsFollowTheState()
    {
        GuideState state;
        GuidePlanRows &rows = *state.planRows();
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        QList<ControlPlanItem> items = plan(3);
        items[1].text = QStringLiteral("Pick the folder you want.");
        state.accept(items);
        QCOMPARE(rows.rowCount(), 3);
        QCOMPARE(inserted.size(), 1);
        QVERIFY(state.showsPlan());
        const auto role = [&rows](int row, GuidePlanRows::Role r) { return rows.data(rows.index(row), r); };
        QCOMPARE(role(1, GuidePlanRows::titleRole).toString(), QStringLiteral("Step 2"));
        QCOMPARE(role(1, GuidePlanRows::textRole).toString(), QStringLiteral("Pick the folder you want."));
        QCOMPARE(role(1, GuidePlanRows::hasTextRole).toBool(), true);
        QCOMPARE(role(0, GuidePlanRows::hasTextRole).toBool(), false);
        QCOMPARE(role(2, GuidePlanRows::numberRole).toInt(), 3);
        QCOMPARE(role(0, GuidePlanRows::rowStateRole).toInt(), int(RowState::active));

        // A step done changes the two rows it touches in place.
        changed.clear();
        state.completeCurrentPlanStep();
        QCOMPARE(changed.size(), 2);
        QCOMPARE(role(0, GuidePlanRows::rowStateRole).toInt(), int(RowState::done));
        QCOMPARE(role(1, GuidePlanRows::activeRole).toBool(), true);
        state.failCurrentPlanStep();
        QCOMPARE(role(1, GuidePlanRows::rowStateRole).toInt(), int(RowState::failed));
        QCOMPARE(role(1, GuidePlanRows::activeRole).toBool(), false);

        // A new task empties the panel.
        state.begin(QStringLiteral("again"));
        QCOMPARE(rows.rowCount(), 0);
        QVERIFY(!state.showsPlan());
        QCOMPARE(reset.size(), 0);
        state.accept(plan(1));
        QCOMPARE(rows.rowCount(), 1);
        QVERIFY(!state.showsPlan());
    }

    void progress_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("completed");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<double>("fill");
        QTest::newRow("an empty plan") << 0 << 0 << 0.0 << 3.0;
        QTest::newRow("seven, none done: the shortest fill") << 7 << 0 << 0.0 << 3.0;
        QTest::newRow("seven, three done") << 7 << 3 << 3.0 / 7 << 238.0 * 3 / 7;
        QTest::newRow("more done than planned") << 3 << 5 << 1.0 << 238.0;
    }
    void progress()
    {
        QFETCH(int, count);
        QFETCH(int, completed);
        QFETCH(double, fraction);
        QFETCH(double, fill);
        QCOMPARE(GuideState::planProgress(count, completed), fraction);
        QCOMPARE(GuideState::progressFillWidth(fraction, 238), fill);
    }

    void thePanelsPlace_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("22 points from the right edge") << QSizeF(1512, 982) << QPointF(1355, 491);
        QTest::newRow("a narrow screen keeps it on screen") << QSizeF(250, 400) << QPointF(147, 200);
    }
    void thePanelsPlace()
    {
        QFETCH(QSizeF, size);
        QFETCH(QPointF, centre);
        QCOMPARE(GuideState::planPanelCentre(size), centre);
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
