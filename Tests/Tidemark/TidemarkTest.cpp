// The voice engine's frame model, field math, lean, mood colours and colour
// ramp against the numbers they are specified by, and its OKLab conversions
// against an independent numpy reference.
#include "Tidemark/ColorRamp.h"
#include "Tidemark/FrameMath.h"
#include "Tidemark/Lean.h"
#include "Tidemark/OrbFrame.h"
#include "Tidemark/VoiceMood.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Tidemark;

Q_DECLARE_METATYPE(Tidemark::RGB)

namespace {

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

bool near(const RGB &a, const RGB &b, double tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

QByteArray describe(const RGB &c)
{
    return QByteArray::number(c.r) + ", " + QByteArray::number(c.g) + ", " + QByteArray::number(c.b);
}

LeanAmounts slideOnly(double move)
{
    return {move, 0, 0, 0, 0, 0, 0, 0, 0};
}

OrbFrame dotsAt(std::initializer_list<std::pair<double, double>> centres, double r = 4)
{
    std::vector<Dot> dots;
    for (auto [x, y] : centres)
        dots.push_back({x, y, 0, r, 0.5, 1});
    return OrbFrame(std::move(dots), {}, std::nullopt, std::nullopt, false);
}

double lightness(const RGB &c)
{
    return (std::max({c.r, c.g, c.b}) + std::min({c.r, c.g, c.b})) / 2 / 255;
}

QJsonArray triple(double a, double b, double c)
{
    return {a, b, c};
}

} // namespace

class TidemarkTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsStartEmpty()
    {
        const VoiceInput input;
        for (const VoiceInput &value : {input, VoiceInput::silence}) {
            QCOMPARE(value.level, 0.0);
            QCOMPARE(value.soft, 0.0);
            QCOMPARE(value.drive, 0.0);
            QCOMPARE(value.processing, 0.0);
            QCOMPARE(value.spin, 0.0);
            QCOMPARE(value.pan, 0.0);
            QVERIFY(value.bands == (std::array<double, 3>{}) && value.softBands == (std::array<double, 3>{}));
            QCOMPARE(value.spectrum, std::vector<double>(16, 0.0));
        }
        const OrbFrame empty({}, {}, std::nullopt, std::nullopt, false);
        QVERIFY(!empty.contact && !empty.light && !empty.tube && empty.dots.empty());
        // A stored value is returned even when it is 0 or the fallback's
        // opposite; only a missing key gives the fallback.
        const Options options{{"zero", 0}, {"minus", -2}};
        QCOMPARE(v(options, "zero", 5), 0.0);
        QCOMPARE(v(options, "minus", 2), -2.0);
        QCOMPARE(v(options, "absent", 7), 7.0);
        QCOMPARE(v({}, "zero", 3), 3.0);
    }

