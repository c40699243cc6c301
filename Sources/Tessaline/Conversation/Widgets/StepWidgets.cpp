#include "Tessaline/Conversation/Widgets/StepWidgets.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

enum StepRole { numberRole, titleRole, detailRole, isCurrentRole, isLastRole, arrivedRole };

} // namespace

QQuickItem *StepsPayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<StepsModel>(parent, QStringLiteral("StepsWidget"), *this);
}

double StepFill::stagger() const
{
    return std::clamp(2.4 / double(std::max<qint64>(count, 1)), 0.07, 0.18);
}

double StepFill::arrived(qint64 index) const
{
    if (!std::isfinite(elapsed))
        return 1;
    const double t = (elapsed - (delay + stagger() * double(index))) / length;
    if (t <= 0)
        return 0;
    return 1 - std::pow(1 - std::min(t, 1.0), 3);
}

double StepFill::endTime() const
{
    return stagger() * double(std::max<qint64>(count - 1, 0)) + delay + length;
}

StepsModel::StepsModel(StepsPayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, StepFill{0, payload.steps.size()}.endTime(), parent),
      m_payload(std::move(payload)),
      m_steps(new WidgetRows({"number", "title", "detail", "isCurrent", "isLast", "arrived"}, this))
{
    QList<QVariantList> rows;
    const qsizetype count = m_payload.steps.size();
    for (qsizetype i = 0; i < count; ++i) {
        const StepsPayload::Step &step = m_payload.steps[i];
        rows << QVariantList{qint64(i + 1), step.title, step.detail.value_or(QString()), isCurrent(i),
                             i == count - 1, 0.0};
    }
    m_steps->reset(std::move(rows));
    frameAdvanced();
}

bool StepsModel::isCurrent(qint64 index) const
{
    return m_payload.current && *m_payload.current == index + 1;
}

double StepsModel::contentWidth(double available)
{
    if (std::isnan(available))
        return 380;
    return std::clamp(available, 380.0, 560.0);
}

void StepsModel::frameAdvanced()
{
    const StepFill f = fill();
    for (int i = 0; i < m_steps->count(); ++i)
        m_steps->set(i, arrivedRole, f.arrived(i));
}

} // namespace Tessaline
