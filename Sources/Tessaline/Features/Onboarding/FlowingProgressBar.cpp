#include "Tessaline/Features/Onboarding/FlowingProgressBar.h"

#include "Tessaline/Features/Onboarding/OnboardingStyle.h"
#include "Tessaline/Kit/Glass.h"

#include <QLinearGradient>
#include <QPainter>

namespace Tessaline {

FlowingProgressBar::FlowingProgressBar(QQuickItem *parent) : RasterItem(parent) {}

void FlowingProgressBar::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
    repaint();
}

double FlowingProgressBar::fillWidth() const
{
    return OnboardingStyle::progressFillWidth(m_progress, width());
}

bool FlowingProgressBar::wantsFrames() const
{
    return !reduceMotion();
}

double FlowingProgressBar::minimumFrameInterval() const
{
    return OnboardingStyle::progressFrameInterval;
}

void FlowingProgressBar::appeared()
{
    setTime(now());
}

void FlowingProgressBar::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    RasterItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        Q_EMIT progressChanged();
}

void FlowingProgressBar::paint(QPainter &painter) const
{
    const QColor blue = OnboardingStyle::blue();
    const double h = height();
    painter.fillPath(GlassStyle::capsule(QRectF(0, 0, width(), h)), OnboardingStyle::alpha(blue, 0.12));
    const double fill = fillWidth();
    const QPainterPath fillShape = GlassStyle::capsule(QRectF(0, 0, fill, h));
    painter.fillPath(fillShape, blue);
    if (reduceMotion())
        return;
    const double sheen = OnboardingStyle::progressSheenWidth(fill);
    const double phase = OnboardingStyle::progressSheenPhase(time());
    // The band enters at the leading end (wholly before the fill at phase
    // 0) and leaves past the trailing end (wholly after it at phase 1).
    const double left = OnboardingStyle::progressSheenOffset(fill, sheen, phase);
    QLinearGradient band(left, 0, left + sheen, 0);
    band.setColorAt(0, Qt::transparent);
    band.setColorAt(0.5, QColor::fromRgbF(1, 1, 1, 0.88f));
    band.setColorAt(1, Qt::transparent);
    painter.save();
    painter.setClipPath(fillShape);
    painter.fillRect(QRectF(left, 0, sheen, h), band);
    painter.restore();
}

} // namespace Tessaline
