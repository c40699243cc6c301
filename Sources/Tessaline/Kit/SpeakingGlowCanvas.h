#pragma once

#include "Drawing/RasterItem.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QColor>
#include <QPointer>

#include <array>
#include <limits>

namespace Tessaline {



// The glow that rises from the bottom edge of the open notch and answers to
// sound: six soft plumes of blue-to-teal light behind a luminous ribbon whose
// crest swells with the loudness. It is drawn from five numbers: `time`
// (seconds, any steadily increasing value), `energy` (0…1), `intensity`
// (0…2), `saturation` (1 leaves the colours) and `sweep`, which blends the
// voice look (0) into the thinking look (1). The canvas is not live: its
// time is what it is given.
class SpeakingGlowCanvas : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double energy READ energy WRITE setEnergy NOTIFY canvasChanged)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY canvasChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY canvasChanged)
    Q_PROPERTY(double sweep READ sweep WRITE setSweep NOTIFY canvasChanged)
public:
    // The inputs as the drawing uses them: limited, NaN and infinities replaced.
    struct Inputs
    {
        double width = 0;
        double height = 0;
        double t = 0;         // time when finite, else 0
        double tau = 0;       // 0.85 t
        double energy = 0;    // e: limited energy blended towards 0.42 by the sweep
        double intensity = 1; // k: 0…2, NaN or infinite → 1
        double sweep = 0;     // s: 0…1, NaN, infinite or negative → 0
        double glowHeight = 0; // Hc = min(H, 280)
    };
    [[nodiscard]] static Inputs inputs(double width, double height, double time, double energy, double intensity,
                                       double sweep);

    struct Plume
    {
        QColor color;
        QPointF centre;
        double radiusX;
        double radiusY;
        double centreOpacity; // at the centre
        double middleOpacity; // at 0.42 of the radius; 0 at the rim
    };

    // Everything the drawing derives from the inputs.
    struct Shape
    {
        Inputs in;
        double scan = 0;     // the thinking look's travelling focus, 0.1…0.9 of the width
        double mainCentre = 0;
        double mainWidth = 0;
        double sideCentre = 0;
        double peak = 0;
        double baseline = 0;
        std::array<Plume, 6> plumes{};
        QPointF ribbonStart; // of the ribbon's horizontal gradient
        QPointF ribbonEnd;
        double glowOpacity = 0, glowBlur = 0, glowWidth = 0;
        double coreOpacity = 0, coreBlur = 0, coreWidth = 0, highlightWidth = 0;

        // The crest's y at u (a fraction of the width).
        [[nodiscard]] double crest(double u) const;
    };
    [[nodiscard]] static Shape shape(const Inputs &inputs);

    // Draws the glow into `painter` over a width × height area at the origin
    // (plus-lighter blending; saturation is the canvas's, not applied here).
    static void draw(QPainter &painter, QSizeF size, double time, double energy, double intensity, double sweep);
    // The whole canvas as its view shows it: draw(), the saturation, the
    // opacity min(intensity × 0.72, 1), clipped to `target`.
    static void render(QPainter &painter, const QRectF &target, double time, double energy, double intensity,
                       double saturation, double sweep, double opacity = 1);
    [[nodiscard]] static double viewOpacity(double intensity);
    // The energy a backdrop takes from a monitor: the largest of its three
    // newest levels, 0 without a monitor or levels.
    [[nodiscard]] static double energyOf(const AudioLevelMonitor *monitor);

    explicit SpeakingGlowCanvas(QQuickItem *parent = nullptr);

    [[nodiscard]] double energy() const { return m_energy; }
    void setEnergy(double energy);
    [[nodiscard]] double intensity() const { return m_intensity; }
    void setIntensity(double intensity);
    [[nodiscard]] double saturation() const { return m_saturation; }
    void setSaturation(double saturation);
    [[nodiscard]] double sweep() const { return m_sweep; }
    void setSweep(double sweep);

Q_SIGNALS:
    void canvasChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    double m_energy = 0;
    double m_intensity = 1;
    double m_saturation = 1;
    double m_sweep = 0;
};

// The blend between the voice look and the thinking look when the thinking
// state changes: from `fromSweep` towards the new state's target over 0.9 s
// along a smooth S-curve, continuing from wherever it was.
struct ThinkingSweep
{
    static constexpr double blendDuration = 0.9;
    double fromSweep = 0;
    double changedAt = -std::numeric_limits<double>::infinity();

    // The sweep at `now` heading for `target` (1 = thinking, 0 = voice).
    [[nodiscard]] double value(double now, double target) const;
    // When first shown.
    void begin(bool thinking) { fromSweep = thinking ? 1 : 0; }
    // When the thinking state turns to `thinking` at `now`.
    void change(double now, bool thinking);
};

// The glow of the assistant's voice states behind the open notch's content.
// Per mode: which monitor gives the energy, how tall the glow may be, its
// opacity and its frame rate; `idle` is invisible and still. Changes of the
// opacity ease out over 0.7 s (0.2 s under reduce motion); a change of the
// thinking state blends the look over 0.9 s. Under reduce motion the glow is
// still, with energy 0.35 (ambient keeps 0.06) and time 0. Decorative.
class VoiceGlowBackdrop : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::AudioLevelMonitor *input READ input WRITE setInput NOTIFY backdropChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *output READ output WRITE setOutput NOTIFY backdropChanged)
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY backdropChanged)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY backdropChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY backdropChanged)
    Q_PROPERTY(double shownOpacity READ shownOpacity NOTIFY backdropChanged)
    Q_PROPERTY(double currentSweep READ currentSweep NOTIFY backdropChanged)
