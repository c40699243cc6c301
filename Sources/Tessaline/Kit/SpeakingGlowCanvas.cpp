#include "Tessaline/Kit/SpeakingGlowCanvas.h"

#include "Tessaline/Kit/Palette.h"
#include "Drawing/Raster.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Motion/NotchAnim.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tessaline {

namespace {

// Limited to [0, 1]; NaN, infinities and negatives count as 0.
double unitOrZero(double value)
{
    if (!std::isfinite(value) || value < 0)
        return 0;
    return std::min(value, 1.0);
}

double bell(double z)
{
    return std::exp(-z * z / 2);
}

} // namespace

SpeakingGlowCanvas::Inputs SpeakingGlowCanvas::inputs(double width, double height, double time, double energy,
                                                      double intensity, double sweep)
{
    Inputs in;
    in.width = width;
    in.height = height;
    in.sweep = unitOrZero(sweep);
    const double e0 = unitOrZero(energy);
    in.energy = e0 + (0.42 - e0) * in.sweep;
    in.intensity = std::isfinite(intensity) ? std::clamp(intensity, 0.0, 2.0) : 1.0;
    in.t = std::isfinite(time) ? time : 0.0;
    in.tau = 0.85 * in.t;
    in.glowHeight = std::min(height, 280.0);
    return in;
}

double SpeakingGlowCanvas::Shape::crest(double u) const
{
    return baseline - peak * (bell((u - mainCentre) / mainWidth) + 0.28 * bell((u - sideCentre) / 0.24));
}

SpeakingGlowCanvas::Shape SpeakingGlowCanvas::shape(const Inputs &in)
{
    Shape sh;
    sh.in = in;
    const double s = in.sweep;
    const double e = in.energy;
    const double k = in.intensity;
    const double tau = in.tau;
    const double hc = in.glowHeight;
    const double w = in.width;

    sh.scan = 0.5 - 0.4 * std::cos(2 * std::numbers::pi * in.t / 4.8);
    const double a = 0.5 + 0.24 * std::sin(0.73 * tau);
    sh.mainCentre = a + (sh.scan - a) * s;
    const double wa = 0.2 + 0.035 * std::sin(0.61 * tau);
    sh.mainWidth = wa + (0.2 - wa) * s;
    const double b = 0.5 + 0.32 * std::sin(-0.57 * tau);
    sh.sideCentre = b + (sh.scan - 0.08 - b) * s;
    sh.peak = hc * (0.055 + 0.16 * e);
    sh.baseline = in.height - 0.015 * hc;

    const QList<QColor> &colors = NotchGlowPalette::plumes();
    const int n = int(colors.size());
    const double m = (n - 1) / 2.0;
    for (int i = 0; i < n && i < int(sh.plumes.size()); ++i) {
        const double x = 0.1 + 0.16 * i + 0.15 * std::sin(0.64 * tau + 1.9 * i);
        const double focused = sh.scan + 0.09 * (i - m) + 0.02 * std::sin(tau + 1.3 * i);
        const double u = x + (focused - x) * s;
        const double f = i == n - 1 ? 0.45 : 1.0;
        sh.plumes[size_t(i)] = {colors[i],
                                QPointF(w * u, sh.crest(u) + 0.12 * hc),
                                0.32 * w,
                                hc * (0.58 + 0.28 * e + 0.1 * std::sin(tau + i)),
                                k * (0.15 + 0.15 * e) * f,
                                k * (0.05 + 0.05 * e) * f};
    }

    const double q = 0.14 * std::sin(0.8 * tau);
    const double r = q + (sh.scan - 0.5 - q) * s;
    sh.ribbonStart = QPointF(w * (r - 0.25), in.height - hc);
    sh.ribbonEnd = QPointF(w * (r + 1.05), in.height - hc);

    sh.glowOpacity = std::min(k * (0.34 + 0.22 * e), 1.0);
    sh.glowBlur = std::max(0.11 * hc, 7.0);
    sh.glowWidth = std::max(0.19 * hc, 8.0);
    sh.coreOpacity = std::min(k * (0.27 + 0.18 * e), 1.0);
    sh.coreBlur = std::max(0.06 * hc, 5.0);
    sh.coreWidth = std::max(0.07 * hc, 4.0);
    sh.highlightWidth = std::max(0.03 * hc, 2.0);
    return sh;
}

