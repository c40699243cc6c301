#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The frame model of the voice engine: what a frame generator draws in one
// frame, and what it is fed. Plain value records with public fields; copying
// a record copies its lists. Plain C++, usable from any thread.
//
// Geometry: a square of side `size` points, x to the right, y downward,
// centre (size/2, size/2); `z` grows toward the viewer. Colours on a 0 to 255
// scale are sRGB components.
//
// The thinking orbs (Mistglobe) have unrelated types of the same names; the
// two libraries never exchange them.
namespace Tidemark {

// One round (or square) ink spot.
struct Dot
{
    double x;
    double y;
    double z;      // depth for ordering; larger is nearer
    double r;      // radius, points
    double white;  // ink lightness, 0 to 1
    double a;      // opacity, 0 to 1
};

// One polyline.
struct Stroke
{
    std::vector<double> pts;               // x0, y0, x1, y1, … (an even count)
    std::vector<double> a;                 // opacity per point
    double white = 0;                      // ink lightness of the whole stroke
    double w = 0;                          // line width, points
    bool closed = false;                   // the last point joins the first
    std::optional<std::vector<double>> z;  // depth per point, when given
};

// A glowing disc with an angular colour gradient.
struct FrameLight
{
    struct Stop
    {
        double offset;  // along the gradient, 0 to 1
        double r;
        double g;
        double b;
    };
    // A specular highlight spot.
    struct Glint
    {
        double x;
        double y;
        double r;
        double a;
    };

    double cx;
    double cy;
    double r;
    std::vector<Stop> stops;
    double angle;  // start of the gradient, radians
    double intensity;
    double halo;
    std::vector<Glint> glints;
    double fringe;
};

// The look of the tube rendering, copied from the preset options.
struct FrameTube
{
    double shine;
    double contrast;
    double depth;
    double saturation;
    double gradient;
    double gradientAngle;
    double gradientSpin;
    double colorBrightness;
    double positiveBrightness;
    double negativeBrightness;
    double calmBrightness;
    double t;  // engine time in seconds when the frame was made
};

// The refraction band drawn where a leaning figure touches the edge.
struct OrbLens
{
    double zone = 0;   // width of the band, points
    double gap = 0;    // room kept between figure and edge, points
    double flare = 0;  // strength of the colour flare
    double split = 0;  // colour split distance, points
    double blur = 0;   // blur radius, points
    double cy = 0;     // vertical centre of the band, points
};

// Where the leaning figure touches the side of the drawing area; written
// only by the lean pass.
struct OrbContact
{
    double side = 0;   // +1 the right edge, -1 the left
    double x = 0;      // the contact line
    double y0 = 0;     // top of the touching part
    double y1 = 0;     // bottom of the touching part (greater than y0)
    double depth = 0;  // how far the figure is flattened against the edge
    double press = 0;  // how hard it presses, 0 to 1
    std::optional<OrbLens> lens;
};

// Everything drawn in one frame. Painted with its light when it has one, else
// as tubes when it has a tube look, else as strokes followed by dots.
struct OrbFrame
{
    OrbFrame(std::vector<Dot> dots, std::vector<Stroke> strokes, std::optional<FrameLight> light,
             std::optional<FrameTube> tube, bool square)
        : dots(std::move(dots)), strokes(std::move(strokes)), light(std::move(light)), tube(std::move(tube)),
          square(square)
    {
    }

    std::vector<Dot> dots;
    std::vector<Stroke> strokes;
    std::optional<FrameLight> light;
    std::optional<FrameTube> tube;
    bool square = false;  // dots drawn as squares of side 2r
    std::optional<OrbContact> contact;
};

// What the frame generators are fed each frame.
struct VoiceInput
{
    double level = 0;                     // gated, smoothed loudness, 0 to 1
    std::array<double, 3> bands{};        // low, mid, high energies, 0 to 1
    double soft = 0;                      // a slower twin of `level`
    std::array<double, 3> softBands{};    // slower twins of `bands`
    std::vector<double> spectrum = std::vector<double>(16, 0.0);  // 16 values, 0 to 1
    double drive = 0;                     // phase clock that runs faster with the voice
    double processing = 0;                // 0 to 1, how far into the thinking state
    double spin = 0;                      // rotation angle, radians
    double pan = 0;                       // stereo direction, -1 left to +1 right

    // The input of a figure that hears nothing: every number 0.
    static const VoiceInput silence;
};
inline const VoiceInput VoiceInput::silence{};

// Preset options: text keys to numbers.
using Options = std::map<std::string, double, std::less<>>;

// The option `key`, or `fallback` only when the key is absent.
[[nodiscard]] inline double v(const Options &options, std::string_view key, double fallback)
{
    const auto found = options.find(key);
    return found == options.end() ? fallback : found->second;
}

} // namespace Tidemark
