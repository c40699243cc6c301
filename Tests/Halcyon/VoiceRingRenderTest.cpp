// The voice ring drawn by Qt Quick on the test's own X server and read back:
// it draws inside its footprint and overhang and nowhere else, a louder
// voice draws another ring, a lean toward a window edge stops at the room
// it measured, and its frames stop while hidden or paused and hold still
// under reduce motion.
#include "Halcyon/VoiceRing.h"
#include "QmlRenderHarness.h"

#include <QAccessible>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(HalcyonPlugin)

using namespace Halcyon;
using Tessaline::Testing::QmlRenderHarness;

namespace {

constexpr double someTime = 820000000.25;

QByteArray scene(int x, int y, const QByteArray &ring)
{
    return "import QtQuick\nimport Halcyon\nItem { width: 400; height: 160\n    VoiceRing { objectName: 'ring'; x: "
           + QByteArray::number(x) + "; y: " + QByteArray::number(y) + "; live: false; " + ring + " }\n}\n";
}

VoiceRing *ringOf(QmlRenderHarness &harness)
{
    return harness.rootObject()->findChild<VoiceRing *>(QStringLiteral("ring"));
}

// Steps the ring's time through `frames` display frames and grabs the last.
QImage play(QmlRenderHarness &harness, VoiceRing &ring, int frames, double start = someTime)
{
    QImage frame;
    for (int i = 0; i < frames; ++i) {
        ring.setTime(start + i / 60.0);
        frame = harness.grab();
    }
    return frame;
}

// The box that holds every drawn pixel; empty when none is drawn.
QRect drawnBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

// The largest difference of a channel between two pictures.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

int differingPixels(const QImage &a, const QImage &b)
{
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

class VoiceRingRenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bothLooksDrawInsideTheirFootprint_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::newRow("mono") << QByteArray("mono");
        QTest::newRow("ring") << QByteArray("ring");
    }
    void bothLooksDrawInsideTheirFootprint()
    {
        QFETCH(QByteArray, type);
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene(150, 40, "type: '" + type + "'; voiceState: 'speaking'; size: 80; level: 0.8")),
                 qPrintable(harness.errors()));
        VoiceRing *ring = ringOf(harness);
        QVERIFY(ring);
        QCOMPARE(ring->width(), 80.0);
        // No direction: the figure stays in its square, and the overhang
        // (reach and margin) is there for a lean.
        const Tidemark::VoiceCanvas::Overhang pads = ring->currentOverhang();
        QVERIFY(pads.padLeft > 32 && pads.padRight > 32);
        const QImage frame = play(harness, *ring, 20);
        QmlRenderHarness::savePng(frame, QStringLiteral("voice-ring-") + QString::fromLatin1(type));
        const QRect box = drawnBox(frame);
        QVERIFY(!box.isEmpty());
        // The ring look's soft glow may spill a little past the square, and
        // never past the overhang; the tubes stay inside.
        const int spill = type == "ring" ? 6 : 0;
        QVERIFY2(QRect(150 - spill, 40, 80 + 2 * spill, 80).contains(box),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height())));
        QVERIFY(box.width() > 25 && box.height() > 25);
        QCOMPARE(ring->accessibleLabel(), QStringLiteral("Speaking"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(ring);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Graphic);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Speaking"));
    }

    void aLouderVoiceDrawsAnotherRing()
    {
        const auto drawAt = [](double level) {
            QmlRenderHarness harness;
            if (!harness.loadSource(scene(150, 40, "type: 'mono'; voiceState: 'speaking'; size: 80; level: "
                                                       + QByteArray::number(level))))
                return QImage();
            return play(harness, *ringOf(harness), 60);
        };
        const QImage quiet = drawAt(0), loud = drawAt(1), quietAgain = drawAt(0);
        QVERIFY(!quiet.isNull() && !loud.isNull());
        QCOMPARE(differingPixels(quiet, quietAgain), 0); // the same inputs draw the same ring
        QVERIFY2(differingPixels(quiet, loud) > 200, qPrintable(QString::number(differingPixels(quiet, loud))));
        // Not heard at all while idle: the level makes no difference.
        const auto idleAt = [](double level) {
            QmlRenderHarness harness;
            if (!harness.loadSource(scene(150, 40, "type: 'mono'; voiceState: 'idle'; size: 80; level: "
                                                       + QByteArray::number(level))))
                return QImage();
            return play(harness, *ringOf(harness), 30);
        };
        QCOMPARE(differingPixels(idleAt(0), idleAt(1)), 0);
    }

    void aLeanStopsAtTheWindowEdge()
    {
        // The ring look leaning right, its footprint 20 points from the
        // window's right edge: the room is 0 and only the margin overhangs.
        QmlRenderHarness harness;
        QVERIFY(harness.loadSource(scene(300, 40, "type: 'ring'; voiceState: 'speaking'; size: 80; level: 1")));
        VoiceRing *ring = ringOf(harness);
        ring->setDirection(1.0);
        const QImage frame = play(harness, *ring, 150);
        QmlRenderHarness::savePng(frame, QStringLiteral("voice-ring-leaning"));
        QCOMPARE(ring->room().right, 0.0);
        QCOMPARE(ring->room().left, std::floor(300 - 32.0));
        QVERIFY(ring->engine().lastVoice().pan > 0.5);
        QCOMPARE(ring->currentOverhang().padRight, 32.0);
        // It leant into the overhang and pressed against the edge of its room.
        QVERIFY(ring->engine().press() > 0);
        const QRect box = drawnBox(frame);
        QVERIFY2(box.right() > 300 + 80 + 4, qPrintable(QString::number(box.right())));
    }

    void framesStopWhileHiddenOrPaused()
    {
        QmlRenderHarness harness;
        QVERIFY(harness.loadSource(scene(150, 40, "type: 'mono'; voiceState: 'speaking'; size: 80; level: 0.5")));
        VoiceRing *ring = ringOf(harness);
        ring->setLive(true);
        QTRY_VERIFY(ring->animating());
        ring->setVisible(false);
        QVERIFY(!ring->animating());
        ring->setVisible(true);
        QTRY_VERIFY(ring->animating());
        Tidemark::VoiceStyle paused;
        paused.paused = true;
        ring->setStyle(paused);
        QVERIFY(!ring->animating());
        ring->setStyle(Tidemark::VoiceStyle{});
        QTRY_VERIFY(ring->animating());
    }

    void reduceMotionHoldsTheFigureStill_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("reduce motion") << true;
        QTest::newRow("in motion") << false;
    }
    void reduceMotionHoldsTheFigureStill()
    {
        QFETCH(bool, reduced);
        QmlRenderHarness harness;
        QVERIFY(harness.loadSource(scene(150, 40, QByteArray("type: 'mono'; voiceState: 'speaking'; size: 80; level: 0.7; reduceMotion: ")
                                                      + (reduced ? "true" : "false"))));
        VoiceRing *ring = ringOf(harness);
        ring->setLive(true);
        QTRY_VERIFY(ring->animating()); // frames come either way
        ring->setLive(false);
        const QImage settled = play(harness, *ring, 300);
        const QImage later = play(harness, *ring, 30, someTime + 50);
        if (reduced) {
            // The clocks stand; only the level's last settling shows, within
            // a step or two of a channel.
            QCOMPARE(ring->engine().follower().clock(), 0.0);
            QCOMPARE(ring->engine().follower().drive(), 0.0);
            QVERIFY2(largestDifference(settled, later) <= 2, qPrintable(QString::number(largestDifference(settled, later))));
        } else {
            QVERIFY(ring->engine().follower().clock() > 5);
            QVERIFY(largestDifference(settled, later) > 60);
        }
    }
};

QTEST_MAIN(VoiceRingRenderTest)
#include "VoiceRingRenderTest.moc"
