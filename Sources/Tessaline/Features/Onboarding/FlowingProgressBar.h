#pragma once

#include "Drawing/RasterItem.h"

#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The blue progress bar with a moving sheen: a track capsule (blue 12 %) as
// wide as the item and the fill capsule over its leading end, at least 9
// wide (OnboardingStyle's progress functions). The sheen, a band of white
// 88 % fading to clear on both sides, sweeps the fill from its leading end
// past its trailing end once every 1.7 s from
// the display timeline's time (at most 30 frames a second), so every bar is
// in step; under reduce motion the fill is plain and nothing runs. The item's
// height is the caller's. `progress` is not clamped.
class FlowingProgressBar : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double fillWidth READ fillWidth NOTIFY progressChanged)
public:
    explicit FlowingProgressBar(QQuickItem *parent = nullptr);

    [[nodiscard]] double progress() const { return m_progress; }
    void setProgress(double progress);
    [[nodiscard]] double fillWidth() const;

Q_SIGNALS:
    void progressChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    [[nodiscard]] double minimumFrameInterval() const override;
    void appeared() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    double m_progress = 0;
};

} // namespace Tessaline
