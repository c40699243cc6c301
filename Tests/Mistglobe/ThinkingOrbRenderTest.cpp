// Thinking orbs drawn by Qt Quick on the test's own X server and read back
// pixel by pixel: every state at both sizes and in both themes.
#include "Mistglobe/OrbSnapshot.h"
#include "Mistglobe/OrbSpec.h"
#include "Mistglobe/ThinkingOrb.h"
#include "QmlRenderHarness.h"

#include <QAccessible>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cmath>

Q_IMPORT_QML_PLUGIN(MistglobePlugin)

using namespace Mistglobe;
using Tessaline::Testing::QmlRenderHarness;

Q_DECLARE_METATYPE(Mistglobe::OrbState)
Q_DECLARE_METATYPE(Mistglobe::OrbSize)

namespace {

// Where the orb stands in its 100 × 100 scene.
constexpr int left = 13;
constexpr int top = 17;
// A wall-clock time of the display timeline (seconds since 2001).
constexpr double someTime = 820000000.25;

QByteArray scene(const QByteArray &orb)
{
    return "import QtQuick\nimport Mistglobe\nItem { width: 100; height: 100\n    ThinkingOrb { objectName: 'orb'; x: "
           + QByteArray::number(left) + "; y: " + QByteArray::number(top) + "; " + orb + " }\n}\n";
}

ThinkingOrb *orbOf(QmlRenderHarness &harness)
{
    return harness.rootObject()->findChild<ThinkingOrb *>(QStringLiteral("orb"));
}

QImage straight(const QImage &image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The range of grey levels the frame's ink takes in `theme`.
std::pair<int, int> inkRange(const ThinkingOrb &orb)
{
    int lo = 255, hi = 0;
    auto take = [&](double white) {
        const int grey = inkGrey(white, orb.theme(), false);
        lo = std::min(lo, grey);
        hi = std::max(hi, grey);
    };
    for (const Dot &dot : orb.frame().dots)
        take(dot.white);
    for (const Line &line : orb.frame().lines)
        take(line.white);
    return {lo, hi};
}

} // namespace

class ThinkingOrbRenderTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyOrbDrawsGreyInkInItsBox_data()
    {
        QTest::addColumn<OrbState>("state");
        QTest::addColumn<OrbSize>("size");
        QTest::addColumn<QString>("theme");
        for (OrbState state : allOrbStates)
            for (OrbSize size : allOrbSizes)
                for (const char *theme : {"dark", "light"})
                    QTest::addRow("%s-%d-%s", rawValue(state).data(), rawValue(size), theme)
                        << state << size << QString::fromLatin1(theme);
    }

