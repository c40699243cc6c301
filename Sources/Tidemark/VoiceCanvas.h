#pragma once

#include "Drawing/RasterItem.h"
#include "Tidemark/Lean.h"
#include "Tidemark/PaintContext.h"
#include "Tidemark/Painter.h"
#include "Tidemark/VoiceFollower.h"
#include "Tidemark/VoiceMood.h"
#include "Tidemark/VoiceStyle.h"

#include <QRectF>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The voice engine's view: a resolved look, a voice state, a sound source
// and a style drawn as an animated figure, one frame per display refresh.
// OrbEngine is the per-view renderer; VoiceCanvas the Qt Quick item that
// holds one and paints with it on the drawing base.
namespace Tidemark {

using PresetResolver = std::function<ResolvedPreset(double size)>;

// The renderer of one view: follower, glow, bounce and the preset cache,
// carried from frame to frame. Confined to the thread that draws.
class OrbEngine
{
public:
    struct Input
    {
        PresetResolver resolve;
        VoiceState state = VoiceState::idle;
        VoiceSource source = VoiceSource::silence();
        VoiceStyle style;
        std::optional<VoiceMood> mood;
        std::optional<double> direction;
        LeanBounds bounds{0, 0};  // room to lean on each side, points
        double size = 0;
        bool colourful = false;
        bool dark = false;
        bool still = false;
    };

    OrbEngine() = default;

    // One frame at `now` (seconds): feed and step the follower, move the
    // glow, make, bounce and lean the frame, and paint it.
    void render(PaintContext &context, double now, const Input &input);

    // The time step of a frame at `now` after one at `last` (0: none yet):
    // 1/60 for the first, else now - last within 0 … 0.05.
    [[nodiscard]] static double timeStep(double last, double now);
    // How the frame is painted: the glow colour and amount, or (colourful)
    // the colour ramp of the style's accent.
    [[nodiscard]] static PaintStyle paintStyle(const Input &input, const GlowFollower &glow, double clock);

    [[nodiscard]] const VoiceFollower &follower() const { return m_follower; }
    [[nodiscard]] const GlowFollower &glow() const { return m_glow; }
    [[nodiscard]] double press() const { return m_press; }
    [[nodiscard]] double lastStep() const { return m_lastStep; }
    [[nodiscard]] const VoiceInput &lastVoice() const { return m_lastVoice; }

private:
    struct Cache
    {
        std::vector<double> key;
        ResolvedPreset preset;
    };

    VoiceFollower m_follower;
    GlowFollower m_glow;
    EdgeBounce m_bounce;
    double m_press = 0;
    double m_last = 0;
    double m_lastStep = 0;
    VoiceInput m_lastVoice;
    std::optional<Cache> m_cache;
};

// The item: a square footprint of `size` points (its implicit size, centred
// in the item) that draws wider by the lean reach on each side, as far as
// the room it measures to the edges of its window allows, plus the margin.
// Frames come from the display timeline while the item is visible and the
// style is not paused; under reduce motion they keep coming but hold still.
// One accessible image labelled by the state.
class VoiceCanvas : public Tessaline::RasterItem
{
    Q_OBJECT
public:
    explicit VoiceCanvas(QQuickItem *parent = nullptr);
    ~VoiceCanvas() override;

    void setResolve(PresetResolver resolve);
    [[nodiscard]] VoiceState voiceState() const { return m_state; }
    void setVoiceState(VoiceState state);
    [[nodiscard]] const VoiceSource &source() const { return m_source; }
    void setSource(VoiceSource source);
    [[nodiscard]] const VoiceStyle &style() const { return m_style; }
    void setStyle(const VoiceStyle &style);
    [[nodiscard]] const std::optional<VoiceMood> &mood() const { return m_mood; }
    void setMood(const std::optional<VoiceMood> &mood);
    [[nodiscard]] std::optional<double> direction() const { return m_direction; }
    void setDirection(std::optional<double> direction);
    [[nodiscard]] double canvasSize() const { return m_size; }
    void setCanvasSize(double size);
    [[nodiscard]] bool colourful() const { return m_colourful; }
    void setColourful(bool colourful);

    // How far the drawing overhangs the footprint: the lean reach (limited
    // by the room) plus the margin on each side.
    struct Overhang
    {
        double left = 0;    // the reach on the left, within the room
        double right = 0;
        double margin = 0;  // the margin chosen (applied only with a reach)
        double padLeft = 0;   // margin (when there is reach) + left
        double padRight = 0;
    };
    [[nodiscard]] static Overhang overhang(const ResolvedPreset &preset, const VoiceStyle &style, double size,
                                           LeanBounds room);
    [[nodiscard]] const Overhang &currentOverhang() const { return m_overhang; }

    // The room on each side of a footprint at `frame` (window coordinates)
    // in a window `width` wide, keeping `margin` free: floor(distance to the
    // edge - margin), at least 0. None when it differs from `stored` by one
    // point or less on both sides (and `stored` was measured).
    [[nodiscard]] static std::optional<LeanBounds> measure(const QRectF &frame, double width, double margin,
                                                           LeanBounds stored);
    [[nodiscard]] LeanBounds room() const { return m_room; }

    [[nodiscard]] QString accessibleLabel() const;
    [[nodiscard]] OrbEngine &engine() { return *m_engine; }
    // Whether the figure is drawn for a dark background now.
    [[nodiscard]] bool drawsDark() const;

Q_SIGNALS:
    void canvasChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] double bleed() const override;
    [[nodiscard]] bool wantsFrames() const override;
    void timeAdvanced() override;
    void appeared() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void updatePolish() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void inputsChanged();
    void updateOverhang();
    void measureRoom();
    void updateAccessibility();
    [[nodiscard]] QRectF footprint() const;

    PresetResolver m_resolve;
    VoiceState m_state = VoiceState::idle;
    VoiceSource m_source = VoiceSource::silence();
    VoiceStyle m_style;
    std::optional<VoiceMood> m_mood;
    std::optional<double> m_direction;
    double m_size = 0;
    bool m_colourful = false;
    std::unique_ptr<OrbEngine> m_engine;
    LeanBounds m_room;
    Overhang m_overhang;
    QObject *m_accessible = nullptr;
    QMetaObject::Connection m_windowWidth;
};

} // namespace Tidemark