    void fieldMath()
    {
        const auto [x, y, z] = fibDir(0, 1);
        QCOMPARE(x, 1.0);
        QCOMPARE(y, 0.0);
        QCOMPARE(z, 0.0);
        for (std::int64_t n : {1, 3, 64, 1000})
            for (std::int64_t i = 0; i < n; ++i) {
                const auto d = fibDir(i, n);
                QVERIFY(std::abs(std::hypot(d[0], d[1], d[2]) - 1) < 1e-12);
            }
        QCOMPARE(sinc(0), 1.0);
        QCOMPARE(sinc(-2), 1.0);
        QCOMPARE(sinc(std::numbers::pi / 2), 2 / std::numbers::pi);
        QCOMPARE(smoothstep(0, 1, 0.5), 0.5);
        QCOMPARE(smoothstep(0, 1, -3), 0.0);
        QCOMPARE(smoothstep(0, 1, 7), 1.0);
        QCOMPARE(smoothstep(2, 4, 3), 0.5);
        QCOMPARE(clamp01(-0.1), 0.0);
        QCOMPARE(clamp01(1.5), 1.0);
        for (double i : {-2.0, 0.0, 1.0, 13.0})
            for (double j : {-1.0, 0.0, 4.0})
                for (double k : {0.0, 2.0, -7.0})
                    QCOMPARE(vnoise3(i, j, k), hash3(i, j, k));
        QCOMPARE(radiusScale(200, 0.7), 1.0);
        const Projector straight(0, 0, 10, 20, 3);
        const auto [px, py, depth] = straight(1, 2, 5);
        QCOMPARE(px, 13.0);
        QCOMPARE(py, 14.0);
        QCOMPARE(depth, 5.0);
        // A quarter yaw carries +z to +x; a quarter tilt shows +y as depth.
        const auto turned = Projector(std::numbers::pi / 2, 0, 0, 0, 1)(0, 0, 1);
        QVERIFY(std::abs(turned[0] - 1) < 1e-12 && std::abs(turned[2]) < 1e-12);
        const auto tilted = Projector(0, std::numbers::pi / 2, 0, 0, 1)(0, 1, 0);
        QVERIFY(std::abs(tilted[1]) < 1e-12 && std::abs(tilted[2] - 1) < 1e-12);
    }

    void skinFieldAveragesToZero_data()
    {
        QTest::addColumn<double>("a1");
        QTest::addColumn<double>("a2");
        QTest::addColumn<double>("phase");
        QTest::addColumn<double>("radius");
        QTest::newRow("lobes only") << 1.0 << 0.0 << 0.3 << 1.0;
        QTest::newRow("ripple only") << 0.0 << 1.0 << 2.0 << 0.6;
        QTest::newRow("both, small radius") << 0.8 << 0.5 << 17.25 << 0.3;
        QTest::newRow("both, radius 0 is 0.05") << 0.2 << 0.3 << 1.0 << 0.0;
        QTest::newRow("radius not a number is 0.05") << 0.2 << 0.3 << 1.0 << notANumber;
        QTest::newRow("negative phase, large radius") << 1.5 << 1.5 << -4.0 << 3.0;
    }

    void skinFieldAveragesToZero()
    {
        QFETCH(double, a1);
        QFETCH(double, a2);
        QFETCH(double, phase);
        QFETCH(double, radius);
        const SkinField field = skinField(a1, a2, phase, radius);
        constexpr int n = 10000;
        double sum = 0, spread = 0;
        for (int i = 0; i < n; ++i) {
            const auto [x, y, z] = fibDir(i, n);
            const double value = field(x, y, z);
            sum += value;
            spread += std::abs(value);
        }
        // The mean that was taken off is the raw field's: what is left
        // averages to (about) nothing, while the field itself is not nothing.
        QVERIFY2(std::abs(sum / n) < 0.002 * (std::abs(a1) + std::abs(a2)), QByteArray::number(sum / n));
        QVERIFY(spread / n > 0.01);
        if (!(radius > 0.05)) {
            const SkinField floor = skinField(a1, a2, phase, 0.05);
            QCOMPARE(field(0.6, 0.8, 0), floor(0.6, 0.8, 0));
        }
        QCOMPARE(skinField(0, 0, phase, radius)(0.6, 0, 0.8), 0.0);
    }

    void finalizeFrameKeepsWhatShows()
    {
        std::vector<Stroke> strokes{{{0, 0, 1, 1}, {0, 0}, 0.5, 1, false, std::nullopt}};
        const OrbFrame frame = finalizeFrame({{0, 0, 3, 0.5, 0.5, 0.02},
                                              {1, 0, 1, 0.1, 0.5, 0.0199},
                                              {2, 0, 1, 0.1, 0.5, 1},
                                              {3, 0, 1, notANumber, 0.5, 1},
                                              {4, 0, -2, 0.5, 0.5, notANumber}},
                                             std::move(strokes), 0.3);
        QCOMPARE(frame.dots.size(), std::size_t(3));
        QCOMPARE(frame.dots[0].x, 2.0);  // equal depths keep their order
        QCOMPARE(frame.dots[0].r, 0.3);
        QCOMPARE(frame.dots[1].x, 3.0);
        QCOMPARE(frame.dots[1].r, 0.3);
        QCOMPARE(frame.dots[2].x, 0.0);
        QCOMPARE(frame.dots[2].r, 0.5);
        // Strokes pass untouched, fully transparent ones too.
        QCOMPARE(frame.strokes.size(), std::size_t(1));
        QCOMPARE(frame.strokes[0].a, (std::vector<double>{0, 0}));
        QVERIFY(!frame.light && !frame.tube && !frame.square && !frame.contact);
    }

