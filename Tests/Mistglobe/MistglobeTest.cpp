// The thinking orbs' vocabulary, presets, primitives and generators against
// the numbers they are specified by, the ink and time rules of the item, and
// the PNG snapshot.
#include "Mistglobe/LatticeFrames.h"
#include "Mistglobe/MorphFrames.h"
#include "Mistglobe/OrbPainter.h"
#include "Mistglobe/OrbSnapshot.h"
#include "Mistglobe/OrbSpec.h"
#include "Mistglobe/OrbitFrames.h"
#include "Mistglobe/Presets.h"
#include "Mistglobe/StrandFrames.h"
#include "Mistglobe/ThinkingOrb.h"
#include "Mistglobe/WebFrames.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <cmath>
#include <latch>
#include <limits>
#include <numbers>
#include <thread>

using namespace Mistglobe;

Q_DECLARE_METATYPE(Mistglobe::OrbState)
Q_DECLARE_METATYPE(Mistglobe::OrbSize)
Q_DECLARE_METATYPE(Mistglobe::OrbMode)
Q_DECLARE_METATYPE(Mistglobe::OrbTheme)
Q_DECLARE_METATYPE(Mistglobe::Options)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

QString text(std::string_view view)
{
    return QString::fromUtf8(view.data(), qsizetype(view.size()));
}

bool framesEqual(const OrbFrame &a, const OrbFrame &b, double tolerance = 1e-9)
{
    if (a.dots.size() != b.dots.size() || a.lines.size() != b.lines.size())
        return false;
    for (std::size_t i = 0; i < a.dots.size(); ++i) {
        const Dot &p = a.dots[i], &q = b.dots[i];
        for (auto [u, v] : {std::pair{p.x, q.x}, {p.y, q.y}, {p.z, q.z}, {p.r, q.r}, {p.white, q.white}, {p.a, q.a}})
            if (!(std::abs(u - v) <= tolerance))
                return false;
    }
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const Line &p = a.lines[i], &q = b.lines[i];
        for (auto [u, v] : {std::pair{p.x1, q.x1}, {p.y1, q.y1}, {p.x2, q.x2}, {p.y2, q.y2}, {p.w, q.w}, {p.a, q.a}})
            if (!(std::abs(u - v) <= tolerance))
                return false;
    }
    return true;
}

bool allFinite(const OrbFrame &frame)
{
    for (const Dot &d : frame.dots)
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.z) || !std::isfinite(d.r))
            return false;
    return true;
}

Dot dot(double z, double r, double a)
{
    return {0, 0, z, r, 0.5, a};
}

} // namespace

class MistglobeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // First, so that "weaving-20" is a key no earlier call has resolved.
    void presetCacheResolvesANewKeyOnceForManyThreads()
    {
        constexpr int threads = 8;
        std::latch start(threads);
        std::vector<const ResolvedPreset *> seen(threads, nullptr);
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[std::size_t(i)] = &resolvePreset(OrbState::weaving, OrbSize::px20);
            });
        }
        for (std::thread &worker : workers)
            worker.join();
        // One entry, resolved once: every thread got the same record, and a
        // later lookup returns it again rather than scaling anew.
        for (const ResolvedPreset *preset : seen)
            QCOMPARE(preset, seen.front());
        QCOMPARE(&resolvePreset(OrbState::weaving, OrbSize::px20), seen.front());
        const ResolvedPreset &weaving = *seen.front();
        QCOMPARE(weaving.mode, OrbMode::braid);
        QCOMPARE(weaving.speed, 2.75);
        QCOMPARE(opt(weaving.opts, "ghostN", 0), 17.0);
        QCOMPARE(opt(weaving.opts, "strandN", 0), 6.0);
        QCOMPARE(opt(weaving.opts, "rSizeMul", 0), 1.36);
    }

    void statesNameTheirLabelAndFigure_data()
    {
        QTest::addColumn<OrbState>("state");
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("label");
        QTest::addColumn<OrbMode>("mode");
        QTest::newRow("working") << OrbState::working << "working" << "Working…" << OrbMode::orbits;
        QTest::newRow("searching") << OrbState::searching << "searching" << "Searching…" << OrbMode::globe;
        QTest::newRow("solving") << OrbState::solving << "solving" << "Solving…" << OrbMode::rubik;
        QTest::newRow("listening") << OrbState::listening << "listening" << "Listening…" << OrbMode::wave;
        QTest::newRow("connecting") << OrbState::connecting << "connecting" << "Connecting…" << OrbMode::web;
        QTest::newRow("weaving") << OrbState::weaving << "weaving" << "Weaving…" << OrbMode::braid;
        QTest::newRow("composing") << OrbState::composing << "composing" << "Composing…" << OrbMode::ribbon;
        QTest::newRow("breathing") << OrbState::breathing << "breathing" << "Thinking…" << OrbMode::ring;
        QTest::newRow("shaping") << OrbState::shaping << "shaping" << "Shaping…" << OrbMode::morph;
    }

    void statesNameTheirLabelAndFigure()
    {
        QFETCH(OrbState, state);
        QFETCH(QString, raw);
        QFETCH(QString, label);
        QFETCH(OrbMode, mode);
        QCOMPARE(text(rawValue(state)), raw);
        QCOMPARE(orbStateFromRaw(raw.toStdString()), state);
        QCOMPARE(text(Mistglobe::label(state)), label);
        QVERIFY(label.endsWith(QChar(0x2026)));
        QCOMPARE(Mistglobe::mode(state), mode);
        // The n-th state shows the n-th mode, in the listed order.
        QCOMPARE(allOrbStates[std::size_t(state)], state);
        QCOMPARE(allOrbModes[std::size_t(state)], mode);
    }

    void rawValuesMatchExactly()
    {
        QCOMPARE(orbStateFromRaw("Working"), std::nullopt);
        QCOMPARE(orbStateFromRaw("breathing "), std::nullopt);
        QCOMPARE(orbModeFromRaw("ring"), OrbMode::ring);
        QCOMPARE(orbSizeFromRaw(64), OrbSize::px64);
        QCOMPARE(orbSizeFromRaw(20), OrbSize::px20);
        QCOMPARE(orbSizeFromRaw(32), std::nullopt);
        QCOMPARE(allOrbSizes[0], OrbSize::px64);
        // Every mode has a profile and a preset at both sizes.
        for (OrbMode mode : allOrbModes) {
            QVERIFY(OrbSpec::baseProfiles().contains(mode));
            for (OrbSize size : allOrbSizes)
                QVERIFY(OrbSpec::presets().at(mode).contains(size));
        }
    }

    void resolvedPresetsFollowTheirTables_data()
    {
        QTest::addColumn<OrbState>("state");
        QTest::addColumn<OrbSize>("size");
        QTest::addColumn<double>("speed");
        // Options that differ from the base profile after resolution.
        QTest::addColumn<Options>("changed");
        QTest::newRow("searching-20") << OrbState::searching << OrbSize::px20 << 2.665
                                      << Options{{"latRings", 6}, {"lonDensity", 14}, {"rBase", 1.05}, {"rDepth", 2.975},
                                                 {"rSizeMul", 1.75}, {"scanMul", 4.335}, {"dimBase", 0.45}};
        QTest::newRow("working-20") << OrbState::working << OrbSize::px20 << 3.9
                                    << Options{{"orbitN", 3}, {"ghostN", 10}, {"ghostR", 2.16}, {"partR", 2.88},
                                               {"partRDepth", 3.84}, {"rSizeMul", 2.4}};
        QTest::newRow("connecting-64") << OrbState::connecting << OrbSize::px64 << 3.315
                                       << Options{{"nodeN", 41}, {"signals", 7}, {"nodeR", 1.33}, {"nodeRDepth", 1.71},
                                                  {"rSizeMul", 0.95}};
        QTest::newRow("listening-64") << OrbState::listening << OrbSize::px64 << 4.388
                                      << Options{{"rings", 9}, {"lonDensity", 23}};
        QTest::newRow("shaping-64") << OrbState::shaping << OrbSize::px64 << 2.405
                                    << Options{{"rDot", 0.008295}, {"iconD", 0.702}, {"rSizeMul", 0.395}, {"spread", 1.45}};
        QTest::newRow("breathing-20") << OrbState::breathing << OrbSize::px20 << 3.78
                                      << Options{{"lanes", 2}, {"segs", 15}, {"spin", 0}, {"bandMul", 3.968},
                                                 {"wobMul", 0.565}, {"rBase", 1.1 * 1.622}, {"rDepth", 1.7 * 1.622},
                                                 {"rSizeMul", 1.622}};
        QTest::newRow("composing-64") << OrbState::composing << OrbSize::px64 << 2.34
                                      << Options{{"lanes", 3}, {"segs", 44}, {"ghostN", 38}, {"spin", 0}, {"bandMul", 3.9},
                                                 {"wobMul", 1.0}, {"rBase", 1.1 * 0.85}, {"rDepth", 1.7 * 0.85},
                                                 {"rSizeMul", 0.85}};
        // Both factors 1: the base profile as it stands, without "rSizeMul".
        QTest::newRow("working-64") << OrbState::working << OrbSize::px64 << 1.885 << Options{};
    }

    void resolvedPresetsFollowTheirTables()
    {
        QFETCH(OrbState, state);
        QFETCH(OrbSize, size);
        QFETCH(double, speed);
        QFETCH(Options, changed);
        const ResolvedPreset &preset = resolvePreset(state, size);
        QCOMPARE(preset.mode, mode(state));
        QCOMPARE(preset.speed, speed);
        Options expected = OrbSpec::baseProfiles().at(preset.mode);
        for (const auto &[key, value] : changed)
            expected[key] = value;
        QCOMPARE(preset.opts.size(), expected.size());
        for (const auto &[key, value] : expected) {
            QVERIFY2(has(preset.opts, key), key.c_str());
            QVERIFY2(std::abs(opt(preset.opts, key, notANumber) - value) < 1e-12, key.c_str());
        }
    }

    void tinyCountFactorsKeepTheLeastCounts()
    {
        const Options scaled = scaleCounts(
            {{"latRings", 17}, {"lonDensity", 44}, {"orbitN", 12}, {"ghostN", 0}, {"signals", 5}, {"iconD", 1.0}}, 0.0001);
        QCOMPARE(opt(scaled, "latRings", 0), 2.0);
        QCOMPARE(opt(scaled, "lonDensity", 0), 2.0);
        QCOMPARE(opt(scaled, "orbitN", 0), 1.0);
        QCOMPARE(opt(scaled, "signals", 0), 1.0);
        QCOMPARE(opt(scaled, "ghostN", -1), 0.0);
        QCOMPARE(opt(scaled, "iconD", 0), 0.02);
        // A key of two pairs scales once: "lonDensity" goes with "latRings".
        const Options both = scaleCounts({{"latRings", 16}, {"rings", 16}, {"lonDensity", 16}}, 0.25);
        QCOMPARE(opt(both, "latRings", 0), 8.0);
        QCOMPARE(opt(both, "lonDensity", 0), 8.0);
        QCOMPARE(opt(both, "rings", 0), 16.0);
        QCOMPARE(opt(scaleRadii({{"rSizeMul", 2}}, 3), "rSizeMul", 0), 6.0);
    }

    void finalizeFrameFiltersAndOrders()
    {
        const OrbFrame empty = finalizeFrame({}, {}, 0.3);
        QVERIFY(empty.dots.empty() && empty.lines.empty());

        const OrbFrame frame = finalizeFrame(
            {dot(2, 0.5, 1), dot(1, 0.1, 0.02), dot(0, 0.5, 0.0199), {10, 0, 1, 0.5, 0.5, 1}, dot(-1, 0.5, 0.5)},
            {{0, 0, 1, 1, 0.4, 0.02, 1}, {0, 0, 1, 1, 0.4, 0.0199, 1}, {2, 2, 3, 3, 0.4, 1, 1}}, 0.3);
        QCOMPARE(frame.dots.size(), std::size_t(4));
        QCOMPARE(frame.dots[0].z, -1.0);
        // Equal depths keep their input order.
        QCOMPARE(frame.dots[1].z, 1.0);
        QCOMPARE(frame.dots[1].x, 0.0);
        QCOMPARE(frame.dots[2].z, 1.0);
        QCOMPARE(frame.dots[2].x, 10.0);
        QCOMPARE(frame.dots[1].r, 0.3);
        QCOMPARE(frame.dots[3].r, 0.5);
        QCOMPARE(frame.lines.size(), std::size_t(2));
        QCOMPARE(frame.lines[1].x1, 2.0);
    }

    void numericHelpers()
    {
        QVERIFY(std::abs(angleDelta(3.0, -3.0) - (6.0 - 2 * std::numbers::pi)) < 1e-12);
        QVERIFY(std::abs(angleDelta(3.0, -3.0) + 0.283) < 0.001);
        const auto [x, y, z] = fibDir(0, 1);
        QCOMPARE(x, 1.0);
        QCOMPARE(y, 0.0);
        QCOMPARE(z, 0.0);
        for (std::int64_t n : {2, 7, 150}) {
            for (std::int64_t i = 0; i < n; ++i) {
                const auto d = fibDir(i, n);
                QVERIFY(std::abs(std::hypot(d[0], d[1], d[2]) - 1) < 1e-12);
            }
        }
        for (double px : {-3.0, 0.0, 2.0, 17.0})
            for (double py : {-1.0, 0.0, 5.0})
                QCOMPARE(vnoise(px, py), hashD(px, py));
        QCOMPARE(frac(-0.25), 0.75);
        QCOMPARE(radiusScale(300, 0.6), 1.0);
        QCOMPARE(countOf(notANumber), std::int64_t(0));
        QCOMPARE(countOf(-4.5), std::int64_t(0));
        QCOMPARE(countOf(7.9), std::int64_t(7));
        QCOMPARE(countOf(inf), std::numeric_limits<std::int64_t>::max());
    }

    void generatorsDrawTheirStatedDots_data()
    {
        QTest::addColumn<OrbState>("state");
        QTest::addColumn<OrbSize>("size");
        QTest::addColumn<int>("dots");
        QTest::newRow("searching-64") << OrbState::searching << OrbSize::px64 << 204;
        QTest::newRow("searching-20") << OrbState::searching << OrbSize::px20 << 54;
        QTest::newRow("solving-64") << OrbState::solving << OrbSize::px64 << 138;
        QTest::newRow("solving-20") << OrbState::solving << OrbSize::px20 << 30;
        QTest::newRow("listening-64") << OrbState::listening << OrbSize::px64 << 134;
        QTest::newRow("listening-20") << OrbState::listening << OrbSize::px20 << 42;
        QTest::newRow("working-64") << OrbState::working << OrbSize::px64 << 516;
        QTest::newRow("working-20") << OrbState::working << OrbSize::px20 << 39;
        QTest::newRow("weaving-64") << OrbState::weaving << OrbSize::px64 << 153;
        QTest::newRow("weaving-20") << OrbState::weaving << OrbSize::px20 << 35;
        QTest::newRow("composing-64") << OrbState::composing << OrbSize::px64 << 566;
        QTest::newRow("composing-20") << OrbState::composing << OrbSize::px20 << 208;
        QTest::newRow("breathing-64") << OrbState::breathing << OrbSize::px64 << 484;
        QTest::newRow("breathing-20") << OrbState::breathing << OrbSize::px20 << 120;
        QTest::newRow("shaping-64") << OrbState::shaping << OrbSize::px64 << 24;
        QTest::newRow("shaping-20") << OrbState::shaping << OrbSize::px20 << 18;
    }

    void generatorsDrawTheirStatedDots()
    {
        QFETCH(OrbState, state);
        QFETCH(OrbSize, size);
        QFETCH(int, dots);
        const double side = rawValue(size);
        for (double t : {0.0, 3.7, 812345.25}) {
            const OrbFrame frame = orbFrame(state, size, t);
            QCOMPARE(int(frame.dots.size()), dots);
            QVERIFY(frame.lines.empty());
            QVERIFY(allFinite(frame));
            for (const Dot &d : frame.dots) {
                QVERIFY(d.x - d.r > -0.5 && d.x + d.r < side + 0.5);
                QVERIFY(d.y - d.r > -0.5 && d.y + d.r < side + 0.5);
            }
            for (std::size_t i = 1; i < frame.dots.size(); ++i)
                QVERIFY(frame.dots[i - 1].z <= frame.dots[i].z);
        }
    }

    void theWebLinksCloseNodesAndRunsSignals()
    {
        const OrbFrame frame = orbFrame(OrbState::connecting, OrbSize::px64, 5.0);
        QVERIFY(frame.dots.size() >= 41 && frame.dots.size() <= 48);
        QVERIFY(!frame.lines.empty());
        QVERIFY(frame.lines.size() <= 820);
        for (const Line &line : frame.lines) {
            QCOMPARE(line.white, 0.42);
            QVERIFY(line.w >= 0.6);
        }
        // Two nodes farther apart than the threshold are not linked; one node
        // can send no signal to itself.
        QVERIFY(frameWeb(64, 2.0, {{"nodeN", 2}, {"thr", 0.1}, {"signals", 0}}).lines.empty());
        QCOMPARE(frameWeb(64, 2.0, {{"nodeN", 2}, {"thr", 3}, {"signals", 0}}).lines.size(), std::size_t(1));
        QCOMPARE(frameWeb(64, 2.0, {{"nodeN", 1}, {"signals", 9}}).dots.size(), std::size_t(1));
    }

    void ribbonLanesFollowTheBandFactor()
    {
        // round(5 * 3.9) = 20 lanes; one lane when the product is below 2.
        QCOMPARE(frameRibbon(64, 1.0, {{"lanes", 5}, {"bandMul", 3.9}, {"segs", 1}, {"ghostN", 0}}).dots.size(),
                 std::size_t(20));
        QCOMPARE(frameRibbon(64, 1.0, {{"lanes", 1}, {"segs", 7}, {"ghostN", 0}}).dots.size(), std::size_t(7));
        // "orbitN" 0: nothing at all.
        QVERIFY(frameOrbits(64, 1.0, {{"orbitN", 0}}).dots.empty());
        // A count that is not finite or beyond the 64-bit range draws no
        // undefined amount: it is clamped (here to none) before conversion.
        QVERIFY(frameOrbits(64, 1.0, {{"orbitN", notANumber}}).dots.empty());
        QVERIFY(frameOrbits(64, 1.0, {{"orbitN", -inf}}).dots.empty());
        QVERIFY(frameRibbon(64, 1.0, {{"segs", -1e300}, {"ghostN", notANumber}}).dots.empty());
    }

    void solveCycle_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<int>("active");
        QTest::addColumn<double>("activeProgress");
        QTest::addColumn<int>("done");  // moves before the active one, at 1
        const double p = std::pow(1 - std::min(0.1 / 0.42 / 0.7, 1.0), 3);
        QTest::newRow("start: the first move begins") << 0.0 << 0 << 0.0 << 0;
        QTest::newRow("unscrambling: the last move turns back") << 0.42 * 14 + 0.1 << 13 << p << 13;
        QTest::newRow("resting after 11.76") << 12.0 << -1 << 0.0 << 0;
        QTest::newRow("the cycle repeats every 12.96") << 12.96 + 0.42 * 14 + 0.1 << 13 << p << 13;
        QTest::newRow("a negative time wraps into the cycle") << -12.96 + 0.42 * 14 + 0.1 << 13 << p << 13;
        QTest::newRow("not a number counts as 0") << notANumber << 0 << 0.0 << 0;
        QTest::newRow("infinity counts as 0") << -inf << 0 << 0.0 << 0;
    }

    void solveCycle()
    {
        QFETCH(double, t);
        QFETCH(int, active);
        QFETCH(double, activeProgress);
        QFETCH(int, done);
        const PuzzleStep step = Mistglobe::solveCycle(t, 14, 0.42, 1.2);
        QCOMPARE(step.progress.size(), std::size_t(14));
        QCOMPARE(step.active, std::int64_t(active));
        for (int i = 0; i < 14; ++i) {
            const double expected = i < done ? 1 : i == active ? activeProgress : 0;
            QVERIFY2(std::abs(step.progress[std::size_t(i)] - expected) < 1e-9, qPrintable(QString::number(i)));
        }
    }

    void solveCycleNeverLeavesTheCycle()
    {
        // Times at the very end of the busy half, far out and before zero
        // still name a move of the cycle.
        const double busy = 0.42 * 2 * 14;
        for (double t : {std::nextafter(busy, 0.0), std::nextafter(busy, 0.0) - 12.96, -1e-300, 1e15 + 0.3, -1e17,
                         std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
            const PuzzleStep step = Mistglobe::solveCycle(t, 14, 0.42, 1.2);
            QVERIFY(step.active >= -1 && step.active < 14);
            for (double progress : step.progress)
                QVERIFY(progress >= 0 && progress <= 1);
        }
        QVERIFY(Mistglobe::solveCycle(3.0, 0, 0.42, 1.2).progress.empty());
        QCOMPARE(makeMoves(14).size(), std::size_t(14));
    }

    void rubikAndMorphDrawAFrameForAnyTime()
    {
        const Options &rubik = resolvePreset(OrbState::solving, OrbSize::px64).opts;
        const Options &morph = resolvePreset(OrbState::shaping, OrbSize::px64).opts;
        for (double t : {notANumber, inf, -inf})
            QVERIFY(framesEqual(frameRubik(64, t, rubik), frameRubik(64, 0, rubik)));
        for (double t : {-0.5, -1e9, 1e12})
            QCOMPARE(frameRubik(64, t, rubik).dots.size(), std::size_t(138));
        for (double t : {notANumber, inf, -inf})
            QVERIFY(framesEqual(frameMorph(64, t, morph), frameMorph(64, 0, morph)));
        // Before zero the cycle runs on: -1 is 5.9 of the next cycle.
        QVERIFY(framesEqual(frameMorph(64, -1.0, morph), frameMorph(64, 5.9, morph), 1e-9));
        QVERIFY(framesEqual(frameMorph(64, 1.0, morph), frameMorph(64, 1.0 + 6.9, morph), 1e-9));
        QVERIFY(allFinite(frameMorph(64, std::nextafter(6.9, 0.0), morph)));
    }

    void morphStartsOnACircleAtTheTop()
    {
        const OrbFrame frame = orbFrame(OrbState::shaping, OrbSize::px64, 0);
        QCOMPARE(frame.dots.size(), std::size_t(24));
        const double radius = 0.24 * 1.45 * 64;
        QVERIFY(std::abs(frame.dots[0].x - 32) < 1e-9);
        QVERIFY(std::abs(frame.dots[0].y - (32 - radius)) < 1e-9);
        for (const Dot &d : frame.dots) {
            QCOMPARE(d.z, 0.0);
            QCOMPARE(d.white, 0.1);
            QVERIFY(std::abs(d.r - 1.039) < 0.001);
            QVERIFY(std::abs(std::hypot(d.x - 32, d.y - 32) - radius) < 0.01);
        }
        // Going round clockwise on screen: the second dot is right of the top.
        QVERIFY(frame.dots[1].x > 32);
        QVERIFY(std::abs(orbFrame(OrbState::shaping, OrbSize::px20, 0).dots[0].r - 0.831) < 0.001);
        // The outline holds until 1.4, then flows into the triangle.
        const double breath = 1 + 0.02 * std::sin(3.1 * 1.4);
        for (const Dot &d : frameMorph(64, 1.4, resolvePreset(OrbState::shaping, OrbSize::px64).opts).dots)
            QVERIFY(std::abs(std::hypot(d.x - 32, d.y - 32) - radius * breath) < 0.01);
        QCOMPARE(frameMorph(64, 0, {{"iconD", 0.1}}).dots.size(), std::size_t(6));
        QCOMPARE(morphTriangle().total, 1.4474709297958261);
        QCOMPARE(morphSquare().total, 1.6);
    }

    void inkFollowsTheTheme_data()
    {
        QTest::addColumn<double>("white");
        QTest::addColumn<OrbTheme>("theme");
        QTest::addColumn<bool>("darkEnvironment");
        QTest::addColumn<int>("grey");
        QTest::newRow("dark inverts") << 0.08 << OrbTheme::dark << false << 235;
        QTest::newRow("light keeps") << 0.08 << OrbTheme::light << true << 20;
        QTest::newRow("below 0, light") << -0.3 << OrbTheme::light << false << 0;
        QTest::newRow("below 0, dark") << -0.3 << OrbTheme::dark << false << 255;
        QTest::newRow("above 1, light") << 1.7 << OrbTheme::light << false << 255;
        QTest::newRow("not a number, light") << notANumber << OrbTheme::light << false << 0;
        QTest::newRow("not a number, dark") << notANumber << OrbTheme::dark << false << 255;
        QTest::newRow("infinite, dark") << inf << OrbTheme::dark << false << 0;
        QTest::newRow("auto on a dark palette") << 0.08 << OrbTheme::automatic << true << 235;
        QTest::newRow("auto on a light palette") << 0.08 << OrbTheme::automatic << false << 20;
        QTest::newRow("a half rounds away from zero") << 0.5 << OrbTheme::light << false << 128;
        QTest::newRow("a half, inverted") << 0.5 << OrbTheme::dark << false << 128;
    }

    void inkFollowsTheTheme()
    {
        QFETCH(double, white);
        QFETCH(OrbTheme, theme);
        QFETCH(bool, darkEnvironment);
        QFETCH(int, grey);
        QCOMPARE(inkGrey(white, theme, darkEnvironment), grey);
    }

    void themesAndPalettes()
    {
        QCOMPARE(orbThemeFromName("auto"), OrbTheme::automatic);
        QCOMPARE(orbThemeFromName("dark"), OrbTheme::dark);
        QCOMPARE(orbThemeFromName("Dark"), std::nullopt);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        QVERIFY(paletteIsDark(dark));
        QPalette light;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        light.setColor(QPalette::WindowText, Qt::black);
        QVERIFY(!paletteIsDark(light));
    }

    void timeSourceChoice_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("reduceMotion");
        QTest::addColumn<QVariant>("frozen");
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("animated");
        // weaving at 20: preset speed 2.75; the clock reads 1000 s.
        QTest::newRow("animated") << 1.0 << false << false << QVariant() << 2750.0 << true;
        QTest::newRow("animated at twice the speed") << 2.0 << false << false << QVariant() << 5500.0 << true;
        QTest::newRow("reduce motion: the still frame") << 1.0 << false << true << QVariant() << 1.65 << false;
        QTest::newRow("paused: the still frame") << 2.0 << true << false << QVariant() << 3.3 << false;
        QTest::newRow("a frozen time wins over pause") << 1.0 << true << false << QVariant(3.0) << 3.0 << false;
        QTest::newRow("a frozen time wins over reduce motion") << 4.0 << false << true << QVariant(-2.5) << -2.5 << false;
        QTest::newRow("a frozen time is not multiplied") << 3.0 << false << false << QVariant(7.0) << 7.0 << false;
    }

    void timeSourceChoice()
    {
        QFETCH(double, speed);
        QFETCH(bool, paused);
        QFETCH(bool, reduceMotion);
        QFETCH(QVariant, frozen);
        QFETCH(double, t);
        QFETCH(bool, animated);
        const double presetSpeed = resolvePreset(OrbState::weaving, OrbSize::px20).speed;
        const auto source = ThinkingOrb::timeSource(presetSpeed, speed, paused, reduceMotion,
                                                    frozen.isValid() ? std::optional(frozen.toDouble()) : std::nullopt,
                                                    1000);
        QVERIFY(std::abs(source.t - t) < 1e-9);
        QCOMPARE(source.animated, animated);
    }

    void theItemDrawsItsFrameAtItsSide()
    {
        // The same frame shown at twice the side is the design-size picture
        // at twice the pixels: the drawing is scaled, not regenerated.
        ThinkingOrb big;
        big.setOrbState(OrbState::weaving);
        big.setOrbSize(OrbSize::px20);
        big.setTheme(OrbTheme::dark);
        big.setFrozenTime(2.5);
        big.setDisplaySize(40);
        QCOMPARE(big.implicitWidth(), 40.0);
        big.setSize(QSizeF(40, 40));
        ThinkingOrb small;
        small.setOrbState(OrbState::weaving);
        small.setOrbSize(OrbSize::px20);
        small.setTheme(OrbTheme::dark);
        small.setFrozenTime(2.5);
        small.setSize(QSizeF(20, 20));
        QImage twice = small.renderImage(2);
        twice.setDevicePixelRatio(1);
        QCOMPARE(big.renderImage(1), twice);
        QCOMPARE(small.frameTime(), 2.5);
        QCOMPARE(small.accessibleLabel(), QStringLiteral("Weaving…"));

        // Texts that name no state, size or theme leave the orb as it was.
        QTest::ignoreMessage(QtWarningMsg, "ThinkingOrb: no orb state is called \"Weaving\"");
        small.setProperty("orbState", QStringLiteral("Weaving"));
        QCOMPARE(small.property("orbState").toString(), QStringLiteral("weaving"));
        QTest::ignoreMessage(QtWarningMsg, "ThinkingOrb: an orb is 64 or 20 points, not 32");
        small.setProperty("size", 32);
        QCOMPARE(small.orbSize(), OrbSize::px20);
        small.setProperty("theme", QStringLiteral("auto"));
        QCOMPARE(small.theme(), OrbTheme::automatic);
        small.setProperty("frozenTime", QVariant());
        QCOMPARE(small.frozenTime(), std::nullopt);
    }

    void autoInkFollowsTheApplicationPalette()
    {
        // The morph's ink is 0.1: dark on a light palette (25.5 rounds to 26),
        // light on a dark one.
        ThinkingOrb orb;
        orb.setOrbState(OrbState::shaping);
        orb.setFrozenTime(0);
        orb.setSize(QSizeF(64, 64));
        auto greyest = [&] {
            const QImage image = orb.renderImage(1).convertToFormat(QImage::Format_ARGB32);
            int grey = -1, alpha = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > alpha) {
                        alpha = qAlpha(image.pixel(x, y));
                        grey = qRed(image.pixel(x, y));
                    }
            return grey;
        };
        const QPalette original = QGuiApplication::palette();
        QPalette light;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        light.setColor(QPalette::WindowText, Qt::black);
        QGuiApplication::setPalette(light);
        QCOMPARE(greyest(), 26);
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        dark.setColor(QPalette::WindowText, Qt::white);
        QGuiApplication::setPalette(dark);
        QCOMPARE(greyest(), 230);  // 255 × 0.9 = 229.5, a half rounded up
        orb.setTheme(OrbTheme::light);
        QCOMPARE(greyest(), 26);
        QGuiApplication::setPalette(original);
    }

    void snapshotIsAPngWithAlpha()
    {
        const auto bytes = OrbSnapshot::png(OrbState::searching, OrbSize::px64, true, 0, 2);
        QVERIFY(bytes);
        QVERIFY(bytes->startsWith("\x89PNG"));
        const QImage image = QImage::fromData(*bytes, "PNG");
        QCOMPARE(image.size(), QSize(128, 128));
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(127, 127)), 0);
        // Light grey ink for a dark background.
        int lightest = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                if (qAlpha(pixel) >= 96) {
                    QVERIFY(std::abs(qRed(pixel) - qGreen(pixel)) <= 2 && std::abs(qGreen(pixel) - qBlue(pixel)) <= 2);
                    lightest = std::max(lightest, qRed(pixel));
                }
            }
        }
        QVERIFY2(lightest > 200, QByteArray::number(lightest));

        QCOMPARE(QImage::fromData(*OrbSnapshot::png(OrbState::weaving, OrbSize::px20, false, 1, 1.5)).size(), QSize(30, 30));
        QVERIFY(!OrbSnapshot::png(OrbState::weaving, OrbSize::px20, false, 1, 0));
        QVERIFY(!OrbSnapshot::png(OrbState::weaving, OrbSize::px20, false, 1, -2));
        QVERIFY(!OrbSnapshot::png(OrbState::weaving, OrbSize::px20, false, 1, notANumber));
        QVERIFY(!OrbSnapshot::png(OrbState::weaving, OrbSize::px20, false, 1, inf));
        // The time is used as it is: not a number counts as 0.
        QCOMPARE(OrbSnapshot::png(OrbState::shaping, OrbSize::px20, false, notANumber, 1),
                 OrbSnapshot::png(OrbState::shaping, OrbSize::px20, false, 0, 1));
    }
};

QTEST_MAIN(MistglobeTest)
#include "MistglobeTest.moc"
