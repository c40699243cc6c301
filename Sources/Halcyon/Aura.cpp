#include "Halcyon/Aura.h"

#include "Drawing/Rounding.h"
#include "Tidemark/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace Halcyon {

using namespace Tidemark;

std::int64_t countOption(double value, std::int64_t minimum, std::int64_t maximum)
{
    if (std::isnan(value))
        return minimum;
    return std::clamp(Tessaline::saturatingInt64(Tessaline::roundHalfAway(value)), minimum, maximum);
}

const std::vector<FrameLight::Stop> &auraSpectrum()
{
    static const std::vector<FrameLight::Stop> stops{
        {0, 255, 150, 90},    {0.12, 255, 110, 120}, {0.24, 255, 80, 170},
        {0.4, 190, 80, 255},  {0.58, 90, 92, 255},   {0.74, 60, 132, 255},
        {0.84, 170, 90, 255}, {0.93, 240, 104, 165}, {1, 255, 150, 90},
    };
    return stops;
}

namespace {

struct Ring
{
    std::vector<double> dirs;  // x, y of each sample's direction
    std::vector<double> f;     // skin value of each sample
    std::vector<double> a;     // opacity of each sample
    double rk = 0;             // radius, points
};

} // namespace

OrbFrame auraFrame(double size, double t, const VoiceInput &input, const Options &opts)
{
    const double c = size / 2;
    const double level = input.level, soft = input.soft, processing = input.processing;
    const double drive = input.drive, spin = input.spin;
    const double sx = input.softBands[0], sy = input.softBands[1], bz = input.bands[2];

    const double radius = v(opts, "radius", 0.56);
    const double zoom = v(opts, "zoom", 0.17);
    const double deform = v(opts, "deform", 1.45);
    const double deformRadius = v(opts, "deformRadius", 1.75);
    const double lineW = v(opts, "lineW", 1.85);
    const std::int64_t rings = countOption(v(opts, "rings", 6), 1, 256);
    const std::int64_t segs = countOption(v(opts, "segs", 140), 24, 16384);
    const double lean = v(opts, "lean", 0.91);
    const double ringGap = v(opts, "ringGap", 0.02);
    const double halo = v(opts, "halo", 0.5);

    const SkinField skin = skinField((0.06 * level + 0.14 * sx) * deform + 0.02, (0.07 * sy + 0.03 * bz) * deform + 0.01,
                                     drive, deformRadius);
    const double w = std::fmax(std::sqrt(size / 200) * lineW, 0.6);
    const double R = (1 - 0.06 * processing) * c * radius * (1 + zoom * soft);
    const double mid = double(rings - 1) / 2;

    std::vector<Ring> all;
    all.reserve(std::size_t(rings));
    double sum = 0;
    for (std::int64_t index = 0; index < rings; ++index) {
        const double j = double(index);
        const double s = index % 2 == 0 ? -1 : 1;
        const double q = s * 0.16 * (hashD(j, 2.1) + 0.5);
        const double tilt = std::max(lean * (0.2 + 0.8 * hashD(j, 3.1)) + 0.03 * std::sin(0.27 * t + 1.3 * j)
                                         + 0.08 * std::sin(0.35 * drive + 1.7 * j),
                                     0.02);
        const double node = hashD(j, 7.7) * TAU + s * 0.05 * t + drive * q;
        const double Nx = std::sin(tilt) * std::cos(node), Ny = std::sin(tilt) * std::sin(node), Nz = std::cos(tilt);
        double h = std::hypot(Nx, Nz);
        if (!(h > 0))
            h = 1;
        const double Ux = Nz / h, Uy = 0, Uz = -Nx / h;
        const double Vx = Ny * Uz - Nz * Uy, Vy = Nz * Ux - Nx * Uz, Vz = Nx * Uy - Ny * Ux;
        const double sinTilt = std::sin(tilt);

        Ring ring;
        ring.rk = R * (1 + ringGap * (j - mid));
        ring.dirs.reserve(std::size_t(2 * segs));
        ring.f.reserve(std::size_t(segs));
        ring.a.reserve(std::size_t(segs));
        for (std::int64_t k = 0; k < segs; ++k) {
            const double theta = double(k) / double(segs) * TAU;
            const double ct = std::cos(theta), st = std::sin(theta);
            const double X = Ux * ct + Vx * st, Y = Uy * ct + Vy * st, Z = Uz * ct + Vz * st;
            const double m = skin(X, Y, Z);
            ring.dirs.push_back(X);
            ring.dirs.push_back(Y);
            ring.f.push_back(m);
            const double d = clamp01((Z / sinTilt + 1) * 0.5);
            ring.a.push_back(0.62 + 0.38 * d);
            sum += m;
        }
        all.push_back(std::move(ring));
    }

    // The field's first harmonic would move the rings' centre: it is taken
    // off, so the voice reshapes them in place.
    const double n = double(rings * segs);
    const double mean = sum / n;
    double Sx = 0, Sy = 0;
    for (const Ring &ring : all) {
        for (std::size_t k = 0; k < ring.f.size(); ++k) {
            const double X = ring.dirs[2 * k], Y = ring.dirs[2 * k + 1];
            const double h = std::max(std::hypot(X, Y), 1e-9);
            Sx += (ring.f[k] - mean) * X / h;
            Sy += (ring.f[k] - mean) * Y / h;
        }
    }
    const double Dx = 2 * Sx / n, Dy = 2 * Sy / n;

    std::vector<Stroke> strokes;
    strokes.reserve(all.size());
    for (Ring &ring : all) {
        Stroke stroke;
        stroke.pts.reserve(ring.dirs.size());
        for (std::size_t k = 0; k < ring.f.size(); ++k) {
            const double X = ring.dirs[2 * k], Y = ring.dirs[2 * k + 1];
            const double h = std::max(std::hypot(X, Y), 1e-9);
            const double K = ring.rk * (ring.f[k] + 1 - mean - Dx * X / h - Dy * Y / h);
            stroke.pts.push_back(c + X * K);
            stroke.pts.push_back(c - Y * K);
        }
        stroke.a = std::move(ring.a);
        stroke.white = 0;
        stroke.w = w;
        stroke.closed = true;
        strokes.push_back(std::move(stroke));
    }

    OrbFrame frame = finalizeFrame({}, std::move(strokes), 0.3);
    const double e = 0.5 * level + 0.5 * soft;
    const double phi = 2.3 + 0.25 * std::sin(0.21 * t) + 2 * spin;
    FrameLight light;
    light.cx = c;
    light.cy = c;
    light.r = R;
    light.stops = auraSpectrum();
    light.angle = spin - 1.9207963267948966 + 0.5 * std::sin(0.07 * t) + 0.4 * std::sin(0.2 * drive);
    light.intensity = 0.62 + 0.55 * e + 0.5 * processing;
    light.halo = halo * (1 + 0.6 * processing);
    light.glints = {FrameLight::Glint{c + R * std::cos(phi), c + R * std::sin(phi), R * (0.5 + 0.25 * processing),
                                   0.5 + 0.35 * e + 0.4 * processing}};
    light.fringe = 0.016 + 0.012 * e;
    frame.light = std::move(light);
    return frame;
}