    void leanReach()
    {
        QCOMPARE(Tidemark::leanReach({0.1, 0.2, 0.05, 0, 0, 0, 0, 0, 0}, 200), 31.0);
        QCOMPARE(Tidemark::leanReach({0, 0, 0, 1, 1, 1, 1, 1, 1}, 200), 0.0);
        QCOMPARE(Tidemark::leanReach({-0.1, 0, 0, 0, 0, 0, 0, 0, 0}, 100), 6.0);
    }

    void aLeanThatDoesNothing()
    {
        const LeanAmounts everything{0.5, 0.5, 0.5, 1, 1, 1, 1, 1, 1};
        for (double pan : {0.0019, -0.0019, notANumber}) {
            OrbFrame frame = dotsAt({{180, 100}});
            leanFrame(frame, pan, 200, everything, {10, 10}, 0.5);
            QCOMPARE(frame.dots[0].x, 180.0);
            QVERIFY(!frame.contact);
        }
        OrbFrame frame = dotsAt({{180, 100}});
        leanFrame(frame, 1, 200, {0, 0, 0, 1, 1, 1, 1, 1, 1}, {10, 10}, 0.5);
        QCOMPARE(frame.dots[0].x, 180.0);
    }

    void unlimitedRoomSlidesEveryPoint()
    {
        // With the slide alone every point moves by pan × R × move and keeps
        // its height; the light moves with the figure; nothing touches.
        OrbFrame frame = dotsAt({{20, 40}, {180, 150}});
        frame.strokes.push_back({{100, 100, 120, 60, 7}, {1, 1}, 0.5, 1, false, std::nullopt});
        frame.light = FrameLight{100, 100, 30, {}, 0, 1, 0, {{110, 90, 4, 1}}, 0};
        leanFrame(frame, -0.5, 200, slideOnly(0.4), {inf, inf}, 0);
        const double shift = -0.5 * 72 * 0.4;
        QCOMPARE(frame.dots[0].x, 20 + shift);
        QCOMPARE(frame.dots[0].y, 40.0);
        QCOMPARE(frame.dots[1].x, 180 + shift);
        QCOMPARE(frame.strokes[0].pts, (std::vector<double>{100 + shift, 100, 120 + shift, 60, 7}));
        QCOMPARE(frame.light->cx, 100 + shift);
        QCOMPARE(frame.light->glints[0].x, 110 + shift);
        QVERIFY(!frame.contact);

        // The stretch leans the leading side further and narrows it, and
        // leaves the trailing side's height alone.
        OrbFrame stretched = dotsAt({{28, 130}, {172, 130}});
        leanFrame(stretched, 1, 200, {0.1, 0, 0.5, 0, 0, 0, 0, 0, 0}, {inf, inf}, 0);
        QVERIFY(stretched.dots[1].x - 172 > stretched.dots[0].x - 28);
        QCOMPARE(stretched.dots[0].y, 130.0);
        QVERIFY(stretched.dots[1].y < 130);
    }