void SpeakingGlowCanvas::draw(QPainter &painter, QSizeF size, double time, double energy, double intensity, double sweep)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return;
    const Shape sh = shape(inputs(size.width(), size.height(), time, energy, intensity, sweep));
    const qreal ratio = painter.device()->devicePixelRatioF();
    const auto colorAt = [](QColor color, double opacity) {
        color.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
        return color;
    };

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_Plus);

    // Plumes: elliptical blobs fading to nothing at their rim. They are soft
    // throughout, so they are painted at a resolution that keeps every
    // plume at least 24 pixels across its radius, and scaled up.
    double smallestRadius = size.width();
    for (const Plume &plume : sh.plumes)
        smallestRadius = std::min({smallestRadius, plume.radiusX, plume.radiusY});
    const int reduction = std::clamp(int(smallestRadius * ratio / 24), 1, 4);
    const QImage plumes = Raster::softLayer(size, ratio / reduction, 0, [&](QPainter &p) {
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        for (const Plume &plume : sh.plumes) {
            p.save();
            p.translate(plume.centre);
            p.scale(plume.radiusX, plume.radiusY);
            QRadialGradient blob(QPointF(0, 0), 1);
            blob.setStops({{0, colorAt(plume.color, plume.centreOpacity)},
                           {0.42, colorAt(plume.color, plume.middleOpacity)},
                           {1, colorAt(plume.color, 0)}});
            p.fillRect(QRectF(-1, -1, 2, 2), blob);
            p.restore();
        }
    });
    painter.drawImage(QRectF(QPointF(0, 0), size), plumes, QRectF(QPointF(0, 0), size * plumes.devicePixelRatio()));

    // The ribbon along the crest.
    QPainterPath ribbon;
    ribbon.moveTo(0, sh.crest(0));
    for (int j = 1; j <= 100; ++j)
        ribbon.lineTo(size.width() * j / 100.0, sh.crest(j / 100.0));
    QLinearGradient colouring(sh.ribbonStart, sh.ribbonEnd);
    colouring.setStops(NotchGlowPalette::ribbon());
    const auto strokeLayer = [&](std::initializer_list<std::pair<QBrush, double>> strokes, double blur, double opacity) {
        const QImage layer = Raster::softLayer(size, ratio, blur, [&](QPainter &p) {
            for (const auto &[brush, width] : strokes)
                p.strokePath(ribbon, QPen(brush, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        });
        painter.setOpacity(opacity);
        painter.drawImage(QRectF(QPointF(0, 0), size), layer,
                          QRectF(QPointF(0, 0), size * layer.devicePixelRatio()));
        painter.setOpacity(1);
    };
    strokeLayer({{QBrush(colouring), sh.glowWidth}}, sh.glowBlur, sh.glowOpacity);
    strokeLayer({{QBrush(colouring), sh.coreWidth}, {QBrush(QColor::fromRgbF(1, 1, 1, 0.28f)), sh.highlightWidth}},
                sh.coreBlur, sh.coreOpacity);
    painter.restore();
}

double SpeakingGlowCanvas::viewOpacity(double intensity)
{
    if (std::isnan(intensity))
        return 1;
    return std::clamp(intensity * 0.72, 0.0, 1.0);
}

void SpeakingGlowCanvas::render(QPainter &painter, const QRectF &target, double time, double energy, double intensity,
                                double saturation, double sweep, double opacity)
{
    if (!(target.width() > 0) || !(target.height() > 0) || !(opacity > 0))
        return;
    QImage canvas = Raster::layer(target.size(), painter.device()->devicePixelRatioF());
    {
        QPainter p(&canvas);
        draw(p, target.size(), time, energy, intensity, sweep);
    }
    Raster::scaleSaturation(canvas, saturation);
    painter.save();
    painter.setOpacity(viewOpacity(intensity) * std::min(opacity, 1.0));
    painter.drawImage(target.topLeft(), canvas);
    painter.restore();
}

double SpeakingGlowCanvas::energyOf(const AudioLevelMonitor *monitor)
{
    if (!monitor || monitor->history().isEmpty())
        return 0;
    const QList<double> &history = monitor->history();
    const auto newest = history.end() - std::min<qsizetype>(3, history.size());
    return *std::max_element(newest, history.end());
}

SpeakingGlowCanvas::SpeakingGlowCanvas(QQuickItem *parent) : RasterItem(parent)
{
    setLive(false);
}

void SpeakingGlowCanvas::setEnergy(double energy)
{
    if (m_energy == energy)
        return;
    m_energy = energy;
    Q_EMIT canvasChanged();
    repaint();
}

void SpeakingGlowCanvas::setIntensity(double intensity)
{
    if (m_intensity == intensity)
        return;
    m_intensity = intensity;
    Q_EMIT canvasChanged();
    repaint();
}

void SpeakingGlowCanvas::setSaturation(double saturation)
{
    if (m_saturation == saturation)
        return;
    m_saturation = saturation;
    Q_EMIT canvasChanged();
    repaint();
}

void SpeakingGlowCanvas::setSweep(double sweep)
{
    if (m_sweep == sweep)
        return;
    m_sweep = sweep;
    Q_EMIT canvasChanged();
    repaint();
}

void SpeakingGlowCanvas::paint(QPainter &painter) const
{
    render(painter, QRectF(0, 0, width(), height()), time(), m_energy, m_intensity, m_saturation, m_sweep);
}

double ThinkingSweep::value(double now, double target) const
{
    double p = (now - changedAt) / blendDuration;
    if (!(p > 0))
        p = 0;
    p = std::min(p, 1.0);
    const double eased = p * p * (3 - 2 * p);
    return fromSweep + eased * (target - fromSweep);
}

void ThinkingSweep::change(double now, bool thinking)
{
    // Continue from where the blend stood, heading where it was heading.
    fromSweep = value(now, thinking ? 0.0 : 1.0);
    changedAt = now;
}

VoiceGlowBackdrop::ModeStyle VoiceGlowBackdrop::style(Mode mode)
{
    constexpr double unlimited = std::numeric_limits<double>::infinity();
    using E = ModeStyle::Energy;
    switch (mode) {
    case Mode::listening:
        return {E::input, 0, unlimited, 1, 1.0 / 60, false};
    case Mode::thinking:
        return {E::input, 0, unlimited, 1, 1.0 / 60, false};
    case Mode::speaking:
        return {E::output, 0, 140, 0.45, 1.0 / 60, false};
    case Mode::ambient:
        return {E::fixed, 0.06, 140, 0.16, 1.0 / 30, false};
    case Mode::idle:
        break;
    }
    return {E::input, 0, unlimited, 0, 1.0 / 60, true};
}

VoiceGlowBackdrop::VoiceGlowBackdrop(QQuickItem *parent) : RasterItem(parent) {}

void VoiceGlowBackdrop::watch(QPointer<AudioLevelMonitor> &slot, AudioLevelMonitor *monitor)
{
    if (slot == monitor)
        return;
    // The same monitor may feed both input and output: keep listening to it
    // while the other side still uses it.
    const AudioLevelMonitor *other = &slot == &m_input ? m_output.data() : m_input.data();
    if (slot && slot != other)
        disconnect(slot, nullptr, this, nullptr);
    slot = monitor;
    if (monitor)
        connect(monitor, &AudioLevelMonitor::historyChanged, this, &VoiceGlowBackdrop::levelsChanged, Qt::UniqueConnection);
    Q_EMIT backdropChanged();
    repaint();
}

void VoiceGlowBackdrop::setInput(AudioLevelMonitor *monitor)
{
    watch(m_input, monitor);
}

void VoiceGlowBackdrop::setOutput(AudioLevelMonitor *monitor)
{
    watch(m_output, monitor);
}

void VoiceGlowBackdrop::levelsChanged()
{
    // A still glow is redrawn when its input changes; a running one picks
    // the new levels up at its next frame.
    if (!animating())
        repaint();
}

void VoiceGlowBackdrop::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    const bool wasThinking = m_mode == Mode::thinking;
    m_mode = mode;
    if (hasAppeared()) {
        const bool thinking = mode == Mode::thinking;
        if (thinking != wasThinking)
            m_sweep.change(now(), thinking);
        retargetOpacity();
    }
    Q_EMIT backdropChanged();
    updateTimeline();
    repaint();
}