namespace {

// The length of the mono look's light direction (-0.45, 0.55, 0.7).
const double LN = std::sqrt(0.45 * 0.45 + 0.55 * 0.55 + 0.7 * 0.7);

} // namespace

OrbFrame auraMonoFrame(double size, double t, const VoiceInput &input, const Options &opts)
{
    const double soft = input.soft, processing = input.processing, drive = input.drive, spin = input.spin;
    const double sy = input.softBands[1];

    const double radius = v(opts, "radius", 0.44);
    const double zoom = v(opts, "zoom", 0.08);
    const double deform = v(opts, "deform", 1.85);
    const std::int64_t loops = countOption(v(opts, "rings", 2), 1, 256);
    const std::int64_t segs = countOption(v(opts, "segs", 180), 48, 16384);
    const double lineW = v(opts, "lineW", 1.7);
    const double tilt = v(opts, "tilt", 0.22);
    const double open = v(opts, "open", 0.75);
    const double restBend = clamp01(v(opts, "restBend", 0.12));
    const double twist = v(opts, "twist", 1.69);
    const double wobble = v(opts, "wobble", 0.31);
    const double pace = v(opts, "pace", 2.1);
    double persp = v(opts, "persp", 0.02);
    if (!(persp >= 0.02))
        persp = 0.02;
    const double idleSway = v(opts, "idleSway", 0.18);
    const double idleDeform = v(opts, "idleDeform", 0.05);
    const double idleDrift = v(opts, "idleDrift", 0.03);
    const double ringGap = v(opts, "ringGap", 0.035);

    const double c = size / 2;
    const double w = std::fmax(lineW * std::pow(size / 200, 0.6), 0.5);
    const double s = clamp01((soft - 0.1) / 0.4);
    const double qt = 1 - s * s * (3 - 2 * s);
    const double bd = restBend + (1 - restBend) * clamp01(soft * deform);
    const double dp = drive * pace;
    const double R = (1 - 0.06 * processing) * c * radius * (1 + zoom * soft);
    const double dr = R * qt * idleDrift;
    const double cx = c + std::sin(0.9 * t + 0.6) * dr, cy = c + std::sin(0.7 * t + 2.1) * dr;
    const double ip = 1 / persp;

    std::vector<Stroke> strokes;
    strokes.reserve(std::size_t(loops));
    const auto count = std::size_t(segs);
    std::vector<double> X(count), Y(count), Z(count);
    for (std::int64_t i = 0; i < loops; ++i) {
        const double L = 2.399 * double(i);
        const double alpha = qt * idleSway * std::sin(1.3 * t + 1.3 * L)
                             + (tilt + open * soft) * (1 + 0.25 * std::sin(0.17 * dp + L));
        const double e = (i % 2 == 0 ? 0.23 : -0.23) * dp;
        const double beta = spin + e + TAU * double(i) / double(loops) + 0.4 * std::sin(0.11 * dp + L);
        const double Nx = std::sin(alpha) * std::cos(beta), Ny = std::sin(alpha) * std::sin(beta), Nz = std::cos(alpha);
        double h = std::hypot(Nx, Nz);
        if (!(h > 0))
            h = 1;
        const double Ux = Nz / h, Uy = 0, Uz = -Nx / h;
        const double Vx = Ny * Uz - Nz * Uy, Vy = Nz * Ux - Nx * Uz, Vz = Nx * Uy - Ny * Ux;

        const double wobble1 = bd * wobble * 0.07 * std::sin(0.33 * dp + 0.4 + L), wobble1Phase = 0.41 * dp + L;
        const double wobble2 = bd * wobble * 0.04 * std::sin(0.27 * dp + 1 + L), wobble2Phase = 0.8 - 0.35 * dp + L;
        const double ripple = 0.04 * deform * sy, ripplePhase = 0.5 * dp + L;
        const double idle1 = qt * idleDeform * std::sin(1.1 * t + 0.7 + L), idle1Phase = 0.7 * t + L;
        const double idle2 = 0.6 * qt * idleDeform * std::sin(1.5 * t + 1.9 + L), idle2Phase = L - 0.5 * t;
        const double twist1 = bd * twist * 0.2 * std::sin(0.29 * dp + 1.3 + L), twist1Phase = 0.37 * dp + L;
        const double twist2 = bd * twist * 0.07 * std::sin(0.23 * dp + 0.4 + L), twist2Phase = 2.1 - 0.31 * dp + L;
        const double g = 1 - double(i) * ringGap;

        for (std::size_t k = 0; k < count; ++k) {
            const double theta = TAU * double(k) / double(segs);
            const double rho = g * (1 + wobble1 * std::cos(2 * theta + wobble1Phase) + wobble2 * std::cos(3 * theta + wobble2Phase)
                                    + ripple * std::cos(4 * theta + ripplePhase) + idle1 * std::cos(2 * theta + idle1Phase)
                                    + idle2 * std::cos(3 * theta + idle2Phase));
            const double nu = g * (twist1 * std::sin(2 * theta + twist1Phase) + twist2 * std::sin(3 * theta + twist2Phase));
            const double ct = std::cos(theta), st = std::sin(theta);
            X[k] = Nx * nu + (Ux * ct + Vx * st) * rho;
            Y[k] = Ny * nu + (Uy * ct + Vy * st) * rho;
            Z[k] = Nz * nu + (Uz * ct + Vz * st) * rho;
        }

        Stroke stroke;
        stroke.pts.resize(2 * count);
        stroke.a.resize(count);
        std::vector<double> depth(count);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t next = (j + 1) % count, previous = (j + count - 1) % count;
            const double p = ip / (ip - Z[j]);
            stroke.pts[2 * j] = cx + R * X[j] * p;
            stroke.pts[2 * j + 1] = cy - p * R * Y[j];
            const double Tx = X[next] - X[previous], Ty = Y[next] - Y[previous], Tz = Z[next] - Z[previous];
            const double tl = std::max(std::sqrt(Tx * Tx + Ty * Ty + Tz * Tz), 1e-9);
            const double cl = (-0.45 * Tx + 0.55 * Ty + 0.7 * Tz) / (tl * LN);
            const double d = clamp01((Z[j] + 1) * 0.5);
            stroke.a[j] = clamp01(0.08 * soft + 0.28 * d + 0.12
                                  + 0.6 * std::sqrt(std::max(1 - cl * cl, 0.0)) * (0.55 + 0.45 * d));
            depth[j] = 2 * d - 1;
        }
        stroke.white = 0;
        stroke.w = w;
        stroke.closed = true;
        stroke.z = std::move(depth);
        strokes.push_back(std::move(stroke));
    }

    const FrameTube tube{v(opts, "shine", 1),
                         v(opts, "contrast", 0),
                         v(opts, "depthWidth", 0),
                         v(opts, "colorSaturation", 2),
                         v(opts, "colorGradient", 0.69),
                         v(opts, "gradientAngle", 0),
                         v(opts, "gradientSpin", 0),
                         v(opts, "colorBrightness", 0.9),
                         v(opts, "positiveBrightness", 0.93),
                         v(opts, "negativeBrightness", 1),
                         v(opts, "calmBrightness", 1),
                         t};
    return OrbFrame({}, std::move(strokes), std::nullopt, tube, false);
}

} // namespace Halcyon