    void aLeanStopsAtTheEdge()
    {
        // Size 200, pan 1, slide 1, room 10 on the right: a dot of radius 4 at
        // x 180 would move 72 points; 26 fit, so it ends at 206 with its edge
        // on 210. One point has no height, so there is no contact.
        OrbFrame one = dotsAt({{180, 100}});
        leanFrame(one, 1, 200, slideOnly(1), {inf, 10}, 0);
        QVERIFY(std::abs(one.dots[0].x - 206) < 1e-9);
        QVERIFY(!one.contact);

        OrbFrame two = dotsAt({{180, 90}, {180, 110}});
        leanFrame(two, 1, 200, slideOnly(1), {inf, 10}, 0);
        QVERIFY(two.contact);
        QCOMPARE(two.contact->side, 1.0);
        QVERIFY(std::abs(two.contact->x - 206) < 1e-9);
        QCOMPARE(two.contact->y0, 90.0);
        QCOMPARE(two.contact->y1, 110.0);
        QCOMPARE(two.contact->depth, 0.0);
        QCOMPARE(two.contact->press, 1.0);
        QVERIFY(!two.contact->lens);

        // The mirror image on the left, with a lens.
        OrbFrame left = dotsAt({{20, 90}, {20, 110}});
        leanFrame(left, -1, 200, {1, 0, 0, 0, 1, 0, 0, 0, 0}, {10, inf}, 0);
        QVERIFY(std::abs(left.dots[0].x - (-6)) < 1e-9);
        QVERIFY(left.contact);
        QCOMPARE(left.contact->side, -1.0);
        QVERIFY(std::abs(left.contact->x - (-6)) < 1e-9);
        QVERIFY(left.contact->lens);
        QVERIFY(std::abs(left.contact->lens->zone - 0.9 * 72) < 1e-9);
        QCOMPARE(left.contact->lens->cy, 100.0);
        QCOMPARE(left.contact->lens->gap, 0.0);
    }

    void aPressFlattensAgainstTheWall()
    {
        // With squash the touching side eases into a band it never leaves
        // and spreads away from the midline; the spring's swing adds to it.
        const LeanAmounts soft{1, 0, 0, 1, 0, 0, 0, 0, 1};
        OrbFrame pressed = dotsAt({{150, 80}, {185, 100}, {150, 120}});
        leanFrame(pressed, 1, 200, soft, {inf, 10}, 0.3);
        QVERIFY(pressed.contact);
        const double K = pressed.contact->depth;
        QVERIFY(std::abs(K - 0.55 * 72 * 1.3) < 1e-9);
        for (const Dot &d : pressed.dots)
            QVERIFY(d.x < pressed.contact->x + 1e-9);
        QVERIFY(pressed.contact->y0 < 80 && pressed.contact->y1 > 120);
        QCOMPARE(pressed.contact->press, 1.0);

        // An unpaired last number of a stroke is left alone.
        OrbFrame odd({}, {{{180, 100, 5}, {1}, 0.5, 1, false, std::nullopt}}, std::nullopt, std::nullopt, false);
        leanFrame(odd, 1, 200, slideOnly(1), {inf, 10}, 0);
        QCOMPARE(odd.strokes[0].pts.size(), std::size_t(3));
        QCOMPARE(odd.strokes[0].pts[2], 5.0);
    }

