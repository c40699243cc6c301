// The voice engine's client types and renderer: states and the default
// style, preset resolution by size and density, and OrbEngine's time steps,
// preset cache, feeds (a thinking figure never reads its meter), glow and
// paint styles; the canvas's overhang and the room it measures.
#include "FakePrivacyAccess.h"
#include "RecordingPaintContext.h"
#include "ScriptedAudioCapture.h"
#include "Tidemark/VoiceCanvas.h"
#include "Tidemark/VoiceMeter.h"
#include "Tidemark/VoiceStyle.h"

#include <QCoroTask>
#include <QTest>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Tidemark;
using Tessaline::Testing::RecordingPaintContext;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

OrbFrame emptyFrame(double, double, const VoiceInput &, const Options &)
{
    return OrbFrame({}, {}, std::nullopt, std::nullopt, false);
}

ResolvedPreset plainPreset(double size, double dots = 1)
{
    return ResolvedPreset::resolve(emptyFrame, 1, 2, 1, 0.06, 1, LeanAmounts{}, 0, Options{{"segs", 140}},
                                   Options{{"segs", 0.5}}, size, dots, 1);
}

struct Engine
{
    OrbEngine engine;
    RecordingPaintContext context;
    OrbEngine::Input input;
    int resolved = 0;

    Engine()
    {
        input.resolve = [this](double size) {
            ++resolved;
            return plainPreset(size);
        };
        input.state = VoiceState::speaking;
        input.size = 100;
        input.bounds = {inf, inf};
    }
    void frame(double now) { engine.render(context, now, input); }
};

// A faint tone, so that its bin stays below the top of the scale and every
// read's smoothing shows.
std::vector<float> toneBlock(std::size_t n, double cyclesPerBlock)
{
    std::vector<float> block(n);
    for (std::size_t j = 0; j < n; ++j)
        block[j] = float(0.001 * std::sin(2 * std::numbers::pi * cyclesPerBlock * double(j) / 1024));
    return block;
}

} // namespace

class VoiceEngineTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void statesHaveRawValuesAndLabels()
    {
        QCOMPARE(voiceStateFromRaw("processing"), std::optional(VoiceState::processing));
        QCOMPARE(label(VoiceState::processing), std::string_view("Thinking"));
        QCOMPARE(label(VoiceState::idle), std::string_view("Waiting"));
        for (const char *other : {"Thinking", "Processing", "", "Speaking"})
            QVERIFY(!voiceStateFromRaw(other));
        for (const VoiceState state : allVoiceStates)
            QCOMPARE(voiceStateFromRaw(rawValue(state)), std::optional(state));
    }

    void theDefaultStyle()
    {
        const VoiceStyle style;
        QCOMPARE(style.speed, 1.0);
        QCOMPARE(style.sensitivity, 0.85);
        QCOMPARE(style.threshold, 0.04);
        QCOMPARE(style.release, 0.32);
        QCOMPARE(style.idle, 0.1);
        QCOMPARE(style.calm, 0.4);
        QCOMPARE(style.theme, VoiceTheme::automatic);
        QCOMPARE(style.dots, 1.0);
        QVERIFY(style.opts.empty() && !style.paused);
        QCOMPARE(style.saturation, 2.0);
        QCOMPARE(style.colorBrightness, 1.02);
        QCOMPARE(style.colorHue, 0.0);
        QCOMPARE(style.gradientStart, 0.1);
        QCOMPARE(style.gradientWidth, 0.6);
        QCOMPARE(style.gradientAngle, 99.0);
        QCOMPARE(style.gradientSpin, 12.0);
        QCOMPARE(style.neutral, 1.0);
        QCOMPARE(style.moodStrength, 1.0);
        QCOMPARE(style.leanSpeed, 1.0);
        QVERIFY(!style.attack && !style.voiceSpeed && !style.dotSize && !style.accent && !style.lean && !style.leanMargin);
    }

    void resolveScalesTheCounts_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("dots");
        QTest::addColumn<double>("count");
        QTest::addColumn<double>("scaled");
        QTest::newRow("200 points, whole") << 200.0 << 1.0 << 140.0 << 140.0;
        QTest::newRow("200 points, a half") << 200.0 << 1.0 << 2.5 << 3.0;
        QTest::newRow("200 points, below a half") << 200.0 << 1.0 << 0.4 << 1.0;
        QTest::newRow("40 points") << 40.0 << 1.0 << 140.0 << 63.0;
        QTest::newRow("no size") << 0.0 << 1.0 << 140.0 << 63.0;
        QTest::newRow("not a size") << std::nan("") << 1.0 << 140.0 << 63.0;
        QTest::newRow("1000 points") << 1000.0 << 1.0 << 140.0 << 166.0;
        QTest::newRow("no density") << 200.0 << 0.0 << 140.0 << 44.0;
        QTest::newRow("negative density") << 200.0 << -3.0 << 140.0 << 44.0;
        QTest::newRow("double density") << 200.0 << 2.0 << 140.0 << 198.0;
        QTest::newRow("rounds to nothing") << 0.0 << 0.0 << 2.0 << 1.0;
    }
    void resolveScalesTheCounts()
    {
        QFETCH(double, size);
        QFETCH(double, dots);
        QFETCH(double, count);
        QFETCH(double, scaled);
        const ResolvedPreset preset = ResolvedPreset::resolve(emptyFrame, 1.6, 2, 1, 0.06, 0.9, LeanAmounts{}, 32,
                                                              Options{{"segs", count}, {"rings", 6.3}},
                                                              Options{{"segs", 0.5}, {"absent", 1}}, size, dots, 1);
        QCOMPARE(preset.opts.at("segs"), scaled);
        QCOMPARE(preset.opts.at("rings"), 6.3); // not a count: unchanged
        QCOMPARE(preset.opts.size(), std::size_t(2));
        QCOMPARE(preset.speed, 1.6);
        QCOMPARE(preset.leanMargin, 32.0);
    }

    void resolveSetsTheMarkSize()
    {
        const auto rMul = [](Options opts, double dotSize) {
            return ResolvedPreset::resolve(emptyFrame, 1, 1, 1, 0.06, 1, LeanAmounts{}, 0, std::move(opts), {}, 200, 1,
                                           dotSize)
                .opts;
        };
        QVERIFY(rMul({}, 1).empty());
        QCOMPARE(rMul({}, 0.02).at("rMul"), 0.1);
        QCOMPARE(rMul({{"rMul", 3}}, 1.5).at("rMul"), 1.5);
        QCOMPARE(rMul({{"rMul", 3}}, 1).at("rMul"), 3.0);
    }

    void timeSteps()
    {
        Engine e;
        e.frame(5000);
        QCOMPARE(e.engine.lastStep(), 1.0 / 60);
        e.frame(5001);
        QCOMPARE(e.engine.lastStep(), 0.05);
        e.frame(5001.01);
        QVERIFY(std::abs(e.engine.lastStep() - 0.01) < 1e-9);
        e.frame(5000.5);
        QCOMPARE(e.engine.lastStep(), 0.0);
        e.frame(std::nan(""));
        QCOMPARE(e.engine.lastStep(), 0.0);
        e.frame(5000.52);
        QVERIFY(std::abs(e.engine.lastStep() - 0.02) < 1e-9);
    }

    void thePresetIsResolvedOnlyWhenItsKeyChanges()
    {
        Engine e;
        e.frame(1);
        QCOMPARE(e.resolved, 1);
        e.input.style.speed = 3; // not part of the key
        e.input.resolve = [&e](double size) {
            ++e.resolved;
            return plainPreset(size, 7);
        };
        e.frame(1.1);
        QCOMPARE(e.resolved, 1);
        e.input.style.dotSize = -1; // the same key as none
        e.frame(1.2);
        QCOMPARE(e.resolved, 1);
        e.input.style.dots = 2;
        e.frame(1.3);
        QCOMPARE(e.resolved, 2);
        e.input.size = 120;
        e.frame(1.4);
        QCOMPARE(e.resolved, 3);
        e.input.size = std::nan(""); // never matches
        e.frame(1.5);
        e.frame(1.6);
        QCOMPARE(e.resolved, 5);
    }

    void aThinkingFigureNeverReadsItsMeter()
    {
        Tessaline::Testing::FakePrivacyAccess privacy;
        privacy.answers.insert(Tessaline::Platform::PrivacyAccess::Kind::microphone, true);
        auto capture = std::make_shared<Tessaline::Testing::ScriptedAudioCapture>();
        auto meter = std::make_shared<VoiceMeter>(capture, privacy);
        QVERIFY(QCoro::waitFor(meter->start()).has_value());
        QVERIFY(meter->isRunning());

        // The meter heard nothing yet: a listening figure is fed silence.
        Engine e;
        e.input.source = VoiceSource::level([] { return 1.0; });
        e.frame(1);
        QVERIFY(e.engine.follower().rawLevel() > 0);
        e.input.source = VoiceSource::meter(meter);
        e.input.state = VoiceState::listening;
        e.frame(1.02);
        QCOMPARE(e.engine.follower().rawLevel(), 0.0);

        // A tone on bin 32; thinking frames leave the meter's smoothing
        // alone, so the next read is a first reading.
        const std::vector<float> tone = toneBlock(2048, 32);
        capture->deliver(tone);
        e.input.state = VoiceState::processing;
        for (int i = 0; i < 5; ++i)
            e.frame(1.04 + 0.02 * i);
        QCOMPARE(e.engine.follower().rawLevel(), 0.0);
        SpectrumAnalyser fresh(1024);
        const MeterReading first = fresh.analyse(std::vector<float>(tone.end() - 1024, tone.end()), 48000);
        const MeterReading read = meter->read().value();
        QVERIFY(first.spectrum[32] > 0.1f && first.spectrum[32] < 0.9f);
        QCOMPARE(read.spectrum[32], first.spectrum[32]);

        // Speaking from the meter reads it once a frame.
        e.input.state = VoiceState::speaking;
        e.frame(1.2);
        QVERIFY(e.engine.follower().rawLevel() > 0);
        QVERIFY(std::abs(e.engine.follower().rawLevel() - read.rms * 5 * 0.85) < 1e-9);
        meter->stop();
    }

    void theGlowFollowsAConfidentMood()
    {
        Engine e;
        e.input.mood = VoiceMood::happy;
        for (int i = 0; i < 300; ++i)
            e.frame(10 + 0.05 * i);
        QVERIFY(e.engine.glow().amount() > 0.95);
        const RGB happy = VoiceMood::happy.color();
        QVERIFY(std::abs(e.engine.glow().color().g - happy.g) < 0.5);
        // Too little confidence: the amount falls away, the colour stays.
        e.input.mood = VoiceMood(-0.8, 0.9, 0.001);
        for (int i = 0; i < 300; ++i)
            e.frame(30 + 0.05 * i);
        QVERIFY(e.engine.glow().amount() < 0.01);
        QVERIFY(std::abs(e.engine.glow().color().g - happy.g) < 0.5);
    }

    void paintStyles()
    {
        OrbEngine::Input input;
        input.size = 150;
        input.dark = true;
        GlowFollower glow;
        // Not colourful: the glow's colour and amount, no ramp.
        PaintStyle plain = OrbEngine::paintStyle(input, glow, 2);
        QVERIFY(plain.dark && plain.glow && !plain.colors);
        QCOMPARE(plain.glow->amount, 0.0);

        // Colourful with the red accent and no glow: the accent at full strength.
        input.colourful = true;
        input.style.accent = VoiceAccent::red;
        const PaintStyle red = OrbEngine::paintStyle(input, glow, 2);
        QVERIFY(!red.glow && red.colors);
        QCOMPARE(red.colors->accent, RGB(255, 104, 104));
        QCOMPARE(red.colors->saturation, 1.0);
        QCOMPARE(red.colors->vivid, 1.0);
        QCOMPARE(red.colors->angle, 99 + 2 * 12.0);
        QCOMPARE(red.colors->size, 150.0);
        QCOMPARE(red.colors->brightness, 1.02);

        // Without an accent, the glow's colour at the glow's strength.
        glow.step(100, RGB(10, 20, 30), 0.5, false);
        input.style.accent.reset();
        input.style.saturation = 0.5;
        const PaintStyle own = OrbEngine::paintStyle(input, glow, 0);
        QVERIFY(std::abs(own.colors->saturation - 0.5 * 0.5) < 1e-9);
        QCOMPARE(own.colors->vivid, 0.0);
        QVERIFY(std::abs(own.colors->accent.b - 30) < 1e-6);
    }

    void stillFramesHoldTheClocks()
    {
        Engine e;
        e.input.source = VoiceSource::level([] { return 0.7; });
        e.frame(1);
        e.frame(1.02);
        const double clock = e.engine.follower().clock();
        e.input.still = true;
        e.frame(1.04);
        e.frame(1.06);
        QCOMPARE(e.engine.follower().clock(), clock);
        e.input.still = false;
        e.frame(1.08);
        QVERIFY(e.engine.follower().clock() > clock);
    }

    void theOverhangFollowsTheLeanAndTheRoom()
    {
        VoiceStyle style;
        ResolvedPreset preset = plainPreset(200);
        preset.leanMargin = 32;
        // No lean: no reach, no margin, the footprint alone.
        VoiceCanvas::Overhang none = VoiceCanvas::overhang(preset, style, 200, {inf, inf});
        QCOMPARE(none.padLeft, 0.0);
        QCOMPARE(none.padRight, 0.0);
        QCOMPARE(none.margin, 32.0);

        // The ring look's lean at 200 points reaches 84 a side.
        preset.lean = LeanAmounts{0.21, 0.36, 0.28, 0, 0.49, 1.04, 1.01, 1.24, 0.92};
        VoiceCanvas::Overhang full = VoiceCanvas::overhang(preset, style, 200, {inf, inf});
        QCOMPARE(full.left, 84.0);
        QCOMPARE(full.padLeft, 84.0 + 32);
        QCOMPARE(full.padRight, 84.0 + 32);
        VoiceCanvas::Overhang tight = VoiceCanvas::overhang(preset, style, 200, {0, 50});
        QCOMPARE(tight.padLeft, 32.0);
        QCOMPARE(tight.padRight, 50.0 + 32);
        // The style's margin and lean win.
        style.leanMargin = 5;
        style.lean = LeanAmounts{};
        QCOMPARE(VoiceCanvas::overhang(preset, style, 200, {inf, inf}).padLeft, 0.0);
        style.lean.reset();
        QCOMPARE(VoiceCanvas::overhang(preset, style, 200, {inf, inf}).padLeft, 84.0 + 5);
    }

    void theRoomToTheWindowEdges()
    {
        // A footprint 10 points from the left edge of a 400-point window.
        const QRectF frame(10, 5, 28, 28);
        const auto first = VoiceCanvas::measure(frame, 400, 32, {inf, inf});
        QVERIFY(first);
        QCOMPARE(first->left, 0.0);
        QCOMPARE(first->right, std::floor(400 - 38 - 32.0));
        // Moves of a point or less change nothing; more does.
        QVERIFY(!VoiceCanvas::measure(frame.translated(50.6, 0), 400, 32, {28, 280}));
        QVERIFY(!VoiceCanvas::measure(frame.translated(51, 0), 400, 32, {28, 280}));
        const auto moved = VoiceCanvas::measure(frame.translated(60, 0), 400, 32, {28, 280});
        QVERIFY(moved);
        QCOMPARE(moved->left, 38.0);
    }
};

QTEST_MAIN(VoiceEngineTest)
#include "VoiceEngineTest.moc"
