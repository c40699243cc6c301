#include "Tessaline/Features/ScreenAwareness/GuideState.h"

#include <algorithm>

namespace Tessaline {

GuideState::GuideState(QObject *parent) : QObject(parent)
{
    connect(this, &GuideState::changed, this, &GuideState::updatePlanRows);
}

GuideState::PlanRowState GuideState::planRowState(int index, int completed, std::optional<int> failed, int active)
{
    if (index < completed)
        return PlanRowState::done;
    if (failed && *failed == index)
        return PlanRowState::failed;
    if (index == active)
        return PlanRowState::active;
    return PlanRowState::pending;
}

GuideState::PlanRowState GuideState::planRowState(int index) const
{
    return planRowState(index, m_completedPlanSteps, m_failedPlanIndex, m_activePlanIndex);
}

double GuideState::planProgress(qsizetype count, int completed)
{
    if (count <= 0)
        return 0;
    return double(std::clamp<qsizetype>(completed, 0, count)) / double(count);
}

QPointF GuideState::planPanelCentre(const QSizeF &size)
{
    return QPointF(std::max(size.width() - 157, 147.0), size.height() / 2);
}

double GuideState::progressFillWidth(double fraction, double width)
{
    return std::max(fraction * width, 3.0);
}

void GuideState::updatePlanRows()
{
    QList<GuidePlanRows::Row> rows;
    for (int i = 0; i < m_plan.size(); ++i) {
        const ControlPlanItem &item = m_plan.at(i);
        rows << GuidePlanRows::Row{item.title, item.text.value_or(QString()), item.text.has_value(),
                                   int(planRowState(i))};
    }
    m_planRows.update(rows);
}

QString GuideState::headline() const
{
    switch (phase) {
    case Phase::planning:
        return QStringLiteral("Planning the task…");
    case Phase::thinking:
        return QStringLiteral("Looking at the screen…");
    case Phase::finished:
        return QStringLiteral("Finishing up");
    case Phase::targeting:
        break;
    }
    const bool typing = actionKind == ControlStep::Kind::typeText;
    const QString object = label ? *label : typing ? QStringLiteral("highlighted field") : QStringLiteral("highlighted control");
    return (typing ? QStringLiteral("Type ") : QStringLiteral("Click ")) + object + QStringLiteral(" to continue");
}

QPointF GuideState::hudPosition(const QRectF &target, bool hasTarget, const QSizeF &size)
{
    if (!hasTarget)
        return QPointF(size.width() / 2, std::max(size.height() - 64, 46.0));
    const double x = std::min(std::max(size.width() - 190 - 20, 210.0), std::max(target.center().x(), 210.0));
    double y = size.height() - target.bottom() >= 70 ? target.bottom() + 23 + 12 : target.top() - 23 - 12;
    y = std::min(std::max(y, 67.0), std::max(size.height() - 23 - 20, 67.0));
    return QPointF(x, y);
}

std::optional<int> GuideState::activePlanNumber() const
{
    if (m_plan.size() < 2)
        return std::nullopt;
    return m_activePlanIndex + 1;
}

void GuideState::setStep(int number, Phase newPhase)
{
    stepNumber = number;
    phase = newPhase;
    Q_EMIT changed();
}

void GuideState::setPhase(Phase newPhase)
{
    phase = newPhase;
    Q_EMIT changed();
}

void GuideState::setTarget(std::optional<QRectF> newTarget, std::optional<QString> newLabel,
                           std::optional<ControlStep::Kind> kind)
{
    target = newTarget;
    if (newTarget) {
        label = std::move(newLabel);
        actionKind = kind;
    }
    Q_EMIT changed();
}

void GuideState::begin(const QString &newGoal)
{
    m_goal = newGoal;
    stepNumber = 0;
    phase = Phase::planning;
    target.reset();
    label.reset();
    actionKind.reset();
    m_plan.clear();
    m_activePlanIndex = 0;
    m_completedPlanSteps = 0;
    m_failedPlanIndex.reset();
    Q_EMIT changed();
}

void GuideState::accept(const QList<ControlPlanItem> &incoming)
{
    QList<ControlPlanItem> cleaned;
    for (ControlPlanItem item : incoming) {
        item.title = item.title.trimmed();
        if (item.title.isEmpty())
            continue;
        cleaned << item;
        if (cleaned.size() == ScreenControl::planLimit)
            break;
    }
    if (cleaned.isEmpty())
        return;
    const auto fresh = [&] {
        m_plan = cleaned;
        m_activePlanIndex = 0;
        m_completedPlanSteps = 0;
    };
    if (m_plan.isEmpty()) {
        fresh();
    } else if (cleaned == m_plan) {
        // The same plan: progress stays.
    } else if (m_completedPlanSteps >= m_plan.size()) {
        fresh();
    } else {
        // A revision of a plan in progress: progress follows position.
        m_plan = cleaned;
        const int count = int(cleaned.size());
        m_completedPlanSteps = std::min(m_completedPlanSteps, count);
        m_activePlanIndex = std::min(std::max(m_completedPlanSteps, 0), count - 1);
    }
    m_failedPlanIndex.reset();
    Q_EMIT changed();
}

void GuideState::activatePlanStep(std::optional<int> number)
{
    if (m_plan.size() < 2)
        return;
    const int n = number.value_or(m_completedPlanSteps + 1);
    m_activePlanIndex = std::min(int(m_plan.size()) - 1, std::max(n - 1, 0));
    if (m_activePlanIndex < m_completedPlanSteps)
        m_completedPlanSteps = m_activePlanIndex;
    m_failedPlanIndex.reset();
    Q_EMIT changed();
}

void GuideState::completeCurrentPlanStep()
{
    if (m_plan.size() < 2)
        return;
    m_completedPlanSteps = std::max(m_completedPlanSteps, m_activePlanIndex + 1);
    if (m_completedPlanSteps < m_plan.size())
        m_activePlanIndex = m_completedPlanSteps;
    Q_EMIT changed();
}

void GuideState::completePlan()
{
    m_completedPlanSteps = int(m_plan.size());
    m_failedPlanIndex.reset();
    Q_EMIT changed();
}

void GuideState::failCurrentPlanStep()
{
    if (m_plan.size() < 2 || m_completedPlanSteps >= m_plan.size())
        return;
    m_failedPlanIndex = m_activePlanIndex;
    Q_EMIT changed();
}

} // namespace Tessaline