    void edgeBounceSwingsAndSettles()
    {
        EdgeBounce spring;
        std::vector<double> pressed;
        for (int i = 0; i < 60; ++i)
            pressed.push_back(spring.step(1, 1.0 / 60));
        for (int i = 0; i < 7; ++i)
            QCOMPARE(pressed[std::size_t(i)], 0.0);
        QVERIFY(pressed[7] > 0);
        const auto peak = std::max_element(pressed.begin(), pressed.end());
        QVERIFY2(std::abs(*peak - 0.369) < 0.002, QByteArray::number(*peak));
        QCOMPARE(int(peak - pressed.begin()) + 1, 13);  // after 13/60 = 0.217 s
        const double trough = *std::min_element(pressed.begin(), pressed.end());
        QVERIFY2(std::abs(trough + 0.136) < 0.002, QByteArray::number(trough));
        QVERIFY(std::abs(pressed.back()) < 0.02);

        std::vector<double> released;
        for (int i = 0; i < 60; ++i)
            released.push_back(spring.step(0, 1.0 / 60));
        QVERIFY2(std::abs(released[0] - 0.97) < 0.01, QByteArray::number(released[0]));
        QVERIFY2(std::abs(released[1] - 0.88) < 0.01, QByteArray::number(released[1]));
        QVERIFY2(std::abs(released[2] - 0.75) < 0.01, QByteArray::number(released[2]));
        std::size_t firstZero = 0;
        while (firstZero < released.size() && released[firstZero] > 0) {
            if (firstZero > 0)
                QVERIFY(released[firstZero] < released[firstZero - 1]);
            ++firstZero;
        }
        QVERIFY(firstZero > 3 && firstZero < released.size());
        for (std::size_t i = firstZero; i < released.size(); ++i)
            QVERIFY(released[i] >= 0);

        EdgeBounce idle;
        for (double dt : {1.0 / 60, 0.05, 0.0, notANumber, inf, -1.0})
            QCOMPARE(idle.step(0, dt), 0.0);
        // A step that is not a finite positive time does not advance.
        EdgeBounce held;
        QCOMPARE(held.step(1, notANumber), 0.0);
        QCOMPARE(held.step(1, inf), 0.0);
    }

    void moodsClampAndColour()
    {
        const VoiceMood wild(3, -1, 2);
        QCOMPARE(wild.valence, 1.0);
        QCOMPARE(wild.arousal, 0.0);
        QCOMPARE(wild.confidence, 1.0);
        const VoiceMood blank(notANumber, notANumber, notANumber);
        QCOMPARE(blank.valence, 0.0);
        QCOMPARE(blank.confidence, 0.0);

        const RGB angryEnd = VoiceMood(-1, 1, 1).color();
        QVERIFY2(near(angryEnd, {255, 104, 104}, 0.01), describe(angryEnd));
        const RGB calmEnd = VoiceMood(1, 0, 1).color();
        QVERIFY2(near(calmEnd, {104, 162, 255}, 0.01), describe(calmEnd));
        const RGB neutral = VoiceMood::neutral.color();
        QVERIFY2(near(neutral, {186, 148, 170}, 1), describe(neutral));
        QCOMPARE(VoiceMood(0.2, 0.6, 0).color(), VoiceMood(0.2, 0.6, 1).color());
        // Past ±0.35 the valence no longer moves the colour.
        QCOMPARE(VoiceMood(0.35, 0.5, 1).color(), VoiceMood(0.9, 0.5, 1).color());
    }

    void moodBlend_data()
    {
        QTest::addColumn<QVariantList>("tone");     // valence, arousal, confidence, or empty
        QTest::addColumn<QVariantList>("meaning");
        QTest::addColumn<double>("weight");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("nothing known") << QVariantList{} << QVariantList{} << 0.5 << QVariantList{0.0, 0.3, 0.0};
        QTest::newRow("only a confident tone") << QVariantList{0.4, 0.9, 1.0} << QVariantList{} << 0.5
                                               << QVariantList{0.4, 0.9, 1.0};
        QTest::newRow("words decide the valence, the tone the arousal")
            << QVariantList{-0.6, 0.8, 1.0} << QVariantList{0.7, 0.1, 1.0} << 1.0 << QVariantList{0.7, 0.8, 1.0};
        QTest::newRow("the tone decides at weight 0")
            << QVariantList{-0.6, 0.8, 1.0} << QVariantList{0.7, 0.1, 1.0} << 0.0 << QVariantList{-0.6, 0.1, 1.0};
        QTest::newRow("two unsure moods: meaning's valence, tone's arousal")
            << QVariantList{-0.6, 0.8, 0.0} << QVariantList{0.7, 0.1, 0.0} << 0.5 << QVariantList{0.7, 0.8, 0.0};
        QTest::newRow("confidences combine") << QVariantList{0.2, 0.5, 0.5} << QVariantList{0.2, 0.5, 0.5} << 0.5
                                             << QVariantList{0.2, 0.5, 0.75};
        QTest::newRow("a weight beyond 1 counts as 1")
            << QVariantList{-0.6, 0.8, 1.0} << QVariantList{0.7, 0.1, 1.0} << 4.0 << QVariantList{0.7, 0.8, 1.0};
    }