    void everyOrbDrawsGreyInkInItsBox()
    {
        QFETCH(OrbState, state);
        QFETCH(OrbSize, size);
        QFETCH(QString, theme);
        const int side = rawValue(size);
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("orbState: '" + QByteArray(rawValue(state).data()) + "'; size: "
                                          + QByteArray::number(side) + "; theme: '" + theme.toLatin1()
                                          + "'; live: false; reduceMotion: false; time: " + QByteArray::number(someTime, 'f', 2))),
                 qPrintable(harness.errors()));
        ThinkingOrb *orb = orbOf(harness);
        QVERIFY(orb);
        QCOMPARE(orb->width(), double(side));
        QVERIFY(!orb->animating());

        const QImage first = straight(harness.grab());
        const QRect box(left, top, side, side);
        const auto [lo, hi] = inkRange(*orb);
        int inked = 0, clear = 0;
        for (int y = 0; y < first.height(); ++y) {
            for (int x = 0; x < first.width(); ++x) {
                const QRgb pixel = first.pixel(x, y);
                if (!box.contains(x, y)) {
                    QVERIFY2(qAlpha(pixel) == 0, qPrintable(QStringLiteral("ink at %1, %2 outside the box").arg(x).arg(y)));
                    continue;
                }
                if (qAlpha(pixel) == 0) {
                    ++clear;
                    continue;
                }
                ++inked;
                if (qAlpha(pixel) < 64)
                    continue;  // too faint for its colour to be exact
                const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
                QVERIFY2(std::abs(r - g) <= 3 && std::abs(g - b) <= 3,
                         qPrintable(QStringLiteral("a colour, not grey, at %1, %2").arg(x).arg(y)));
                QVERIFY2(r >= lo - 4 && r <= hi + 4,
                         qPrintable(QStringLiteral("grey %1 at %2, %3 outside %4…%5").arg(r).arg(x).arg(y).arg(lo).arg(hi)));
            }
        }
        QVERIFY(inked > side);
        // The background is transparent: the box's corners and most of it.
        QVERIFY(clear > inked / 2);
        for (const QPoint &corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            QCOMPARE(qAlpha(first.pixel(corner)), 0);
        QmlRenderHarness::savePng(first, QStringLiteral("orb-%1-%2-%3").arg(QLatin1String(rawValue(state).data())).arg(side).arg(theme));

        // Another instant draws another picture.
        orb->setTime(someTime + 0.37);
        const QImage later = straight(harness.grab());
        QVERIFY(later != first);

        // Under reduce motion the clock no longer moves the figure.
        orb->setReduceMotion(true);
        const QImage still = straight(harness.grab());
        orb->setTime(someTime + 5.5);
        QCOMPARE(straight(harness.grab()), still);
        QVERIFY(still != first);
    }

    void theDisplayTimelineMovesALiveOrb()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("orbState: 'weaving'; size: 20; theme: 'dark'; reduceMotion: false")),
                 qPrintable(harness.errors()));
        ThinkingOrb *orb = orbOf(harness);
        QVERIFY(orb->animating());
        const double before = orb->frameTime();
        QTRY_VERIFY(orb->frameTime() > before);
        // Its time is the wall clock times the preset's speed (2.75).
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000 - 978307200;
        QVERIFY(std::abs(orb->frameTime() / 2.75 - now) < 5);

        orb->setPaused(true);
        QVERIFY(!orb->animating());
        QCOMPARE(orb->frameTime(), 0.6 * 2.75);
        orb->setPaused(false);
        QVERIFY(orb->animating());
        orb->setFrozenTime(3.0);
        QVERIFY(!orb->animating());
        QCOMPARE(orb->frameTime(), 3.0);
    }

    void anOrbIsOneAccessibleImage()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("orbState: 'breathing'; size: 64; live: false")), qPrintable(harness.errors()));
        ThinkingOrb *orb = orbOf(harness);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(orb);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Graphic);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Thinking…"));
        QCOMPARE(accessible->childCount(), 0);
        orb->setOrbState(OrbState::searching);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Searching…"));
    }

    void aDisplaySizeScalesTheFigure()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("orbState: 'connecting'; size: 20; displaySize: 40; theme: 'dark'; frozenTime: 4")),
                 qPrintable(harness.errors()));
        ThinkingOrb *orb = orbOf(harness);
        QCOMPARE(orb->width(), 40.0);
        const QImage frame = straight(harness.grab());
        // The web's lines and nodes reach past the design box's 20 points.
        int beyond = 0;
        for (int y = top; y < top + 40; ++y)
            for (int x = left + 21; x < left + 40; ++x)
                beyond += qAlpha(frame.pixel(x, y)) > 0 ? 1 : 0;
        QVERIFY(beyond > 20);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (!QRect(left, top, 40, 40).contains(x, y))
                    QCOMPARE(qAlpha(frame.pixel(x, y)), 0);
    }

    void theSnapshotIsTheFrozenOrb()
    {
        // The snapshot of time 2.2 is the picture a frozen orb shows at 2.2,
        // whatever the preset's speed.
        const auto bytes = OrbSnapshot::png(OrbState::searching, OrbSize::px64, true, 2.2, 1);
        QVERIFY(bytes);
        const QImage snapshot = straight(QImage::fromData(*bytes, "PNG"));
        QCOMPARE(snapshot.size(), QSize(64, 64));
        QVERIFY(snapshot.hasAlphaChannel());
        QmlRenderHarness::savePng(snapshot, QStringLiteral("orb-snapshot-searching-64-dark"));
        QCOMPARE(QImage::fromData(*OrbSnapshot::png(OrbState::searching, OrbSize::px64, true, 0, 2)).size(),
                 QSize(128, 128));

        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(scene("orbState: 'searching'; size: 64; theme: 'dark'; frozenTime: 2.2")),
                 qPrintable(harness.errors()));
        const QImage shown = straight(harness.grab()).copy(left, top, 64, 64);
        int differing = 0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const QRgb a = shown.pixel(x, y), b = snapshot.pixel(x, y);
                if (std::abs(qAlpha(a) - qAlpha(b)) > 2 || (qAlpha(a) > 64 && std::abs(qRed(a) - qRed(b)) > 4))
                    ++differing;
            }
        }
        QCOMPARE(differing, 0);
    }
};

QTEST_MAIN(ThinkingOrbRenderTest)
#include "ThinkingOrbRenderTest.moc"
