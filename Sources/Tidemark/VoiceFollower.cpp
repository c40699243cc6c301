#include "Tidemark/VoiceFollower.h"

#include "Drawing/Rounding.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Tidemark {

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

double clamp01(double x)
{
    return std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
}

double softGate(double x, double threshold)
{
    if (!(x > threshold))
        return 0;
    const double g = (1 - std::exp(-3 * (x - threshold) / std::max(1 - threshold, 0.001))) / 0.950212931632136;
    return clamp01(g);
}

void approach(double &v, double target, double dt, double tau)
{
    v += (target - v) * (1 - std::exp(-dt / std::max(tau, 0.001)));
}

void ease(double &v, double target, double dt)
{
    approach(v, target, dt, v < target ? 0.35 : 0.9);
}

// The mean of the reading's bins covering lo to hi Hz; 0 when the reading
// has no bin there.
double average(const MeterReading &reading, double lo, double hi)
{
    const auto count = std::int64_t(reading.spectrum.size());
    if (count == 0 || !(reading.binWidth > 0) || !std::isfinite(reading.binWidth))
        return 0;
    const std::int64_t first = std::max<std::int64_t>(Tessaline::saturatingInt64(std::floor(lo / reading.binWidth)), 0);
    if (first >= count)
        return 0;
    const std::int64_t last =
        std::max(std::min<std::int64_t>(Tessaline::saturatingInt64(std::ceil(hi / reading.binWidth)), count - 1), first);
    float sum = 0;
    for (std::int64_t k = first; k <= last; ++k)
        sum += reading.spectrum[std::size_t(k)];
    return double(sum) / double(last - first + 1);
}

} // namespace

void VoiceFollower::read(const MeterReading &reading, double sensitivity, double dt)
{
    m_rawLevel = reading.rms * 5 * sensitivity;
    const double k = 1 - std::exp(-dt / 8);
    const auto floored = [&](std::size_t slot, double m) {
        double &floor = m_floor[slot];
        if (m < floor)
            floor = m;
        else
            floor += k * (m - floor);
        return std::max(m - floor, 0.0) / std::max(1 - floor, 0.05);
    };
    constexpr std::array<std::pair<double, double>, 3> bands{{{80, 300}, {300, 2000}, {2000, 6000}}};
    for (std::size_t i = 0; i < 3; ++i)
        m_rawBands[i] = sensitivity * 2.2 * floored(i, average(reading, bands[i].first, bands[i].second));
    for (std::size_t j = 0; j < spectrumCount; ++j) {
        const double lo = 90 * std::pow(76.44444444444444, double(j) / 16);
        const double hi = 90 * std::pow(76.44444444444444, double(j + 1) / 16);
        m_rawSpectrum[j] = sensitivity * 2.2 * floored(j + 3, average(reading, lo, hi));
    }
}

void VoiceFollower::readLevel(double level, double sensitivity)
{
    const double c = m_clock;
    const double v = sensitivity * clamp01(level);
    m_rawLevel = v;
    const double s1 = std::sin(2.3 * c), s2 = std::sin(3.7 * c + 2), s3 = std::sin(5.1 * c), s4 = std::sin(1.7 * c + 1);
    m_rawBands = {v, v * (0.72 + 0.28 * s1), v * (0.6 + 0.4 * s2)};
    const double p1 = 0.28 + 0.1 * s1 + 0.05 * s3, p2 = 0.64 + 0.1 * s4;
    for (std::size_t j = 0; j < spectrumCount; ++j) {
        const double x = double(j) / 15;
        const double g1 = std::exp(-(x - p1) * (x - p1) / 0.012), g2 = std::exp(-(x - p2) * (x - p2) / 0.008);
        m_rawSpectrum[j] = (1 - 0.4 * x) * v * (0.25 + 0.75 * (g1 + 0.6 * g2));
    }
}

void VoiceFollower::readSilence()
{
    m_rawLevel = 0;
    m_rawBands = {};
    m_rawSpectrum = {};
}

VoiceInput VoiceFollower::step(double dt, const FollowerConfig &config, bool still)
{
    const double P = config.processing ? 1 : 0;
    approach(m_proc, P, dt, m_proc < P ? 0.35 : 0.5);
    const double calmE = config.calm + (1 - config.calm) * std::min(1.0, std::max(m_proc, 2.5 * m_heard));
    if (!still) {
        m_clock += dt;
        m_t += (1 + 0.5 * m_proc) * dt * config.rate * calmE;
    }

    const double g = softGate(m_rawLevel, config.threshold);
    approach(m_level, g, dt, m_level < g ? config.attack : config.release);
    ease(m_heard, m_level, dt);

    const double th = 0.6 * config.threshold;
    for (std::size_t i = 0; i < 3; ++i) {
        const double target = softGate(m_rawBands[i], th);
        approach(m_bands[i], target, dt, m_bands[i] < target ? config.attack : 1.15 * config.release);
    }
    for (std::size_t j = 0; j < spectrumCount; ++j) {
        const double target = softGate(m_rawSpectrum[j], th);
        approach(m_spectrum[j], target, dt, m_spectrum[j] < target ? config.attack : config.release);
    }

    const double breath = still ? 0.5 : 0.5 + 0.5 * std::sin(twoPi * m_clock / 6);
    const double lift = (1 - m_proc) * breath * config.idle;
    m_out.level = m_level + (1 - m_level) * lift;
    for (std::size_t i = 0; i < 3; ++i)
        m_out.bands[i] = m_bands[i] + (1 - m_bands[i]) * lift * 0.6;
    ease(m_out.soft, m_out.level, dt);
    for (std::size_t i = 0; i < 3; ++i)
        ease(m_out.softBands[i], m_out.bands[i], dt);
    m_out.spectrum.assign(m_spectrum.begin(), m_spectrum.end());

    if (!still) {
        m_drive += dt * config.rate * (1.3 * m_proc + calmE + config.driveGain * m_level);
        const double toTurn = twoPi * std::ceil(m_spin / twoPi - 0.000001) - m_spin;
        m_spin += dt * (m_proc * config.rate * 2.1 + (1 - m_proc) * std::min(0.6 * toTurn, 0.3));
    }
    m_out.drive = m_drive;
    m_out.processing = m_proc;
    m_out.spin = m_spin;

    const double d = (config.direction && !std::isnan(*config.direction)) ? std::clamp(*config.direction, -1.0, 1.0) : 0;
    const double target = (!config.processing && m_heard > 0.06) ? d : 0;
    const double w = std::abs(m_pan) < std::abs(target) ? config.panSpeed * 2.5 : config.panSpeed * 1.6;
    m_panVel += dt * ((target - m_pan) * w * w - 2 * w * m_panVel);
    m_pan += dt * m_panVel;
    m_out.pan = m_pan;
    return m_out;
}

} // namespace Tidemark