    void moodBlend()
    {
        QFETCH(QVariantList, tone);
        QFETCH(QVariantList, meaning);
        QFETCH(double, weight);
        QFETCH(QVariantList, expected);
        auto mood = [](const QVariantList &values) -> std::optional<VoiceMood> {
            if (values.isEmpty())
                return std::nullopt;
            return VoiceMood(values[0].toDouble(), values[1].toDouble(), values[2].toDouble());
        };
        const VoiceMood blended = VoiceMood::blend(mood(tone), mood(meaning), weight);
        QVERIFY(std::abs(blended.valence - expected[0].toDouble()) < 1e-12);
        QVERIFY(std::abs(blended.arousal - expected[1].toDouble()) < 1e-12);
        QVERIFY(std::abs(blended.confidence - expected[2].toDouble()) < 1e-12);
    }

    void namedMoodsAndAccents()
    {
        QCOMPARE(voiceOrbEmotionFromRaw("calm"), VoiceOrbEmotion::calm);
        QCOMPARE(voiceOrbEmotionFromRaw("Calm"), std::nullopt);
        QCOMPARE(voiceAccentFromRaw("red"), VoiceAccent::red);
        QCOMPARE(voiceAccentFromRaw("teal"), std::nullopt);
        QCOMPARE(mood(VoiceOrbEmotion::positive), VoiceMood::happy);
        QCOMPARE(mood(VoiceOrbEmotion::negative), VoiceMood::angry);
        QCOMPARE(mood(VoiceOrbEmotion::calm), VoiceMood::calm);
        QCOMPARE(color(VoiceOrbEmotion::positive), RGB(92, 224, 150));
        QCOMPARE(color(VoiceOrbEmotion::negative), RGB(255, 104, 104));
        QCOMPARE(color(VoiceOrbEmotion::calm), RGB(104, 162, 255));
        for (std::size_t i = 0; i < 3; ++i)
            QCOMPARE(color(allVoiceAccents[i]), color(allVoiceOrbEmotions[i]));
        QCOMPARE(VoiceMood::sad, VoiceMood(-0.7, 0.15, 1));
    }

    void glowFollowerEases()
    {
        const RGB target(92, 224, 150);
        GlowFollower first;
        first.step(1.0 / 60, target, 1, false);
        // The glow is still faint, so the colour is there at once.
        QVERIFY(std::abs(first.amount() - (1 - std::exp(-1.0 / 60 / 0.7))) < 1e-12);
        QVERIFY(first.amount() < 0.03);
        QCOMPARE(first.color(), target);

        GlowFollower still;
        still.step(1.0 / 60, target, 0.6, true);
        QCOMPARE(still.amount(), 0.6);
        QCOMPARE(still.color(), target);
        // Without a target the glow fades (1.1 s) and keeps its colour.
        still.step(0.1, std::nullopt, 1, false);
        QVERIFY(std::abs(still.amount() - 0.6 * std::exp(-0.1 / 1.1)) < 1e-12);
        QCOMPARE(still.color(), target);
        // Once bright, the colour follows with 0.6 s.
        still.step(0.2, RGB(255, 104, 104), 0.6, false);
        QVERIFY(still.amount() >= 0.03);
        QVERIFY(std::abs(still.color().r - (92 + (255 - 92) * (1 - std::exp(-0.2 / 0.6)))) < 1e-9);
        // A strength not above 0 (or not a number) fades the glow out.
        GlowFollower faded;
        faded.step(0.5, target, 1, true);
        faded.step(0.5, target, notANumber, true);
        QCOMPARE(faded.amount(), 0.0);
    }

