// The voice ring's looks: their preset tables and the segment scaling by
// size and density, the ring frame's rings, radii and light, the mono
// frame's loops, defaults, quiet drift and ranges, and the ring view's
// moods drawn alike whichever way they are given.
#include "Halcyon/Aura.h"
#include "Halcyon/VoiceRing.h"
#include "Tidemark/FrameMath.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <cmath>

using namespace Halcyon;
using namespace Tidemark;

namespace {

VoiceInput silent()
{
    return VoiceInput{};
}

double maxRadius(const Stroke &stroke, double c)
{
    double widest = 0;
    for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2)
        widest = std::max(widest, std::hypot(stroke.pts[i] - c, stroke.pts[i + 1] - c));
    return widest;
}

bool sameStrokes(const OrbFrame &a, const OrbFrame &b)
{
    if (a.strokes.size() != b.strokes.size())
        return false;
    for (std::size_t i = 0; i < a.strokes.size(); ++i)
        if (a.strokes[i].pts != b.strokes[i].pts || a.strokes[i].a != b.strokes[i].a || a.strokes[i].z != b.strokes[i].z)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Halcyon::VoiceRingType)

class HalcyonTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringTypesByRawValue()
    {
        QCOMPARE(voiceRingTypeFromRaw("ring"), std::optional(VoiceRingType::ring));
        QCOMPARE(voiceRingTypeFromRaw("mono"), std::optional(VoiceRingType::mono));
        QVERIFY(!voiceRingTypeFromRaw("Ring"));
        QVERIFY(!voiceRingTypeFromRaw(""));
    }

    void presets_data()
    {
        QTest::addColumn<VoiceRingType>("type");
        QTest::addColumn<double>("size");
        QTest::addColumn<double>("dots");
        QTest::addColumn<double>("segs");
        QTest::newRow("ring, 200") << VoiceRingType::ring << 200.0 << 1.0 << 140.0;
        QTest::newRow("ring, 40") << VoiceRingType::ring << 40.0 << 1.0 << 63.0;
        QTest::newRow("ring, 200, dense") << VoiceRingType::ring << 200.0 << 2.0 << 198.0;
        QTest::newRow("mono, 200") << VoiceRingType::mono << 200.0 << 1.0 << 180.0;
        QTest::newRow("mono, 28") << VoiceRingType::mono << 28.0 << 1.0 << 80.0;
        QTest::newRow("mono, 400") << VoiceRingType::mono << 400.0 << 1.0 << 213.0;
    }
    void presets()
    {
        QFETCH(VoiceRingType, type);
        QFETCH(double, size);
        QFETCH(double, dots);
        QFETCH(double, segs);
        const ResolvedPreset preset = VoiceRing::preset(type, size, dots, 1);
        QCOMPARE(preset.opts.at("segs"), segs);
        QVERIFY(!preset.opts.contains("rMul"));
        QCOMPARE(preset.gain, 1.0);
        QCOMPARE(preset.attack, 0.06);
        QCOMPARE(preset.leanMargin, 32.0);
        QCOMPARE(preset.lean.pull, 0.36);
        QCOMPARE(preset.lean.deform, 0.28);
        QCOMPARE(preset.lean.blur, 1.24);
        QCOMPARE(preset.lean.bounce, 0.92);
        if (type == VoiceRingType::ring) {
            QCOMPARE(preset.speed, 1.6);
            QCOMPARE(preset.driveGain, 2.0);
            QCOMPARE(preset.voiceSpeed, 0.9);
            QCOMPARE(preset.opts.at("rings"), 6.0); // never scaled
            QCOMPARE(preset.lean, (LeanAmounts{0.21, 0.36, 0.28, 0, 0.49, 1.04, 1.01, 1.24, 0.92}));
            QVERIFY(preset.frame(200, 0, silent(), preset.opts).light);
        } else {
            QCOMPARE(preset.speed, 1.2);
            QCOMPARE(preset.driveGain, 4.0);
            QCOMPARE(preset.voiceSpeed, 1.0);
            QVERIFY(!preset.opts.contains("rings"));
            QCOMPARE(preset.lean, (LeanAmounts{0.55, 0.36, 0.28, 0, 0, 0, 0, 1.24, 0.92}));
            QVERIFY(preset.frame(200, 0, silent(), preset.opts).tube);
        }
    }

    void theRingLookByDefault()
    {
        const OrbFrame frame = auraFrame(200, 0, silent(), {});
        QCOMPARE(frame.strokes.size(), std::size_t(6));
        for (const Stroke &stroke : frame.strokes) {
            QCOMPARE(stroke.pts.size(), std::size_t(280));
            QCOMPARE(stroke.a.size(), std::size_t(140));
            QCOMPARE(stroke.w, 1.85);
            QVERIFY(stroke.closed && !stroke.z);
            for (const double a : stroke.a)
                QVERIFY(a >= 0.62 && a <= 1.0);
        }
        QVERIFY(!frame.tube && !frame.contact && frame.dots.empty());
        QVERIFY(frame.light);
        const FrameLight &light = *frame.light;
        QCOMPARE(light.cx, 100.0);
        QCOMPARE(light.r, 100 * 0.56);
        QCOMPARE(light.angle, -1.9207963267948966);
        QCOMPARE(light.intensity, 0.62);
        QCOMPARE(light.halo, 0.5);
        QCOMPARE(light.fringe, 0.016);
        QCOMPARE(light.stops.size(), std::size_t(9));
        QCOMPARE(light.glints.size(), std::size_t(1));
        QCOMPARE(auraFrame(50, 0, silent(), {}).strokes[0].w, 0.925);
        QCOMPARE(auraFrame(10, 0, silent(), {}).strokes[0].w, 0.6);
        QCOMPARE(auraFrame(200, 0, silent(), {{"rings", 0.4}}).strokes.size(), std::size_t(1));
        QCOMPARE(auraFrame(200, 0, silent(), {{"segs", 10}}).strokes[0].pts.size(), std::size_t(48));
        QCOMPARE(auraFrame(200, 0, silent(), {{"segs", std::nan("")}, {"rings", std::nan("")}}).strokes.size(),
                 std::size_t(1));
    }

    void ringRadiiStepByTheGap()
    {
        // A field too broad to vary draws every ring at exactly its radius
        // (tilted, so its widest extent is that radius): R·0.95, 0.97, … 1.05.
        VoiceInput voice;
        voice.level = 0.6;
        voice.soft = 0.5;
        voice.drive = 3;
        const OrbFrame even = auraFrame(200, 1.5, voice, {{"deformRadius", 1e12}});
        const double R = 100 * 0.56 * (1 + 0.17 * 0.5);
        for (std::size_t j = 0; j < 6; ++j) {
            const double expected = R * (0.95 + 0.02 * double(j));
            const double widest = maxRadius(even.strokes[j], 100);
            QVERIFY2(widest <= expected * (1 + 1e-9) && widest > expected * 0.999,
                     qPrintable(QStringLiteral("ring %1: %2 vs %3").arg(j).arg(widest).arg(expected)));
        }
        // With the voice's own field the rings bend, yet the figure stays
        // centred: the field's shift is taken off.
        const OrbFrame frame = auraFrame(200, 1.5, voice, {});
        QVERIFY(!sameStrokes(frame, even));
        // The field's shift is taken off: the figure stays centred.
        double sx = 0, sy = 0, n = 0;
        for (const Stroke &stroke : frame.strokes)
            for (std::size_t i = 0; i + 1 < stroke.pts.size(); i += 2) {
                sx += stroke.pts[i];
                sy += stroke.pts[i + 1];
                n += 1;
            }
        QVERIFY(std::abs(sx / n - 100) < 0.5 && std::abs(sy / n - 100) < 0.5);
    }

    void theMonoLookByDefault()
    {
        const OrbFrame frame = auraMonoFrame(200, 0, silent(), {});
        QCOMPARE(frame.strokes.size(), std::size_t(2));
        for (const Stroke &stroke : frame.strokes) {
            QCOMPARE(stroke.pts.size(), std::size_t(360));
            QCOMPARE(stroke.w, 1.7);
            QVERIFY(stroke.closed && stroke.z && stroke.z->size() == 180);
        }
        QVERIFY(!frame.light && frame.tube && !frame.contact);
        const FrameTube &tube = *frame.tube;
        QCOMPARE(tube.shine, 1.0);
        QCOMPARE(tube.contrast, 0.0);
        QCOMPARE(tube.depth, 0.0);
        QCOMPARE(tube.saturation, 2.0);
        QCOMPARE(tube.gradient, 0.69);
        QCOMPARE(tube.colorBrightness, 0.9);
        QCOMPARE(tube.positiveBrightness, 0.93);
        QCOMPARE(tube.negativeBrightness, 1.0);
        QCOMPARE(tube.calmBrightness, 1.0);
        QCOMPARE(auraMonoFrame(200, 0, silent(), {{"segs", 20}}).strokes[0].pts.size(), std::size_t(96));
        QCOMPARE(auraMonoFrame(200, 0, silent(), {{"rings", 0}}).strokes.size(), std::size_t(1));
        QCOMPARE(auraMonoFrame(28, 0, silent(), {}).strokes[0].w, std::max(1.7 * std::pow(28 / 200.0, 0.6), 0.5));
    }

    void monoOptionsOutOfRange()
    {
        VoiceInput voice;
        voice.soft = 0.05;
        voice.drive = 2;
        QVERIFY(sameStrokes(auraMonoFrame(200, 3, voice, {{"restBend", 5}}), auraMonoFrame(200, 3, voice, {{"restBend", 1}})));
        QVERIFY(!sameStrokes(auraMonoFrame(200, 3, voice, {{"restBend", 0}}), auraMonoFrame(200, 3, voice, {{"restBend", 1}})));
        QVERIFY(sameStrokes(auraMonoFrame(200, 3, voice, {{"persp", 0}}), auraMonoFrame(200, 3, voice, {{"persp", 0.02}})));
    }

    void aQuietVoiceDriftsALoudOneStands()
    {
        // Time moves a quiet figure (idle sway, harmonics and drift) …
        VoiceInput quiet;
        quiet.soft = 0.1;
        quiet.drive = 1;
        QVERIFY(!sameStrokes(auraMonoFrame(200, 0, quiet, {}), auraMonoFrame(200, 5, quiet, {})));
        // … while a loud one, all of whose motion comes from its drive, stands.
        VoiceInput loud = quiet;
        loud.soft = 0.5;
        QVERIFY(sameStrokes(auraMonoFrame(200, 0, loud, {}), auraMonoFrame(200, 5, loud, {})));
    }

    void monoDepthsAndShadesStayInRange()
    {
        for (const double soft : {0.0, 0.3, 0.9, 1.0}) {
            VoiceInput voice;
            voice.soft = soft;
            voice.drive = 10 * soft;
            voice.spin = soft;
            voice.processing = soft;
            voice.softBands = {soft, soft, soft};
            for (const double t : {0.0, 2.5, 1000.0}) {
                const OrbFrame frame = auraMonoFrame(64, t, voice, {});
                for (const Stroke &stroke : frame.strokes) {
                    for (const double a : stroke.a)
                        QVERIFY(a >= 0 && a <= 1);
                    for (const double z : *stroke.z)
                        QVERIFY(z >= -1 && z <= 1);
                    for (const double p : stroke.pts)
                        QVERIFY(std::isfinite(p));
                }
            }
        }
    }

    void moodsOfTheNamedEmotions()
    {
        QCOMPARE(VoiceRing::moodOf(VoiceOrbEmotion::positive), std::optional(VoiceMood(0.8, 0.75, 1)));
        QCOMPARE(VoiceRing::moodOf(VoiceOrbEmotion::negative), std::optional(VoiceMood(-0.75, 0.85, 1)));
        QCOMPARE(VoiceRing::moodOf(VoiceOrbEmotion::calm), std::optional(VoiceMood(0.6, 0.15, 1)));
        QVERIFY(!VoiceRing::moodOf(std::nullopt));
    }

    void anEmotionDrawsAsItsMood()
    {
        const QImage calm = renderRing([](VoiceRing &ring) { ring.setEmotion(VoiceOrbEmotion::calm); });
        const QImage mood = renderRing([](VoiceRing &ring) { ring.setMood(VoiceMood(0.6, 0.15, 1)); });
        const QImage other = renderRing([](VoiceRing &ring) { ring.setEmotion(VoiceOrbEmotion::negative); });
        QVERIFY(!calm.isNull());
        QCOMPARE(calm, mood);
        QVERIFY(calm != other);
    }

    void aStyleWithoutAMarkSizeDrawsAsOneOfOne()
    {
        const QImage none = renderRing([](VoiceRing &) {});
        const QImage one = renderRing([](VoiceRing &ring) {
            VoiceStyle style;
            style.dotSize = 1;
            ring.setStyle(style);
        });
        QCOMPARE(none, one);
        const QImage larger = renderRing([](VoiceRing &ring) {
            VoiceStyle style;
            style.dots = 3;
            ring.setStyle(style);
        });
        QVERIFY(none != larger);
    }

private:
    // The last of 40 frames of a 60-point mono ring speaking at 0.6.
    template<typename Configure>
    static QImage renderRing(Configure configure)
    {
        VoiceRing ring;
        ring.setType(VoiceRing::Type::mono);
        ring.setVoiceState(VoiceState::speaking);
        ring.setSize(60);
        ring.setWidth(60);
        ring.setHeight(60);
        ring.setLive(false);
        ring.setLevel(0.6);
        configure(ring);
        QImage last;
        for (int i = 0; i < 40; ++i) {
            ring.setTime(100 + 0.02 * i);
            last = ring.renderImage();
        }
        return last;
    }
};

QTEST_MAIN(HalcyonTest)
#include "HalcyonTest.moc"
