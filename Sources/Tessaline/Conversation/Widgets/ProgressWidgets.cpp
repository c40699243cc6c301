#include "Tessaline/Conversation/Widgets/ProgressWidgets.h"

#include "Tessaline/Conversation/Widgets/WidgetNumber.h"
#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"

#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

double fade(double elapsed, double start, double length)
{
    return std::isfinite(elapsed) ? std::clamp((elapsed - start) / length, 0.0, 1.0) : 1;
}

} // namespace

QQuickItem *ProgressPayload::makeContent(QQuickItem *parent) const
{
    return makeEntryView<ProgressModel>(parent, QStringLiteral("ProgressWidget"), *this);
}

ProgressModel::ProgressModel(ProgressPayload payload, WidgetHost *host, QObject *parent)
    : WidgetEntryModel(host, payload.createdAt, endTime, parent), m_payload(std::move(payload))
{
}

double ProgressModel::ratio() const
{
    const double target = WidgetNumber::countedAmount(m_payload.target);
    if (target == 0)
        return 0;
    return WidgetNumber::countedAmount(m_payload.value) / target;
}

bool ProgressModel::isOver() const
{
    return ratio() > 1.0001;
}

double ProgressModel::ease(double elapsed)
{
    if (!std::isfinite(elapsed))
        return 1;
    const double c = std::clamp((elapsed - 0.25) / 1.3, 0.0, 1.0);
    return 1 - std::pow(1 - c, 3);
}

double ProgressModel::drawn() const
{
    return std::min(ratio(), 1.0) * ease();
}

QColor ProgressModel::barColor() const
{
    return ChartAccents::color(isOver() ? ChartAccent::amber : m_payload.accent);
}

QString ProgressModel::amountText() const
{
    // A value that is not finite reads "–", not the 0 it counts as.
    if (!std::isfinite(m_payload.value))
        return WidgetNumber::notANumber;
    return WidgetNumber::format(WidgetNumber::countedAmount(m_payload.value) * ease(), m_payload.unit, false);
}

QString ProgressModel::targetText() const
{
    return QStringLiteral("of ") + WidgetNumber::format(m_payload.target, m_payload.unit, false);
}

QString ProgressModel::percentText() const
{
    return WidgetNumber::percent(ratio() * ease());
}

double ProgressModel::readingOpacity() const
{
    return fade(elapsed(), 0.05, 0.35);
}

double ProgressModel::barOpacity() const
{
    return fade(elapsed(), 0.15, 0.3);
}

double ProgressModel::footerOpacity() const
{
    return fade(elapsed(), 1.03, 0.4);
}

double ProgressModel::fillWidth(double trackWidth) const
{
    const double share = drawn();
    if (!(share > 0))
        return 0;
    return std::max(trackWidth * share, 3.0);
}

double ProgressModel::targetMarkX(double trackWidth) const
{
    const double r = ratio();
    return r > 0 ? trackWidth / r - 1 : 0;
}

double ProgressModel::contentWidth(double available)
{
    return std::clamp(available, 340.0, 520.0);
}

ProgressTrack::ProgressTrack(QQuickItem *parent) : WidgetPlotItem(parent)
{
    setImplicitHeight(ProgressModel::trackHeight);
}

void ProgressTrack::paint(QPainter &painter) const
{
    const auto *progress = qobject_cast<const ProgressModel *>(model());
    if (!progress)
        return;
    const double W = width();
    const double H = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(Qt::white, 0.08));
    painter.drawPath(GlassStyle::capsule(QRectF(0, 0, W, H)));
    const double fill = progress->fillWidth(W);
    if (fill > 0) {
        const QColor colour = progress->barColor();
        QLinearGradient gradient(0, 0, fill, 0);
        gradient.setColorAt(0, colour);
        gradient.setColorAt(1, Palette::withOpacity(colour, 0.72));
        painter.setBrush(gradient);
        painter.drawPath(GlassStyle::capsule(QRectF(0, 0, fill, H)));
    }
    if (progress->isOver())
        painter.fillRect(QRectF(progress->targetMarkX(W), 0, 2, H),
                         QColor::fromRgbF(0, 0, 0, float(0.55 * progress->targetMarkOpacity())));
}

} // namespace Tessaline