    void colorRampWeights()
    {
        const RGB accent(92, 224, 150);
        const ColorRamp zeroWidth({0.8, accent, 0, 0.5, 100, 0, 1, 0, 0.3, 0});
        const ColorRamp floorWidth({0.8, accent, 0, 0.5, 100, 0, 1, 0, 0.3, 0.05});
        QCOMPARE(zeroWidth.mix, floorWidth.mix);
        QCOMPARE(zeroWidth.mix[0], 0.8 * 0.5);
        QCOMPARE(zeroWidth.mix[31], 0.8);

        const ColorRamp lateStart({0.8, accent, 0, 0.5, 100, 0, 1, 0, 1, 0.2});
        for (double weight : lateStart.mix)
            QCOMPARE(weight, 0.8 * 0.5);
        const ColorRamp strong({2, accent, 0, -1, 100, 0, 1, 0, 0.3, 0.2});
        for (double weight : strong.mix)
            QCOMPARE(weight, 1.0);
        for (std::size_t i = 1; i < 32; ++i)
            QVERIFY(zeroWidth.mix[i] >= zeroWidth.mix[i - 1]);

        const ColorRamp down({1, accent, 90, 0, 120, 0, 1, 0, 0, 1});
        QVERIFY(std::abs(down.ca) < 1e-12 && std::abs(down.sa - 1) < 1e-12);
        QCOMPARE(down.half, 60.0);
        QCOMPARE(down.span, 96.0);
        const ColorRamp leftward({1, accent, 180, 0, 120, 0, 1, 0, 0, 1});
        QVERIFY(std::abs(leftward.ca + 1) < 1e-12);
        QCOMPARE(down.rgb, accent);
    }

    void adjustAccentTurnsHues_data()
    {
        QTest::addColumn<RGB>("color");
        QTest::addColumn<double>("hue");
        QTest::addColumn<double>("vivid");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<RGB>("expected");
        QTest::newRow("red turned a third") << RGB(255, 0, 0) << 120.0 << 0.0 << 1.0 << RGB(0, 255, 0);
        QTest::newRow("red turned back a third") << RGB(255, 0, 0) << -120.0 << 0.0 << 1.0 << RGB(0, 0, 255);
        QTest::newRow("red turned a full circle") << RGB(255, 0, 0) << 720.0 << 0.0 << 1.0 << RGB(255, 0, 0);
        QTest::newRow("magenta (a negative hue) turned") << RGB(255, 0, 255) << 60.0 << 0.0 << 1.0 << RGB(255, 0, 0);
        QTest::newRow("grey stays grey") << RGB(128, 128, 128) << 77.0 << 0.0 << 1.0 << RGB(128, 128, 128);
        QTest::newRow("grey stays grey when vivid") << RGB(61, 61, 61) << 200.0 << 1.0 << 1.0 << RGB(101, 101, 101);
        QTest::newRow("unchanged at vivid 0, brightness 1") << RGB(92, 224, 150) << 0.0 << 0.0 << 1.0
                                                             << RGB(92, 224, 150);
        QTest::newRow("brightness 0 is black") << RGB(92, 224, 150) << 30.0 << 0.5 << 0.0 << RGB(0, 0, 0);
        QTest::newRow("brightness that overflows is white") << RGB(92, 224, 150) << 0.0 << 0.0 << 5.0
                                                             << RGB(255, 255, 255);
    }

    void adjustAccentTurnsHues()
    {
        QFETCH(RGB, color);
        QFETCH(double, hue);
        QFETCH(double, vivid);
        QFETCH(double, brightness);
        QFETCH(RGB, expected);
        const RGB adjusted = adjustAccent(color, hue, vivid, brightness);
        QVERIFY2(adjusted == expected, describe(adjusted));
    }

