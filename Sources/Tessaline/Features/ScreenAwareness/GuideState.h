#pragma once

#include "Tessaline/Features/ScreenAwareness/GuidePlanRows.h"
#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <optional>

namespace Tessaline {

// The observable state of one guided on-screen task: the target of the
// current step and the bookkeeping of the task's plan (up to seven named
// steps the service sends and may revise mid-task): which step is active,
// how many are done, which one failed. The guided task controller drives
// it; the guide overlay only reads it. Main thread only.
class GuideState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The guide's state belongs to the guided task controller.")
    Q_PROPERTY(bool targeting READ isTargeting NOTIFY changed)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY changed)
    Q_PROPERTY(QRectF target READ targetRect NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(int shownStep READ shownStep NOTIFY changed)
    Q_PROPERTY(int planCount READ planCount NOTIFY changed)
    Q_PROPERTY(bool showsPlan READ showsPlan NOTIFY changed)
    Q_PROPERTY(int activePlanIndex READ activePlanIndex NOTIFY changed)
    Q_PROPERTY(int completedPlanSteps READ completedPlanSteps NOTIFY changed)
    Q_PROPERTY(double planProgress READ planProgress NOTIFY changed)
    Q_PROPERTY(Tessaline::GuidePlanRows *planRows READ planRows CONSTANT)
public:
    enum class Phase { planning, thinking, targeting, finished };
    Q_ENUM(Phase)
    // How the plan panel shows a step.
    enum class PlanRowState { done, failed, active, pending };
    Q_ENUM(PlanRowState)

    explicit GuideState(QObject *parent = nullptr);

    // Published fields; the controller assigns the first five directly.
    int stepNumber = 0;
    Phase phase = Phase::planning;
    // In unit coordinates of the guided display, top-left origin.
    std::optional<QRectF> target;
    std::optional<QString> label;
    std::optional<ControlStep::Kind> actionKind;

    [[nodiscard]] const QString &goal() const { return m_goal; }
    [[nodiscard]] const QList<ControlPlanItem> &plan() const { return m_plan; }
    [[nodiscard]] int activePlanIndex() const { return m_activePlanIndex; }
    [[nodiscard]] int completedPlanSteps() const { return m_completedPlanSteps; }
    [[nodiscard]] std::optional<int> failedPlanIndex() const { return m_failedPlanIndex; }
    // The 1-based number of the active plan step, for plans of two or more.
    [[nodiscard]] std::optional<int> activePlanNumber() const;

    // What the overlay reads: the phase is targeting; the target in unit
    // coordinates (empty without one); the status pill's sentence; the step
    // shown (at least 1).
    [[nodiscard]] bool isTargeting() const { return phase == Phase::targeting; }
    [[nodiscard]] bool hasTarget() const { return target.has_value(); }
    [[nodiscard]] QRectF targetRect() const { return target.value_or(QRectF()); }
    [[nodiscard]] QString headline() const;
    [[nodiscard]] int shownStep() const { return std::max(stepNumber, 1); }
    [[nodiscard]] int planCount() const { return int(m_plan.size()); }
    // The status pill's centre for a target (in the view's points) in an
    // area of `size`: below the target when there is room, else above it,
    // kept away from the edges; near the bottom centre without a target.
    Q_INVOKABLE static QPointF hudPosition(const QRectF &target, bool hasTarget, const QSizeF &size);

    // A plan of two or more steps shows in the plan panel instead of the
    // pill.
    [[nodiscard]] bool showsPlan() const { return m_plan.size() >= 2; }
    // Step `index` (0-based) is done when it comes before the completed
    // count, failed when it is the failed one, active when it is the
    // active one and neither, else pending.
    [[nodiscard]] static PlanRowState planRowState(int index, int completed, std::optional<int> failed, int active);
    [[nodiscard]] PlanRowState planRowState(int index) const;
    // The share of the plan done, 0 for an empty plan.
    [[nodiscard]] static double planProgress(qsizetype count, int completed);
    [[nodiscard]] double planProgress() const { return planProgress(m_plan.size(), m_completedPlanSteps); }
    [[nodiscard]] GuidePlanRows *planRows() { return &m_planRows; }
    // The plan panel's centre in an area of `size`: 22 points in from the
    // right edge for its 270, kept on screen, halfway down.
    Q_INVOKABLE static QPointF planPanelCentre(const QSizeF &size);
    // The progress track's fill for a share of the plan over a track of
    // `width`: never narrower than 3 points, so a plan just begun shows.
    Q_INVOKABLE static double progressFillWidth(double fraction, double width);

    // Sets the fields the controller assigns and tells observers.
    void setStep(int stepNumber, Phase phase);
    void setPhase(Phase phase);
    void setTarget(std::optional<QRectF> target, std::optional<QString> label = std::nullopt,
                   std::optional<ControlStep::Kind> kind = std::nullopt);

    // A new task: everything back to its start.
    void begin(const QString &goal);
    // The plan of a reply, merged with the progress made.
    void accept(const QList<ControlPlanItem> &plan);
    // Marks a plan step (1-based; none: the one after the completed ones)
    // as in progress.
    void activatePlanStep(std::optional<int> number);
    void completeCurrentPlanStep();
    void completePlan();
    void failCurrentPlanStep();

Q_SIGNALS:
    void changed();

private:
    void updatePlanRows();

    GuidePlanRows m_planRows;
    QString m_goal;
    QList<ControlPlanItem> m_plan;
    int m_activePlanIndex = 0;
    int m_completedPlanSteps = 0;
    std::optional<int> m_failedPlanIndex;
};

} // namespace Tessaline