void VoiceGlowBackdrop::setIntensity(double intensity)
{
    if (m_intensity == intensity)
        return;
    m_intensity = intensity;
    Q_EMIT backdropChanged();
    repaint();
}

void VoiceGlowBackdrop::setSaturation(double saturation)
{
    if (m_saturation == saturation)
        return;
    m_saturation = saturation;
    Q_EMIT backdropChanged();
    repaint();
}

void VoiceGlowBackdrop::retargetOpacity()
{
    m_opacityFrom = shownOpacity();
    m_opacityTarget = style(m_mode).opacity;
    m_opacityStart = now();
    m_opacityDuration = reduceMotion() ? reducedFadeDuration : fadeDuration;
}

double VoiceGlowBackdrop::shownOpacity() const
{
    const double progress = std::clamp((time() - m_opacityStart) / m_opacityDuration, 0.0, 1.0);
    return m_opacityFrom + (m_opacityTarget - m_opacityFrom) * Ease::out(progress);
}

double VoiceGlowBackdrop::currentEnergy() const
{
    const ModeStyle s = style(m_mode);
    if (s.energy == ModeStyle::Energy::fixed)
        return s.fixedEnergy;
    if (reduceMotion())
        return reducedMotionEnergy;
    return SpeakingGlowCanvas::energyOf(s.energy == ModeStyle::Energy::output ? m_output.data() : m_input.data());
}

