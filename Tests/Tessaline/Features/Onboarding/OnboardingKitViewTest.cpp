// The onboarding kit's views drawn on the test's X server: the card's
// corners, the split layout's fixed columns, the backdrop's base, the lit
// keycap, the connection cards, the progress bar's shortest fill, the plant's hover border,
// the still wallpaper, the logo multiplied onto its backdrop as it moves,
// and the clips (made here by ffmpeg): once and held,
// looping, missing, and clicked through. Each view leaves a screenshot in
// the test artifacts.
#include "QmlRenderHarness.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_OnboardingPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)

using namespace Tessaline::Testing;

namespace {

QByteArray qml(const char *body)
{
    return QByteArray("import QtQuick\nimport Tessaline.Kit\nimport Tessaline.Onboarding\n") + body;
}

bool isRed(QRgb pixel)
{
    return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

bool isGreen(QRgb pixel)
{
    // ffmpeg's green is (0, 128, 0).
    return qGreen(pixel) > 100 && qRed(pixel) < 60 && qBlue(pixel) < 60;
}

bool isBlueFill(QRgb pixel)
{
    // OnboardingStyle.blue: (26, 112, 245).
    return qBlue(pixel) > 200 && qRed(pixel) < 90 && qGreen(pixel) < 150;
}

int countPixels(const QImage &image, const QRect &area, bool (*test)(QRgb))
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                ++count;
    return count;
}

// The clip view under `root`.
QQuickItem *findVideo(QQuickItem *root)
{
    if (!root)
        return nullptr;
    if (root->property("hasClip").isValid())
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findVideo(child))
            return found;
    return nullptr;
}

QString describe(QRgb pixel)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel)).arg(qAlpha(pixel));
}

// A clip of solid colours, `seconds` long at 10 frames a second: red, then
// the last 0.3 s green. The red part is long enough to be seen on a loaded
// machine, where the decoder and the first grabs may take a second or more.
bool makeClip(const QString &path, double seconds)
{
    QProcess ffmpeg;
    const QString red = QStringLiteral("color=c=red:s=160x90:r=10:d=%1").arg(seconds - 0.3);
    const QString green = QStringLiteral("color=c=green:s=160x90:r=10:d=0.3");
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), red, QStringLiteral("-f"), QStringLiteral("lavfi"),
                  QStringLiteral("-i"), green, QStringLiteral("-filter_complex"),
                  QStringLiteral("[0:v][1:v]concat=n=2:v=1[v]"), QStringLiteral("-map"), QStringLiteral("[v]"),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                  QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("1"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
}

} // namespace

class OnboardingKitViewTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_resources;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_resources.isValid());
        QDir root(m_resources.path());
        QVERIFY(root.mkpath(QStringLiteral("OnboardingVideos")));
        QVERIFY2(makeClip(root.filePath(QStringLiteral("OnboardingVideos/short.mp4")), 3.0), "ffmpeg made no clip");
        QVERIFY2(makeClip(root.filePath(QStringLiteral("OnboardingVideos/long.mp4")), 60.0), "ffmpeg made no clip");
        const QString source = qEnvironmentVariable("KIT_SOURCE_RESOURCES");
        QVERIFY(QFile::link(source + QStringLiteral("/OnboardingBackground"),
                            root.filePath(QStringLiteral("OnboardingBackground"))));
        QVERIFY(QFile::link(source + QStringLiteral("/OnboardingVideos/onboarding-logo.mp4"),
                            root.filePath(QStringLiteral("OnboardingVideos/onboarding-logo.mp4"))));
        qputenv("TESSALINE_RESOURCES_DIR", m_resources.path().toLocal8Bit());
    }

    // The welcome's logo is multiplied onto the backdrop beneath it; when
    // the logo moves (its parent moved, shifted by a transform or scaled)
    // the backdrop it shows is still the one under it: a horizontal ramp
    // from red to blue gives every column its own colour.
    void theLogoFollowsItsBackdropAsItMoves_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<double>("value");
        QTest::newRow("moved") << "holderX" << 420.0;
        QTest::newRow("shifted by a transform") << "shiftX" << 380.0;
        QTest::newRow("scaled") << "holderScale" << 0.6;
    }
    void theLogoFollowsItsBackdropAsItMoves()
    {
        QFETCH(QString, property);
        QFETCH(double, value);
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 900; height: 300; color: "white"
                property alias holderX: holder.x
                property alias holderScale: holder.scale
                property alias shiftX: shift.x
                Rectangle {
                    id: ramp
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0; color: "#ff0000" }
                        GradientStop { position: 1; color: "#0000ff" }
                    }
                }
                Item {
                    id: holder
                    x: 20; y: 60; width: 420; height: 131
                    transform: Translate { id: shift }
                    OnboardingOpeningLogoVideo { objectName: "logo"; backdrop: ramp }
                }
            })"), 20000), qPrintable(harness.errors()));
        QQuickItem *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *logo = findItem(root, QStringLiteral("logo"));
        QVERIFY(logo);
        QQuickItem *clip = findVideo(logo);
        QVERIFY(clip && clip->property("hasClip").toBool());
        QTRY_VERIFY(clip->property("playing").toBool());
        QTest::qWait(300);
        QVERIFY(root->setProperty(qPrintable(property), value));
        QTest::qWait(300);
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-logo-moved-") + QTest::currentDataTag());
        // Near the logo's corners its clip is white, so the backdrop shows as it is.
        for (const QPointF corner : {QPointF(14, 14), QPointF(logo->width() - 14, logo->height() - 14)}) {
            const QPoint at = logo->mapToScene(corner).toPoint();
            const QRgb shown = frame.pixel(at);
            const double share = (at.x() + 0.5) / 900.0;
            const int red = qRound(255 * (1 - share));
            const int blue = qRound(255 * share);
            QVERIFY2(std::abs(qRed(shown) - red) <= 14 && std::abs(qBlue(shown) - blue) <= 14,
                     qPrintable(QStringLiteral("at %1,%2 %3, the ramp has (%4, 0, %5)")
                                    .arg(at.x()).arg(at.y()).arg(describe(shown)).arg(red).arg(blue)));
        }
        QQuickItem *blend = findItem(logo, QStringLiteral("logoBlend"));
        QVERIFY(blend);
        const QRectF under = logo->mapRectToItem(root, QRectF(0, 0, logo->width(), logo->height()));
        QCOMPARE(blend->property("backdropRect").toRectF(), under);
    }

    void theCardsCornersCutUnpaddedContent()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 260; height: 180; color: "black"
                OnboardingCard {
                    x: 30; y: 30; width: 200; height: 120
                    Rectangle { anchors.fill: parent; color: "red" }
                }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-card"));
        // The corner pixel is outside the 18-point corner; the edges are red up to the stroke.
        QVERIFY2(!isRed(frame.pixel(31, 31)), qPrintable(describe(frame.pixel(31, 31))));
        QVERIFY2(!isRed(frame.pixel(228, 148)), qPrintable(describe(frame.pixel(228, 148))));
        QVERIFY2(isRed(frame.pixel(130, 33)), qPrintable(describe(frame.pixel(130, 33))));
        QVERIFY2(isRed(frame.pixel(32, 90)), qPrintable(describe(frame.pixel(32, 90))));
        QVERIFY(isRed(frame.pixel(130, 90)));
    }

    void splitColumnsKeepTheirWidthsInANarrowContainer()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Item {
                width: 600; height: 300
                clip: true
                OnboardingSplitLayout {
                    objectName: "split"
                    leading: Rectangle { width: 470; height: 200; color: "red" }
                    trailing: Rectangle { width: 300; height: 100; color: "green" }
                }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-split-layout"));
        auto *split = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("split"));
        auto *leading = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("leadingColumn"));
        auto *trailing = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("trailingColumn"));
        QVERIFY(split && leading && trailing);
        QCOMPARE(split->width(), 1112.0);
        QCOMPARE(leading->width(), 470.0);
        QCOMPARE(trailing->width(), 400.0);
        QCOMPARE(leading->x(), 82.0);
        QCOMPARE(trailing->x(), 82.0 + 470 + 78);
        // Vertically centred on each other; the trailing content centred in its column.
        QCOMPARE(trailing->y(), 50.0);
        QVERIFY(isRed(frame.pixel(82 + 10, 100)));
        QVERIFY(!isRed(frame.pixel(81, 100)));
    }

    void theBackdropsBaseFollowsReduceTransparency_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        // White 48 % over black, or the opaque (0.94, 0.97, 1.0).
        QTest::newRow("translucent") << false << 122 << 122;
        QTest::newRow("reduce transparency") << true << 240 << 255;
    }
    void theBackdropsBaseFollowsReduceTransparency()
    {
        QFETCH(bool, reduce);
        QFETCH(int, red);
        QFETCH(int, blue);
        QmlRenderHarness harness;
        harness.setContextValue(QStringLiteral("reduce"), reduce);
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 1200; height: 800; color: "black"
                OnboardingBackdrop { anchors.fill: parent; reduceTransparency: reduce }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, reduce ? QStringLiteral("onboarding-backdrop-opaque")
                                                : QStringLiteral("onboarding-backdrop"));
        // Far from both ellipses only the base shows.
        const QRgb base = frame.pixel(1190, 10);
        QVERIFY2(std::abs(qRed(base) - red) <= 3 && std::abs(qBlue(base) - blue) <= 3, qPrintable(describe(base)));
        // The glow tints the upper left, the ring the lower right, in both cases.
        const QRgb glow = frame.pixel(200, 250);
        QVERIFY2(qBlue(glow) > qRed(glow), qPrintable(describe(glow)));
        const QRgb ring = frame.pixel(1000, 650);
        QVERIFY2(qBlue(ring) > qRed(ring), qPrintable(describe(ring)));
    }

    void theKeycapLightsWithItsGlowAndStars()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 700; height: 420; color: "#eef3fb"
                property alias held: stage.isHeld
                HotkeyConfirmationStage {
                    id: stage
                    x: 45; y: 10
                    title: "Your assistant key"
                    question: "Hold the key you chose"
                    trigger: "fn"
                }
            })")), qPrintable(harness.errors()));
        QObject *root = harness.rootObject();
        auto *keyArea = root->findChild<QQuickItem *>(QStringLiteral("keyArea"));
        auto *stars = root->findChild<QQuickItem *>(QStringLiteral("stars"));
        QVERIFY(keyArea && stars);
        const QRect area = keyArea->mapRectToScene(QRectF(0, 0, keyArea->width(), keyArea->height())).toRect();
        const auto blueIn = [&](const QImage &image) {
            return countPixels(image, area, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 150 && qGreen(p) < 190; });
        };
        const QImage rest = harness.grab();
        QmlRenderHarness::savePng(rest, QStringLiteral("onboarding-hotkey-stage"));
        QVERIFY(!stars->isVisible());
        root->setProperty("held", true);
        QTRY_COMPARE(stars->scale(), 1.0);
        QTest::qWait(400);
        const QImage lit = harness.grab();
        QmlRenderHarness::savePng(lit, QStringLiteral("onboarding-hotkey-stage-held"));
        QVERIFY(stars->isVisible());
        QVERIFY2(blueIn(lit) > blueIn(rest) + 500, qPrintable(QStringLiteral("%1 → %2").arg(blueIn(rest)).arg(blueIn(lit))));
        // The stars flank the keycap, 125 in from the key area's sides.
        const QRect leftStar(area.left() + 125, area.center().y() - 9, 18, 18);
        QVERIFY(countPixels(lit, leftStar, [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 100; }) > 20);
    }

    void connectionCards()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 800; height: 400; color: "#eef3fb"
                property var picked: []
                ConnectionSelectionStage {
                    anchors.fill: parent
                    title: "Your mail"
                    subtitle: "Pick where your mail lives."
                    choices: [
                        { id: "gmail", title: "Gmail", status: "Connected", iconName: "gmail", enabled: true, selected: true },
                        { id: "outlook", title: "Outlook", status: "Not yet", iconName: "", symbolName: "envelope", enabled: true, selected: false },
                        { id: "other", title: "Other", status: "Coming soon", iconName: "", symbolName: "envelope", enabled: false, selected: false }
                    ]
                    onSelect: id => parent.picked = parent.picked.concat([id])
                }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-connection-cards"));
        QObject *root = harness.rootObject();
        auto *rootItem = qobject_cast<QQuickItem *>(root);
        auto *selected = findItem(rootItem, QStringLiteral("connection-gmail"));
        auto *plain = findItem(rootItem, QStringLiteral("connection-outlook"));
        auto *disabled = findItem(rootItem, QStringLiteral("connection-other"));
        QVERIFY(selected && plain && disabled);
        QCOMPARE(disabled->opacity(), 0.55);
        QCOMPARE(plain->opacity(), 1.0);
        QCOMPARE(findItem(selected, QStringLiteral("connectionCheck"))->isVisible(), true);
        QCOMPARE(findItem(plain, QStringLiteral("connectionCheck"))->isVisible(), false);
        const auto centre = [](QQuickItem *item) { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); };
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centre(disabled));
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centre(plain));
        QTRY_COMPARE(root->property("picked").toStringList(), QStringList{QStringLiteral("outlook")});
    }

    void theProgressBarShowsItsStub_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("fill");
        QTest::newRow("empty: the 9-point segment") << 0.0 << 9;
        QTest::newRow("half") << 0.5 << 150;
        QTest::newRow("full") << 1.0 << 300;
    }
    void theProgressBarShowsItsStub()
    {
        QFETCH(double, progress);
        QFETCH(int, fill);
        QmlRenderHarness harness;
        harness.setContextValue(QStringLiteral("shown"), progress);
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 320; height: 40; color: "white"
                FlowingProgressBar { x: 10; y: 16; width: 300; height: 8; progress: shown; reduceMotion: true }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-progress-%1").arg(fill));
        const int blue = countPixels(frame, QRect(0, 20, 320, 1), isBlueFill);
        QVERIFY2(std::abs(blue - fill) <= 1, qPrintable(QString::number(blue)));
    }

    void theSheenMovesOnlyWithMotion()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 320; height: 40; color: "white"
                FlowingProgressBar { objectName: "bar"; x: 10; y: 16; width: 300; height: 8; progress: 1; live: false; time: 0.85; reduceMotion: false }
            })")), qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-progress-sheen"));
        // Halfway through its sweep the sheen lies over the middle of the fill.
        const QRgb middle = frame.pixel(160, 20);
        QVERIFY2(qRed(middle) > 200 && qGreen(middle) > 200, qPrintable(describe(middle)));
        QVERIFY(isBlueFill(frame.pixel(30, 20)));
        auto *bar = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("bar"));
        bar->setProperty("reduceMotion", true);
        bar->setProperty("live", true);
        QVERIFY(!bar->property("animating").toBool());
        const QImage still = harness.grab();
        QVERIFY(isBlueFill(still.pixel(160, 20)));
    }

    void thePlantsBorderLightsUnderThePointer()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 320; height: 320; color: "#202830"
                PointAndAskPlant { objectName: "plant"; x: 60; y: 60; size: 200; cornerRadius: 24; guiding: false }
            })")), qPrintable(harness.errors()));
        auto *plant = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("plant"));
        QVERIFY(plant);
        const QImage rest = harness.grab();
        QmlRenderHarness::savePng(rest, QStringLiteral("onboarding-plant"));
        // The photograph (not white: the picture is there), edged in white.
        const QRgb edge = rest.pixel(60, 160);
        QVERIFY2(qRed(edge) > 180 && qGreen(edge) > 180, qPrintable(describe(edge)));
        QTest::mouseMove(harness.view(), QPoint(160, 160));
        QTRY_VERIFY(plant->property("hovering").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(plant->property("lit").toDouble() > 0.99, 3000);
        const QImage lit = harness.grab();
        QmlRenderHarness::savePng(lit, QStringLiteral("onboarding-plant-hover"));
        const QRgb aqua = lit.pixel(61, 160);
        QVERIFY2(qRed(aqua) < 90 && qGreen(aqua) > 170 && qBlue(aqua) > 200, qPrintable(describe(aqua)));
        // The glow outside the photograph turns aqua too.
        const QRgb glow = lit.pixel(52, 160);
        QVERIFY2(qBlue(glow) > qRed(glow) + 40, qPrintable(describe(glow)));
        QTest::mouseMove(harness.view(), QPoint(10, 10));
        QTRY_VERIFY(!plant->property("hovering").toBool());
    }

    void theGuideCursorFollowsGuidingAndRestsUnderReduceMotion()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 300; height: 300; color: "black"
                property alias guiding: plant.guiding
                PointAndAskPlant { id: plant; x: 50; y: 50; size: 200; guiding: false }
            })")), qPrintable(harness.errors()));
        auto *cursor = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("guideCursor"));
        QVERIFY(cursor);
        QCOMPARE(cursor->opacity(), 0.0);
        cursor->setProperty("reduceMotion", true);
        harness.rootObject()->setProperty("guiding", true);
        QTRY_COMPARE(cursor->opacity(), 1.0);
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-guide-cursor"));
        QVERIFY(!cursor->property("animating").toBool());
        // At rest the arrow's tip sits at about (0.589 W, 0.137 H) of the square.
        const QPoint tip(50 + int(0.589 * 200) + 3, 50 + int(0.137 * 200) + 5);
        const QRgb dark = frame.pixel(tip);
        QVERIFY2(qRed(dark) < 60 && qGreen(dark) < 60 && qBlue(dark) < 60, qPrintable(describe(dark)));
    }

    void theWallpaperStandsStillUnderReduceMotion()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Item {
                width: 480; height: 300
                OnboardingWallpaper { objectName: "wallpaper"; anchors.fill: parent; animates: true; reduceMotion: true }
            })")), qPrintable(harness.errors()));
        auto *wallpaper = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("wallpaper"));
        QVERIFY(!wallpaper->property("drifting").toBool());
        QCOMPARE(wallpaper->property("shown").toMap().value(QStringLiteral("scale")).toDouble(), 1.0);
        const QImage first = harness.grab();
        QmlRenderHarness::savePng(first, QStringLiteral("onboarding-wallpaper"));
        QTest::qWait(600);
        QCOMPARE(harness.grab(), first);
        // The photograph covers the view, not the pale blue behind it.
        QVERIFY(first.pixel(240, 150) != QColor::fromRgbF(0.72f, 0.84f, 0.94f).rgb());

        // With motion it drifts, and a new size starts the drift again.
        wallpaper->setProperty("reduceMotion", false);
        QVERIFY(wallpaper->property("drifting").toBool());
        QTRY_VERIFY(wallpaper->property("elapsed").toDouble() > 0.3);
        QVERIFY(wallpaper->property("shown").toMap().value(QStringLiteral("scale")).toDouble() >= 1.1);
        harness.rootObject()->setProperty("width", 500);
        QVERIFY(wallpaper->property("elapsed").toDouble() < 0.1);
        wallpaper->setProperty("animates", false);
        QCOMPARE(wallpaper->property("shown").toMap().value(QStringLiteral("scale")).toDouble(), 1.0);
    }

    void aShortClipPlaysOnceAndHoldsItsLastFrame()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 160; height: 90; color: "black"
                OnboardingVideo { objectName: "video"; anchors.fill: parent; resourceName: "short"; fileExtension: "mp4"; loops: false }
            })")), qPrintable(harness.errors()));
        auto *video = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("video"));
        QVERIFY(video->property("hasClip").toBool());
        QImage frame;
        QVERIFY2(QTest::qWaitFor([&] { frame = harness.grab(); return isRed(frame.pixel(80, 45)); }, 8000),
                 qPrintable(describe(frame.pixel(80, 45))));
        QTRY_VERIFY_WITH_TIMEOUT(video->property("ended").toBool(), 8000);
        QTest::qWait(700);
        frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-video-held"));
        QVERIFY2(isGreen(frame.pixel(80, 45)), qPrintable(describe(frame.pixel(80, 45))));
        // Changing the parameters later changes nothing.
        video->setProperty("resourceName", QStringLiteral("absent"));
        video->setProperty("loops", true);
        QTest::qWait(300);
        QVERIFY(video->property("hasClip").toBool());
        QVERIFY(isGreen(harness.grab().pixel(80, 45)));
    }

    void aLoopingClipStartsAgain()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 160; height: 90; color: "black"
                OnboardingVideo { objectName: "video"; anchors.fill: parent; resourceName: "short"; loops: true }
            })")), qPrintable(harness.errors()));
        auto *video = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("video"));
        bool sawGreen = false;
        bool redAgain = false;
        // While the clip loads again its last frame stays: the backdrop never
        // shows between the two passes.
        bool backdropShown = false;
        QVERIFY(QTest::qWaitFor([&] {
            const QImage frame = harness.grab(1000);
            const QRgb pixel = frame.pixel(80, 45);
            if (isGreen(pixel))
                sawGreen = true;
            else if (sawGreen && isRed(pixel))
                redAgain = true;
            else if (sawGreen)
                backdropShown = true;
            return redAgain;
        }, 15000));
        QVERIFY(!backdropShown);
        QVERIFY(video->property("playing").toBool());
        QVERIFY(!video->property("ended").toBool());
    }

    void aMissingClipLeavesATransparentAreaAndClicksPassThrough()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 200; height: 120; color: "magenta"
                property int clicks: 0
                MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
                OnboardingDemoVideo { objectName: "missing"; x: 0; y: 0; videoWidth: 200; aspectRatio: 200 / 120; resourceName: "absent" }
            })")), qPrintable(harness.errors()));
        auto *video = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("missing"));
        QCOMPARE(video->width(), 200.0);
        QCOMPARE(video->height(), 120.0);
        const QImage frame = harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("onboarding-video-missing"));
        QCOMPARE(frame.pixel(100, 60), QColor(Qt::magenta).rgb());
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, QPoint(100, 60));
        QTRY_COMPARE(harness.rootObject()->property("clicks").toInt(), 1);
        QVERIFY(!video->hasActiveFocus());
    }

    void aClickOnAPlayingVideoReachesTheControlBeneath()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 160; height: 90; color: "black"
                property int clicks: 0
                MouseArea { anchors.fill: parent; onClicked: parent.clicks += 1 }
                OnboardingDemoVideo { objectName: "demo"; videoWidth: 160; aspectRatio: 16 / 9; resourceName: "short" }
            })")), qPrintable(harness.errors()));
        QVERIFY(QTest::qWaitFor([&] { return isRed(harness.grab().pixel(80, 45)); }, 8000));
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("onboarding-demo-video"));
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, QPoint(80, 45));
        QTRY_COMPARE(harness.rootObject()->property("clicks").toInt(), 1);
    }

    void otherViewsDraw()
    {
        // The remaining views, for their screenshots and so that each loads.
        // The media card's clip does not end while they draw: Qt 6.4's FFmpeg
        // player seeks a looping clip back to its start on the GUI thread,
        // waiting on its own reading threads, and with the logo's clip also
        // playing that has held the GUI thread past the wait below on a busy
        // machine under the sanitizers. (Looping itself is the test above.)
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(qml(R"(
            Rectangle {
                width: 1000; height: 760; color: "#eef3fb"
                Column {
                    x: 20; y: 40; spacing: 18
                    Row {
                        spacing: 20
                        OnboardingIconPlate { symbol: "mic.fill" }
                        FeatureBullet { symbol: "sparkle"; title: "Ask anything"; detail: "Hold the key and speak." }
                        NumberedInstruction { number: 12; Text { text: "Hold the key" } }
                        PrimaryOnboardingButton { width: 200; title: "Continue"; symbol: "arrow.right" }
                        OnboardingSecondaryButtonStyle { text: "Later" }
                    }
                    Row {
                        spacing: 20
                        SpeedCard { label: "SPEAKING"; value: "150"; unit: "wpm"; accent: true }
                        SpeedCard { label: "TYPING"; value: "40"; unit: "wpm" }
                        OnboardingTextField { width: 300; label: "First name"; text: "" }
                        OnboardingMediaCard { videoWidth: 240; aspectRatio: 16 / 9; resourceName: "long"; callout: "Try it"; accessibilityLabel: "A demo" }
                    }
                    Row {
                        spacing: 20
                        Rectangle {
                            width: 420; height: 131; color: "#f0f4fb"
                            OnboardingOpeningLogoVideo { backdrop: parent }
                        }
                        OnboardingAppConnections { width: 500; darkBackground: false }
                    }
                    Row {
                        spacing: 20
                        OnboardingVoiceDownloadProgress { width: 300; downloadedBytes: 250; totalBytes: 1000; canRetry: true }
                        TrainingTextEditor { width: 300; height: 120; placeholder: "Dictate here" }
                    }
                }
            })"), 30000), qPrintable(harness.errors()));
        QTest::qWait(500);
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("onboarding-kit"));
    }
};

QTEST_MAIN(OnboardingKitViewTest)
#include "OnboardingKitViewTest.moc"
