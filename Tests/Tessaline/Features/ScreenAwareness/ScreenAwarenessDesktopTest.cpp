// Screen awareness on a real X desktop (Xvfb, openbox, xcompmgr): a capture
// of an ordinary window in a known colour under an overlay of another colour
// and a notch-like floating panel shows the window and neither of ours, at
// the reading size, as JPEG, while the screen, watched from a connection of
// its own as another program sees it, shows both of ours all along;
// the spotlight dims around its cut-out with a pill, lets a click through to
// xev and goes on Escape pressed in xev, which still gets the key.
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"

#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/SpotlightOverlayController.h"

#include <QCursor>
#include <QQuickView>
#include <QFile>
#include <QTemporaryDir>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QtPlugin>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <QCoro/QCoroTask>

#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <thread>

Q_IMPORT_QML_PLUGIN(Tessaline_ScreenAwarenessPlugin)

using namespace Tessaline;

using namespace Tessaline::Testing;

namespace {

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// A plain window filled with one colour.
class ColourWindow : public QRasterWindow
{
public:
    ColourWindow(QColor colour, Qt::WindowFlags flags) : m_colour(colour) { setFlags(flags); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

const QColor windowColour(200, 40, 60);
const QColor overlayColour(30, 200, 60);

// Looks at a few points of the screen on an X connection of its own, as
// another program would, over and over until it is stopped: how many looks
// it took, and in how many some point was not its colour.
class ScreenWatch
{
public:
    explicit ScreenWatch(QList<std::pair<QPoint, QColor>> points)
        : m_points(std::move(points)), m_thread([this] { watch(); })
    {
    }
    ~ScreenWatch() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    [[nodiscard]] int looks() const { return m_looks; }
    [[nodiscard]] int misses() const { return m_misses; }

private:
    void watch()
    {
        xcb_connection_t *c = xcb_connect(nullptr, nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        while (!m_stop && !xcb_connection_has_error(c)) {
            bool all = true;
            for (const auto &[point, colour] : m_points) {
                auto *image = xcb_get_image_reply(
                    c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(point.x()), qint16(point.y()), 1, 1, ~0u),
                    nullptr);
                if (!image)
                    continue;
                const uint8_t *bgr = xcb_get_image_data(image);
                all = all && near(QColor(bgr[2], bgr[1], bgr[0]), colour);
                std::free(image);
            }
            ++m_looks;
            if (!all)
                ++m_misses;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        xcb_disconnect(c);
    }

    QList<std::pair<QPoint, QColor>> m_points;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_looks = 0;
    std::atomic<int> m_misses = 0;
    std::thread m_thread;
};

} // namespace

class ScreenAwarenessDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void captureLeavesOutOurFloatingWindows()
    {
        Platform::X11DesktopWindows desktop;
        Platform::QtDisplayProbe displays(m_clock);
        Testing::FakePrivacyAccess privacy;
        privacy.statuses[Platform::PrivacyAccess::Kind::screenRecording] = Platform::PrivacyAccess::Status::granted;
        Platform::X11ScreenCapture screen;
        ScreenCaptureService service({screen, displays, privacy, [] { return QPointF(QCursor::pos()); }, {}});

        // An ordinary window of ours, managed by openbox, stays in the picture.
        ColourWindow ordinary(windowColour, Qt::Window);
        ordinary.setGeometry(200, 200, 800, 500);
        ordinary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ordinary));
        // An overlay over it and a floating panel like the notch.
        OverlayWindow overlay(desktop, QRect(300, 300, 400, 200));
        QTemporaryDir folder;
        QFile view(folder.filePath(QStringLiteral("Overlay.qml")));
        QVERIFY(view.open(QIODevice::WriteOnly));
        view.write("import QtQuick\nRectangle { color: \"" + overlayColour.name().toLatin1() + "\" }\n");
        view.close();
        overlay.setSource(QUrl::fromLocalFile(view.fileName()));
        overlay.present();
        // A floating panel drawn by Qt Quick, as the notch panel is.
        QQuickView panel;
        panel.setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
        QSurfaceFormat translucent = panel.format();
        translucent.setAlphaBufferSize(8);
        panel.setFormat(translucent);
        panel.setColor(Qt::transparent);
        QFile panelView(folder.filePath(QStringLiteral("Panel.qml")));
        QVERIFY(panelView.open(QIODevice::WriteOnly));
        panelView.write("import QtQuick\nRectangle { color: \"black\" }\n");
        panelView.close();
        panel.setResizeMode(QQuickView::SizeRootObjectToView);
        panel.setSource(QUrl::fromLocalFile(panelView.fileName()));
        panel.setGeometry(500, 220, 300, 60);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay));
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Both show on screen before the grab.
        QTRY_VERIFY(near(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(500, 400), overlayColour));
        QTRY_VERIFY(near(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(650, 250), Qt::black));
        // From here to the end of the grabs, the screen shows both.
        ScreenWatch watch({{QPoint(500, 400), overlayColour}, {QPoint(650, 250), Qt::black}});

        const std::optional<ScreenCapture> capture = QCoro::waitFor(service.capture(1200));
        QVERIFY(capture);
        QVERIFY(capture->pngData.startsWith("\xff\xd8\xff"));
        QCOMPARE(capture->displayBounds, QRectF(0, 0, 1920, 1080));
        QCOMPARE(capture->displayFrame, capture->displayBounds);
        const QImage picture = QImage::fromData(capture->pngData, "jpeg");
        QCOMPARE(picture.size(), QSize(1200, 675));
        Testing::QmlRenderHarness::savePng(picture, QStringLiteral("screen-capture"));
        const double scale = 1200.0 / 1920;
        const auto at = [&](int x, int y) { return picture.pixelColor(int(x * scale), int(y * scale)); };
        QVERIFY2(near(at(500, 400), windowColour), qPrintable(at(500, 400).name()));
        QVERIFY2(near(at(650, 250), windowColour), qPrintable(at(650, 250).name()));
        QVERIFY(near(at(250, 650), windowColour));
        // The display named by its RandR output id is captured again; an id
        // no display has gives nothing.
        QCOMPARE(capture->displayID, displays.displays().front().displayID);
        QVERIFY(QCoro::waitFor(service.capture(1200, capture->displayID)));
        QVERIFY(!QCoro::waitFor(service.capture(1200, capture->displayID + 1000)));
        // The picture at the guided size keeps the display's own size.
        const std::optional<ScreenCapture> large = QCoro::waitFor(service.capture(2400));
        QVERIFY(large);
        QCOMPARE(QImage::fromData(large->pngData, "jpeg").size(), QSize(1920, 1080));
        // The quality follows the size: 0.82 for reading is smaller than 0.92.
        const QImage same = QImage::fromData(large->pngData, "jpeg");
        QVERIFY(ScreenCaptureService::pngData(same, 0.82)->size() < ScreenCaptureService::pngData(same, 0.92)->size());

        // Our windows stayed on the screen through every grab.
        QTest::qWait(200);
        watch.stop();
        QVERIFY(watch.looks() > 20);
        QVERIFY2(watch.misses() == 0, qPrintable(QStringLiteral("%1 of %2 looks at the screen missed our windows")
                                                     .arg(watch.misses()).arg(watch.looks())));

        // Shared memory and plain GetImage read the same pixels.
        Platform::X11ScreenCapture plain(Platform::X11ScreenCapture::Transfer::plainGetImage);
        const auto viaShm = screen.grabDevicePixels(QRect(0, 0, 1920, 1080));
        const auto viaPlain = plain.grabDevicePixels(QRect(0, 0, 1920, 1080));
        QVERIFY(viaShm && viaPlain);
        QCOMPARE(viaShm->pixelColor(500, 400), viaPlain->pixelColor(500, 400));
    }

    void captureWithoutPermissionAsksAndOffersTheGuide()
    {
        Platform::QtDisplayProbe displays(m_clock);
        Testing::FakePrivacyAccess privacy;
        privacy.statuses[Platform::PrivacyAccess::Kind::screenRecording] = Platform::PrivacyAccess::Status::denied;
        Platform::X11ScreenCapture screen;
        int offers = 0;
        ScreenCaptureService service({screen, displays, privacy, [] { return QPointF(); }, [&offers] { ++offers; }});
        QVERIFY(!QCoro::waitFor(service.capture(1200)));
        QCOMPARE(offers, 1);
        QVERIFY(!QCoro::waitFor(service.capture(1200, 123456u)));
        QCOMPARE(offers, 2);
    }

    void spotlightDimsAroundItsRegionsLetsClicksThroughAndGoesOnEscape()
    {
        QProcess xev;
        xev.setProcessChannelMode(QProcess::MergedChannels);
        xev.start(QStringLiteral("xev"), {"-geometry", "1880x1000+10+40", "-event", "keyboard", "-event", "button"});
        QVERIFY(xev.waitForStarted());
        QByteArray found;
        QTRY_VERIFY_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Event Tester$"}, &found), 10000);
        const QString xevWindow = QString::fromLatin1(found.trimmed().split('\n').first());
        QByteArray log;
        const auto seen = [&](const char *what) {
            log += xev.readAll();
            return int(log.count(what));
        };
        QVERIFY(xdotool({"windowactivate", "--sync", xevWindow}));
        QTest::qWait(200);
        const QImage before = QGuiApplication::primaryScreen()->grabWindow(0).toImage();

        Platform::X11DesktopWindows desktop;
        Platform::X11GlobalInput input;
        SpotlightOverlayController spotlight({m_clock, desktop, &input});
        ScreenHighlight highlight;
        highlight.displayFrame = QRectF(0, 0, 1920, 1080);
        highlight.displayBounds = highlight.displayFrame;
        highlight.regions << ScreenHighlight::Region{QRectF(0.25, 0.25, 0.25, 0.25), QStringLiteral("Export"), 1};
        spotlight.show(highlight, std::chrono::seconds(5));
        QVERIFY(spotlight.window());
        QVERIFY(QTest::qWaitForWindowExposed(spotlight.window()));

        // Outside the cut-out the screen is dimmed to 40 %; inside it is as
        // it was; the pill sits 26 above the cut-out's top.
        QImage shot;
        const auto dimmed = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QColor out = shot.pixelColor(1500, 900);
            const QColor was = before.pixelColor(1500, 900);
            return std::abs(out.value() - was.value() * 0.4) < 20
                   && near(shot.pixelColor(720, 400), before.pixelColor(720, 400), 8);
        };
        QTRY_VERIFY_WITH_TIMEOUT(dimmed(), 10000);
        Testing::QmlRenderHarness::savePng(shot, QStringLiteral("spotlight"));
        // The pill: dark glass around a white step disc, centred at (720, 238).
        const QPointF pill = SpotlightLayout::pillCenter(
            SpotlightLayout::regionFrame(QRectF(0.25, 0.25, 0.25, 0.25), QSizeF(1920, 1080)));
        QCOMPARE(pill, QPointF(720, 238));
        int bright = 0;
        int dark = 0;
        for (int y = 226; y <= 250; ++y)
            for (int x = 680; x <= 760; ++x) {
                const int value = shot.pixelColor(x, y).value();
                bright += value > 200;
                dark += value < 60;
            }
        QVERIFY2(bright > 20 && dark > 20, qPrintable(QStringLiteral("%1 bright, %2 dark").arg(bright).arg(dark)));

        // A click in the dimmed part reaches xev; the spotlight stays.
        const int clicks = seen("ButtonPress event");
        QVERIFY(xdotool({"mousemove", "1500", "900", "click", "1"}));
        QTRY_COMPARE(seen("ButtonPress event"), clicks + 1);
        QVERIFY(spotlight.window());

        // Escape in xev removes it, and xev gets the key too.
        const int keys = seen("KeyPress event");
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!spotlight.window());
        QTRY_COMPARE(seen("KeyPress event"), keys + 1);
        QVERIFY(!spotlight.isWatchingEscape());

        xev.kill();
        xev.waitForFinished();
    }

    void spotlightTimerFadeAndReplacement()
    {
        Platform::X11DesktopWindows desktop;
        SpotlightOverlayController spotlight({m_clock, desktop, nullptr});
        ScreenHighlight highlight;
        highlight.displayFrame = QRectF(0, 0, 1920, 1080);
        spotlight.show(highlight, std::chrono::seconds(5));
        QVERIFY(spotlight.regions().isEmpty());
        QPointer<OverlayWindow> first = spotlight.window();
        // A second spotlight replaces the first at once; the first timer does
        // nothing later.
        highlight.regions << ScreenHighlight::Region{QRectF(0, 0, 0.1, 0.1), QString(), std::nullopt};
        m_clock.advance(std::chrono::seconds(3));
        spotlight.show(highlight, std::chrono::seconds(5));
        QVERIFY(!first);
        QVERIFY(!spotlight.regions().first().toMap().value("hasPill").toBool());
        m_clock.advance(std::chrono::seconds(3));
        QVERIFY(spotlight.window());
        // A fade, then a new spotlight before it ends: the new one stays.
        spotlight.fadeOut(std::chrono::milliseconds(600));
        QVERIFY(spotlight.fading());
        spotlight.show(highlight, std::chrono::seconds(5));
        QVERIFY(!spotlight.fading());
        m_clock.advance(std::chrono::seconds(1));
        QVERIFY(spotlight.window());
        m_clock.advance(std::chrono::seconds(5));
        QVERIFY(!spotlight.window());
        spotlight.fadeOut(std::chrono::milliseconds(600));
        QVERIFY(!spotlight.fading());
        // A duration of 0 removes it right after it is shown.
        spotlight.show(highlight, Duration::zero());
        m_clock.advance(std::chrono::milliseconds(1));
        QVERIFY(!spotlight.window());
    }

private:
    Testing::ManualClock m_clock;
};

QTEST_MAIN(ScreenAwarenessDesktopTest)
#include "ScreenAwarenessDesktopTest.moc"