double VoiceGlowBackdrop::currentSweep() const
{
    const double target = m_mode == Mode::thinking ? 1.0 : 0.0;
    // A still glow shows the look of its state; only a moving one blends.
    return reduceMotion() ? target : m_sweep.value(time(), target);
}

QRectF VoiceGlowBackdrop::canvasRect() const
{
    const double h = std::min(height(), style(m_mode).maximumHeight);
    return QRectF(0, height() - h, width(), h);
}

bool VoiceGlowBackdrop::wantsFrames() const
{
    const bool fading = time() - m_opacityStart < m_opacityDuration;
    return (!reduceMotion() && !style(m_mode).alwaysPaused) || fading;
}

void VoiceGlowBackdrop::appeared()
{
    m_sweep.begin(m_mode == Mode::thinking);
    m_opacityFrom = m_opacityTarget = style(m_mode).opacity;
    m_opacityStart = -1e300;
    setTime(now());
    m_canvasTime = time();
}

void VoiceGlowBackdrop::timeAdvanced()
{
    if (!reduceMotion() && !style(m_mode).alwaysPaused)
        m_canvasTime = time();
    Q_EMIT backdropChanged();
    repaint();
}

void VoiceGlowBackdrop::reduceMotionDidChange()
{
    if (hasAppeared())
        setTime(now());
}

void VoiceGlowBackdrop::paint(QPainter &painter) const
{
    SpeakingGlowCanvas::render(painter, canvasRect(), canvasTime(), currentEnergy(), m_intensity, m_saturation,
                               currentSweep(), shownOpacity());
}

SpeakingGlowBackdrop::SpeakingGlowBackdrop(QQuickItem *parent) : RasterItem(parent) {}

void SpeakingGlowBackdrop::setIsSpeaking(bool speaking)
{
    if (m_isSpeaking == speaking)
        return;
    if (hasAppeared()) {
        m_fadeFrom = shownOpacity();
        m_fadeStart = now();
        m_fadeDuration = reduceMotion() ? VoiceGlowBackdrop::reducedFadeDuration : VoiceGlowBackdrop::fadeDuration;
    }
    m_isSpeaking = speaking;
    if (!hasAppeared())
        m_fadeFrom = speaking ? 1 : 0;
    Q_EMIT backdropChanged();
    updateTimeline();
    repaint();
}

void SpeakingGlowBackdrop::setLevels(AudioLevelMonitor *monitor)
{
    if (m_levels == monitor)
        return;
    if (m_levels)
        disconnect(m_levels, nullptr, this, nullptr);
    m_levels = monitor;
    if (monitor)
        connect(monitor, &AudioLevelMonitor::historyChanged, this, [this] {
            if (!animating())
                repaint();
        });
    Q_EMIT backdropChanged();
    repaint();
}

void SpeakingGlowBackdrop::setIntensity(double intensity)
{
    if (m_intensity == intensity)
        return;
    m_intensity = intensity;
    Q_EMIT backdropChanged();
    repaint();
}

void SpeakingGlowBackdrop::setSaturation(double saturation)
{
    if (m_saturation == saturation)
        return;
    m_saturation = saturation;
    Q_EMIT backdropChanged();
    repaint();
}

double SpeakingGlowBackdrop::shownOpacity() const
{
    const double target = m_isSpeaking ? 1.0 : 0.0;
    const double progress = std::clamp((time() - m_fadeStart) / m_fadeDuration, 0.0, 1.0);
    return m_fadeFrom + (target - m_fadeFrom) * Ease::out(progress);
}

bool SpeakingGlowBackdrop::wantsFrames() const
{
    const bool fading = time() - m_fadeStart < m_fadeDuration;
    return fading || (m_isSpeaking && !reduceMotion());
}

void SpeakingGlowBackdrop::appeared()
{
    m_fadeFrom = m_isSpeaking ? 1 : 0;
    m_fadeStart = -1e300;
    setTime(now());
}

void SpeakingGlowBackdrop::timeAdvanced()
{
    Q_EMIT backdropChanged();
    repaint();
}

void SpeakingGlowBackdrop::paint(QPainter &painter) const
{
    const bool still = reduceMotion();
    SpeakingGlowCanvas::render(painter, QRectF(0, 0, width(), height()), still ? 0 : time(),
                               still ? VoiceGlowBackdrop::reducedMotionEnergy : SpeakingGlowCanvas::energyOf(m_levels),
                               m_intensity, m_saturation, 0, shownOpacity());
}

SpeakingNotchBackdrop::SpeakingNotchBackdrop(QQuickItem *parent) : SpeakingGlowBackdrop(parent)
{
    setIntensity(notchIntensity);
    setSaturation(notchSaturation);
}

} // namespace Tessaline