    void vividnessPullsLightnessToTheMiddle()
    {
        // HSL lightness 0.9 at vividness 1 and brightness 1 becomes 0.66.
        const RGB pale(255, 204, 204);
        QVERIFY(std::abs(lightness(pale) - 0.9) < 1e-9);
        QVERIFY(std::abs(lightness(adjustAccent(pale, 0, 1, 1)) - 0.66) < 1.0 / 255);
    }

    void okLabMatchesTheNumpyReference()
    {
        QJsonArray rgb;
        std::vector<RGB> colors;
        for (double r : {0.0, 1.0, 10.0, 11.0, 64.0, 128.0, 200.0, 254.0, 255.0})
            for (double g : {0.0, 3.0, 47.0, 128.0, 231.0, 255.0})
                for (double b : {0.0, 9.0, 99.0, 180.0, 255.0}) {
                    colors.emplace_back(r, g, b);
                    rgb.append(triple(r, g, b));
                }
        // OKLab points inside and well outside the sRGB gamut, where the way
        // back limits and floors the linear channels.
        QJsonArray lab;
        std::vector<OKLab> points;
        for (double L : {0.0, 0.05, 0.3, 0.62, 0.95, 1.0, 1.3})
            for (double a : {-0.4, -0.1, 0.0, 0.12, 0.4})
                for (double b : {-0.45, 0.0, 0.08, 0.3}) {
                    points.push_back({L, a, b});
                    lab.append(triple(L, a, b));
                }

        const QString python = qEnvironmentVariable("TESSALINE_PYTHON", QStringLiteral("/usr/bin/python3"));
        const QString script =
            QDir(qEnvironmentVariable("TESSALINE_SOURCE_DIR")).filePath(QStringLiteral("Tests/Support/Tidemark/oklab_reference.py"));
        QProcess process;
        process.start(python, {script});
        QVERIFY(process.waitForStarted(30000));
        process.write(QJsonDocument(QJsonObject{{QStringLiteral("rgb"), rgb}, {QStringLiteral("lab"), lab}}).toJson());
        process.closeWriteChannel();
        QVERIFY(process.waitForFinished(60000));
        QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
        const QJsonObject reference = QJsonDocument::fromJson(process.readAllStandardOutput()).object();

        const QJsonArray expectedLab = reference.value(QStringLiteral("lab")).toArray();
        QCOMPARE(expectedLab.size(), qsizetype(colors.size()));
        for (qsizetype i = 0; i < expectedLab.size(); ++i) {
            const OKLab ours = OKLab::from(colors[std::size_t(i)]);
            const QJsonArray theirs = expectedLab[i].toArray();
            QVERIFY2(std::abs(ours.L - theirs[0].toDouble()) < 1e-9 && std::abs(ours.a - theirs[1].toDouble()) < 1e-9
                         && std::abs(ours.b - theirs[2].toDouble()) < 1e-9,
                     describe(colors[std::size_t(i)]));
        }
        const QJsonArray expectedRgb = reference.value(QStringLiteral("rgb")).toArray();
        QCOMPARE(expectedRgb.size(), qsizetype(points.size()));
        for (qsizetype i = 0; i < expectedRgb.size(); ++i) {
            const RGB ours = points[std::size_t(i)].rgb();
            const QJsonArray theirs = expectedRgb[i].toArray();
            const RGB reference_(theirs[0].toDouble(), theirs[1].toDouble(), theirs[2].toDouble());
            QVERIFY2(near(ours, reference_, 1e-4), describe(ours) + " vs " + describe(reference_));
            QVERIFY(ours.r >= 0 && ours.r <= 255 + 1e-9);
        }
        // And the round trip of every grid colour comes home (within what the
        // published ten-digit constants allow).
        for (const RGB &color : colors)
            QVERIFY2(near(OKLab::from(color).rgb(), color, 0.001), describe(color));
    }
};

QTEST_GUILESS_MAIN(TidemarkTest)
#include "TidemarkTest.moc"