public:
    enum class Mode { listening, thinking, speaking, ambient, idle };
    Q_ENUM(Mode)

    struct ModeStyle
    {
        enum class Energy { input, output, fixed } energy;
        double fixedEnergy;
        double maximumHeight; // infinity: all of it
        double opacity;
        double frameInterval;
        bool alwaysPaused;
    };
    [[nodiscard]] static ModeStyle style(Mode mode);
    static constexpr double reducedMotionEnergy = 0.35;
    static constexpr double fadeDuration = 0.7;
    static constexpr double reducedFadeDuration = 0.2;

    explicit VoiceGlowBackdrop(QQuickItem *parent = nullptr);

    [[nodiscard]] AudioLevelMonitor *input() const { return m_input; }
    void setInput(AudioLevelMonitor *monitor);
    [[nodiscard]] AudioLevelMonitor *output() const { return m_output; }
    void setOutput(AudioLevelMonitor *monitor);
    [[nodiscard]] Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    [[nodiscard]] double intensity() const { return m_intensity; }
    void setIntensity(double intensity);
    [[nodiscard]] double saturation() const { return m_saturation; }
    void setSaturation(double saturation);

    // What the canvas gets now.
    [[nodiscard]] double currentEnergy() const;
    [[nodiscard]] double currentSweep() const;
    // The timeline's date; it stands still while the mode's timeline is paused.
    [[nodiscard]] double canvasTime() const { return reduceMotion() ? 0 : m_canvasTime; }
    // The backdrop's own opacity now (before the canvas's).
    [[nodiscard]] double shownOpacity() const;
    // Where the glow is drawn: the bottom of the frame, at most the mode's height.
    [[nodiscard]] QRectF canvasRect() const;

Q_SIGNALS:
    void backdropChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    [[nodiscard]] double minimumFrameInterval() const override { return style(m_mode).frameInterval; }
    void appeared() override;
    void timeAdvanced() override;
    void reduceMotionDidChange() override;

private:
    void watch(QPointer<AudioLevelMonitor> &slot, AudioLevelMonitor *monitor);
    void levelsChanged();
    void retargetOpacity();

    QPointer<AudioLevelMonitor> m_input;
    QPointer<AudioLevelMonitor> m_output;
    Mode m_mode = Mode::idle;
    double m_intensity = 1;
    double m_saturation = 1;
    ThinkingSweep m_sweep;
    double m_canvasTime = 0;
    double m_opacityFrom = 0;
    double m_opacityTarget = 0;
    double m_opacityStart = -1e300;
    double m_opacityDuration = fadeDuration;
};

// A glow that fades in while something is being spoken and out when it
// stops, fed by one monitor (ease-out 0.7 s, 0.2 s under reduce motion).
class SpeakingGlowBackdrop : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isSpeaking READ isSpeaking WRITE setIsSpeaking NOTIFY backdropChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *levels READ levels WRITE setLevels NOTIFY backdropChanged)
    Q_PROPERTY(double intensity READ intensity WRITE setIntensity NOTIFY backdropChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY backdropChanged)
    Q_PROPERTY(double shownOpacity READ shownOpacity NOTIFY backdropChanged)
public:
    static constexpr double frameInterval = 1.0 / 60;

    explicit SpeakingGlowBackdrop(QQuickItem *parent = nullptr);

    [[nodiscard]] bool isSpeaking() const { return m_isSpeaking; }
    void setIsSpeaking(bool speaking);
    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }
    void setLevels(AudioLevelMonitor *monitor);
    [[nodiscard]] double intensity() const { return m_intensity; }
    void setIntensity(double intensity);
    [[nodiscard]] double saturation() const { return m_saturation; }
    void setSaturation(double saturation);
    [[nodiscard]] double shownOpacity() const;

Q_SIGNALS:
    void backdropChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override;
    [[nodiscard]] double minimumFrameInterval() const override { return frameInterval; }
    void appeared() override;
    void timeAdvanced() override;

private:
    bool m_isSpeaking = false;
    QPointer<AudioLevelMonitor> m_levels;
    double m_intensity = 1;
    double m_saturation = 1;
    double m_fadeFrom = 0;
    double m_fadeStart = -1e300;
    double m_fadeDuration = VoiceGlowBackdrop::fadeDuration;
};

// The speaking glow of a speech service's spoken answers: a
// SpeakingGlowBackdrop with intensity 1 and saturation 0.65. Its owner binds
// `isSpeaking` to the service's output phase being speaking and `levels` to
// the service's output levels.
class SpeakingNotchBackdrop : public SpeakingGlowBackdrop
{
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double notchIntensity = 1;
    static constexpr double notchSaturation = 0.65;
    explicit SpeakingNotchBackdrop(QQuickItem *parent = nullptr);
};

} // namespace Tessaline
