#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QTransform>

#include <memory>
#include <vector>

class QImage;
class QPainter;

// The thin drawing surface the voice engine's painters draw on: paths
// stroked or filled with a solid colour or a linear, radial or conic
// gradient, an opacity and a blend mode, transforms, and layers that pass
// through a blur or the refraction filter before they are composed. The
// painters are free functions over it; QPainterPaintContext draws with
// QPainter, and tests record what is drawn instead.
//
// Geometry is in points, x to the right and y downward. A save() / restore()
// pair brackets what the painters call a copy of the context: opacity, blend
// mode and transform changed in between are undone by the restore().
namespace Tidemark {

enum class BlendMode { normal, plusLighter, destinationOut };
enum class LineCap { butt, round };
enum class LineJoin { round, miter };

struct StrokeStyle
{
    double width = 1;
    LineCap cap = LineCap::round;
    LineJoin join = LineJoin::round;
    double miterLimit = 10;
};

struct ColorStop
{
    double offset;  // along the gradient, 0 to 1
    QColor color;

    friend bool operator==(const ColorStop &, const ColorStop &) = default;
};

// What a path is painted with.
struct Shading
{
    enum class Kind { solid, linear, radial, conic };

    Kind kind = Kind::solid;
    QColor color;                 // solid
    std::vector<ColorStop> stops; // the gradients
    QPointF from;                 // linear: start point; radial and conic: centre
    QPointF to;                   // linear: end point
    double startRadius = 0;       // radial
    double endRadius = 0;         // radial
    double angle = 0;             // conic: where offset 0 lies, radians from +x, turning clockwise on screen

    [[nodiscard]] static Shading solid(const QColor &color);
    [[nodiscard]] static Shading linear(QPointF from, QPointF to, std::vector<ColorStop> stops);
    [[nodiscard]] static Shading radial(QPointF centre, double startRadius, double endRadius,
                                        std::vector<ColorStop> stops);
    // A colour wheel about `centre`: offset 0 at `angle`, the offsets
    // growing clockwise on a y-down screen through one whole turn.
    [[nodiscard]] static Shading conic(QPointF centre, double angle, std::vector<ColorStop> stops);

    friend bool operator==(const Shading &, const Shading &) = default;
};

// The lens where a leaning figure presses against the edge: the layer's
// samples near the contact line are displaced, never further than
// `maxOffset` along either axis.
struct RefractionFilter
{
    float x = 0;      // the contact line, points
    float side = 0;   // +1 the right edge, -1 the left
    float zone = 1;   // width of the band inside the figure, at least 1 point
    float gap = 0;    // room kept between figure and edge, points
    float flare = 0;  // strength of the vertical flare
    float split = 0;  // colour split, points
    float blur = 0;   // blur radius, points
    float cy = 0;     // vertical centre of the lens, points
    QSizeF maxOffset; // the furthest a sample moves, points (width: along x, height: along y)
};

struct LayerFilter
{
    enum class Kind { none, blur, refraction };

    Kind kind = Kind::none;
    double radius = 0;            // blur: Gaussian standard deviation, points
    RefractionFilter refraction;  // refraction

    [[nodiscard]] static LayerFilter blur(double radius);
    [[nodiscard]] static LayerFilter refract(const RefractionFilter &filter);
};

class PaintContext
{
public:
    virtual ~PaintContext() = default;

    virtual void save() = 0;
    virtual void restore() = 0;
    // The opacity of what is drawn next, 0 to 1 (not multiplied by the
    // opacity set before).
    virtual void setOpacity(double opacity) = 0;
    virtual void setBlendMode(BlendMode mode) = 0;
    virtual void translate(double dx, double dy) = 0;
    virtual void scale(double sx, double sy) = 0;

    virtual void stroke(const QPainterPath &path, const Shading &shading, const StrokeStyle &style) = 0;
    // Fills with the path's own fill rule, antialiased.
    virtual void fill(const QPainterPath &path, const Shading &shading) = 0;

    // What is drawn until the matching endLayer() goes into a layer of its
    // own, starting transparent with the current transform, opacity 1 and
    // the normal blend mode; at endLayer() the layer passes through
    // `filter` and is composed into the context with the opacity and blend
    // mode that were current at beginLayer().
    virtual void beginLayer(const LayerFilter &filter) = 0;
    virtual void endLayer() = 0;
};

// save() now, restore() when it goes.
class ContextCopy
{
public:
    explicit ContextCopy(PaintContext &context) : m_context(context) { m_context.save(); }
    ~ContextCopy() { m_context.restore(); }
    ContextCopy(const ContextCopy &) = delete;
    ContextCopy &operator=(const ContextCopy &) = delete;

private:
    PaintContext &m_context;
};

// Draws with a QPainter on a premultiplied ARGB image (layers are images
// of the device's size). The painter stays owned by the caller; every layer
// begun must be ended before the context goes.
//
// Two things keep the many wide strokes of a frame affordable on the CPU:
// consecutive strokes with one gradient, one blend mode and one transform
// are gathered as coverage (each at its own opacity) and coloured by the
// gradient once, over the part they cover; and a layer is filtered and
// composed only where something was drawn in it, a blurred one at no more
// than a pixel a point (the blur hides the difference).
class QPainterPaintContext final : public PaintContext
{
public:
    explicit QPainterPaintContext(QPainter &painter);
    ~QPainterPaintContext() override;

    void save() override;
    void restore() override;
    void setOpacity(double opacity) override;
    void setBlendMode(BlendMode mode) override;
    void translate(double dx, double dy) override;
    void scale(double sx, double sy) override;
    void stroke(const QPainterPath &path, const Shading &shading, const StrokeStyle &style) override;
    void fill(const QPainterPath &path, const Shading &shading) override;
    void beginLayer(const LayerFilter &filter) override;
    void endLayer() override;

private:
    struct Layer;
    struct Batch;
    [[nodiscard]] QPainter &current();
    // Marks the device pixels `bounds` (in the current painter's user
    // space) as drawn in the current layer.
    void touched(const QRectF &bounds);
    void flush();

    QPainter &m_base;
    std::vector<std::unique_ptr<Layer>> m_layers;
    std::unique_ptr<Batch> m_batch;
};

// The refraction filter on a premultiplied ARGB image: `toPixels` maps the
// filter's points to the image's pixels (a translation and a uniform scale).
// Samples move only inside the band of the lens, and by at most the filter's
// maximum offset.
void refractImage(QImage &image, const RefractionFilter &filter, const QTransform &toPixels);

} // namespace Tidemark
