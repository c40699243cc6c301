// The real notch panel on an X server with a window manager and a
// compositor: clicks made with xdotool (XTest) go to the drawn notch or pass
// through to another application's window below it (xev, which reports
// every press it gets), the top edge opens the notch, a click elsewhere
// closes it, and a full-screen window is seen and stays below the notch.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeAccessibility.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11Coordinates.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/NoHaptics.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Notch/NotchViewModel.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Notch/OverlaySpace.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/SpeechService.h"
#include "QmlRenderHarness.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QSignalSpy>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>


using namespace Tessaline;
using Stance = NotchViewModel::Stance;

namespace {

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool click(int x, int y, int button = 1)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {"mousemove", QString::number(x), QString::number(y), "click",
                                              QString::number(button)});
    return xdotool.waitForFinished(10000) && xdotool.exitCode() == 0;
}

bool xdotoolMove(int x, int y)
{
    return run(QStringLiteral("xdotool"), {"mousemove", QString::number(x), QString::number(y)});
}

// Counts the mouse presses a window receives.
class PressCounter : public QObject
{
public:
    explicit PressCounter(QWindow *window) { window->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return false;
    }
};

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

// The X server's own view of the windows.
class Server
{
public:
    Server() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Server() { xcb_disconnect(m_connection); }

    // The input region of a window, in device pixels.
    QList<QRect> inputRegion(WId window)
    {
        auto *reply = xcb_shape_get_rectangles_reply(
            m_connection, xcb_shape_get_rectangles(m_connection, xcb_window_t(window), XCB_SHAPE_SK_INPUT), nullptr);
        QList<QRect> rects;
        if (!reply)
            return rects;
        const xcb_rectangle_t *r = xcb_shape_get_rectangles_rectangles(reply);
        for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
            rects << QRect(r[i].x, r[i].y, r[i].width, r[i].height);
        std::free(reply);
        return rects;
    }

    // Whether `upper` is stacked above the top-level frame that holds `lower`.
    bool isAbove(WId upper, WId lower)
    {
        const xcb_window_t frame = topLevel(xcb_window_t(lower));
        auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        const xcb_window_t *children = xcb_query_tree_children(tree);
        int up = -1, low = -1;
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (children[i] == xcb_window_t(upper))
                up = i;
            if (children[i] == frame)
                low = i;
        }
        std::free(tree);
        return up >= 0 && low >= 0 && up > low;
    }

private:
    xcb_window_t topLevel(xcb_window_t window)
    {
        for (;;) {
            auto *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
            if (!tree)
                return window;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root || parent == XCB_NONE)
                return window;
            window = parent;
        }
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
};

} // namespace

class NotchDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        importNotchViews();
        AppServices services;
        auto clock = std::make_unique<Testing::ManualClock>();
        m_clock = clock.get();
        services.clock = std::move(clock);
        services.defaults = std::make_unique<Preferences>(std::make_shared<MemoryPreferencesStore>(),
                                                          QStringLiteral("com.marrowfinches.tessaline"));
        // Nothing listens there: the launch's analytics configuration stays on this machine.
        services.defaults->setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:9"));
        services.defaults->setBool(QStringLiteral("Tessaline.onboardingCompleted"), true);
        services.loginItems = std::make_unique<Testing::FakeLoginItems>();
        services.displays = std::make_unique<Platform::QtDisplayProbe>(*m_clock);
        auto input = std::make_unique<Platform::X11GlobalInput>();
        m_input = input.get();
        services.input = std::move(input);
        auto windows = std::make_unique<Platform::X11DesktopWindows>();
        m_windows = windows.get();
        services.windows = std::move(windows);
        services.haptics = std::make_unique<Platform::NoHaptics>();
        services.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        services.accessibility = std::make_unique<Testing::FakeAccessibility>();
        services.pasteboard = std::make_unique<Testing::FakePasteboard>();
        services.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        services.systemEvents = std::make_unique<Platform::SystemEvents>();
        services.terminate = [this](int status) { m_terminations << status; };
        services.runModalAlert = [](const ModalAlert &) { return 0; };
        services.speech = m_speech.platform();
        // A signed-in user of the loopback backend.
        m_backend.serveStandardAccount({});
        QVERIFY(m_backend.listen());
        services.defaults->setString(AppConfig::backendBaseURLKey, m_backend.baseURL().toString());
        auto keychain = std::make_unique<Testing::FakeKeychain>();
        Testing::seedSession(*keychain, m_backend, QStringLiteral("dev@example.com"), m_clock->wallNow().addSecs(3600));
        services.keychain = std::move(keychain);
        m_delegate = std::make_unique<AppDelegate>(std::move(services));
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(m_terminations.isEmpty());
        QTRY_VERIFY(m_delegate->didRestoreAuthentication());
        // The launch splash plays to its end.
        m_clock->advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::resting);
        m_panel = m_delegate->window();
        QVERIFY(m_panel);
        QVERIFY(QTest::qWaitForWindowExposed(m_panel));
        QVERIFY(m_windows->canKeepAbove());

        // Another application's window below the top centre of the screen.
        m_below.setProcessChannelMode(QProcess::MergedChannels);
        m_below.start(QStringLiteral("xev"), {"-geometry", "1700x900+100+100", "-event", "button"});
        QVERIFY(m_below.waitForStarted());
        QByteArray found;
        QTRY_VERIFY_WITH_TIMEOUT(
            run(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Event Tester$"}, &found), 10000);
        m_belowWindow = found.trimmed().split('\n').first().toULongLong();
        // The panel is raised over it again.
        QTRY_VERIFY(m_server.isAbove(m_panel->winId(), m_belowWindow));
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        // Requests the delegate left running end from the event loop.
        QCoreApplication::processEvents();
        m_below.kill();
        m_below.waitForFinished();
    }

    void panelHangsFromTheTopCentreWithTheClosedNotchAsItsInputRegion()
    {
        // Xvfb's screen has no laptop panel and no desktop panel: the primary
        // screen carries a 185 × 32 housing.
        QCOMPARE(m_panel->geometry(), QRect(960 - 580, 0, 1160, 680));
        QCOMPARE(m_delegate->viewModel().closedSize(), QSizeF(185, 32));
        // The launch splash opened and closed the notch; the drawn size comes
        // back to within the half point the view reports changes by.
        QTRY_VERIFY(isClosed(m_delegate->viewModel().drawnSize()));
        QTRY_COMPARE(m_server.inputRegion(m_panel->winId()),
                     QList<QRect>{Platform::X11Coordinates::toDevicePixels(m_panel->notchRect(), 1)});
        QCOMPARE(m_server.inputRegion(m_panel->winId()).first().topLeft(), QPoint(487, 0));
    }

    void clicksOnTheNotchReachItAndOthersPassThrough()
    {
        PressCounter onPanel(m_panel);
        const int below = pressesBelow();
        QVERIFY(click(960, 10));
        QTRY_COMPARE(onPanel.presses, 1);
        QCOMPARE(pressesBelow(), below);

        // Inside the panel's rectangle, outside the drawn notch.
        QVERIFY(click(1300, 300));
        QTRY_COMPARE(pressesBelow(), below + 1);
        QCOMPARE(onPanel.presses, 1);
        // The click on the notch opened it; folded again, it draws the closed size.
        QCOMPARE(m_delegate->viewModel().stance(), Stance::open);
        m_delegate->viewModel().close();
        QTRY_VERIFY(isClosed(m_delegate->viewModel().drawnSize()));
    }

    void inputRegionFollowsTheDrawnSize()
    {
        PressCounter onPanel(m_panel);
        const int below = pressesBelow();
        m_delegate->viewModel().setDrawnSize(QSizeF(460, 200));
        QTRY_COMPARE(m_server.inputRegion(m_panel->winId()), QList<QRect>{QRect(350, 0, 460, 200)});
        QVERIFY(click(960 + 200, 150));
        QTRY_COMPARE(onPanel.presses, 1);
        QCOMPARE(pressesBelow(), below);

        m_delegate->viewModel().setDrawnSize(QSizeF(185, 32));
        QTRY_COMPARE(m_server.inputRegion(m_panel->winId()), QList<QRect>{QRect(487, 0, 186, 32)});
        QVERIFY(click(960 + 200, 150));
        QTRY_COMPARE(pressesBelow(), below + 1);
        QCOMPARE(onPanel.presses, 1);
    }

    void topEdgeClickOpensAndAnOutsideClickCloses()
    {
        NotchViewModel &notch = m_delegate->viewModel();
        PressCounter onPanel(m_panel);
        // The monitors hear of each click before this spy does.
        QSignalSpy heard(m_input, &Platform::GlobalInput::buttonPressed);
        // Beside the drawn notch, outside the band: nothing.
        QVERIFY(click(960 + 150, 0));
        QTRY_COMPARE(heard.count(), 1);
        QCOMPARE(notch.stance(), Stance::resting);

        // Beside the drawn notch, within the band: the click passes through
        // the panel and still opens it.
        QVERIFY(click(960 + 120, 0));
        QTRY_COMPARE(notch.stance(), Stance::open);
        QCOMPARE(onPanel.presses, 0);
        QTRY_VERIFY(m_panel->isActive());

        // Too soon after opening: the click is the tail of the opening.
        QVERIFY(click(1300, 300));
        QTRY_COMPARE(heard.count(), 3);
        QCOMPARE(notch.stance(), Stance::open);

        m_clock->advance(seconds(0.4));
        // On one of our own windows (the open notch's question field) a
        // click is not outside.
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = m_panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("questionField"))));
        QTRY_VERIFY(field->height() > 0 && field->isVisible());
        // The field moves down as the notch grows: aim once it has stopped.
        QPointF lastCentre;
        int stillFor = 0;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const QPointF centre =
                                         field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2));
                                     stillFor = centre == lastCentre ? stillFor + 1 : 0;
                                     lastCentre = centre;
                                     return stillFor >= 4;
                                 }()),
                                 10000);
        const QPoint onField = field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)).toPoint();
        // Once the opening notch has grown over the field.
        QTRY_VERIFY(std::ranges::any_of(m_server.inputRegion(m_panel->winId()), [&](const QRect &rect) {
            return rect.contains(onField - m_panel->geometry().topLeft());
        }));
        QVERIFY(click(onField.x(), onField.y()));
        QTRY_COMPARE(onPanel.presses, 1);
        qWarning() << "DBG onField" << onField << "now" << field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)) << field->size() << field->opacity() << field->isEnabled() << m_delegate->viewModel().drawnSize();
        QTest::qWait(500);
        qWarning() << "DBG later" << field->mapToGlobal(QPointF(field->width() / 2, field->height() / 2)) << field->size() << m_delegate->viewModel().drawnSize();
        QCOMPARE(notch.stance(), Stance::open);
        const int below = pressesBelow();
        QVERIFY(click(1300, 300));
        QTRY_COMPARE(notch.stance(), Stance::resting);
        QCOMPARE(pressesBelow(), below + 1);
        QTRY_VERIFY(!m_panel->isActive());
    }

    // While an answer is spoken, the closed notch of the running
    // application widens and its left flank shows the voice ring moving
    // with the levels of the voice.
    void theSpeakingRingShowsWhileAnAnswerIsSpoken()
    {
        // The closed notch, the pointer away from it.
        QVERIFY(xdotoolMove(300, 700));
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::resting);
        SpeechService &speech = *m_delegate->conversation().speech();
        Testing::SpeechRig::stageOutput(speech, SpeechOutputPhase::speaking);
        QTimer voice;
        double t = 0;
        connect(&voice, &QTimer::timeout, this, [&] {
            t += 0.03;
            speech.outputLevels()->push(0.35 + 0.45 * std::abs(std::sin(5 * t)));
        });
        voice.start(30);
        // The speaking strip widens the closed notch to 297 points; the ring
        // is the left flank box, 10 … 66 in from its left side.
        const double notchLeft = 960 - 148.5;
        const QRect flank(int(notchLeft + 10), 0, 56, 32);
        const auto litPixels = [&](const QImage &shot) {
            int lit = 0;
            for (int y = flank.top(); y <= flank.bottom(); ++y)
                for (int x = flank.left(); x <= flank.right(); ++x) {
                    // The wave gradient's colours, not the grey desktop.
                    const QRgb p = shot.pixel(x, y);
                    lit += std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 40 ? 1 : 0;
                }
            return lit;
        };
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage(), litPixels(shot) > 20), 10000);
        QTest::qWait(300);
        const QImage later = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        QVERIFY(litPixels(later) > 20);
        QVERIFY2(later.copy(flank) != shot.copy(flank), "the ring stands still while the voice moves");
        qInfo("screenshot: %s", qPrintable(Testing::QmlRenderHarness::savePng(later.copy(QRect(760, 0, 400, 60)), QStringLiteral("speaking-ring-desktop"))));
        Testing::QmlRenderHarness::savePng(later.copy(flank).scaled(flank.size() * 8), QStringLiteral("speaking-ring-desktop-zoomed"));
        // Black around the ring: the notch itself.
        const QRgb beside = later.pixel(int(notchLeft + 100), 16);
        QVERIFY(qRed(beside) < 16 && qGreen(beside) < 16 && qBlue(beside) < 16);
        voice.stop();
        Testing::SpeechRig::stageOutput(speech, SpeechOutputPhase::idle);
        QTRY_VERIFY(litPixels(QGuiApplication::primaryScreen()->grabWindow(0).toImage()) == 0);
    }

    void fullScreenWindowIsSeenAndStaysBelowTheNotch()
    {
        QSignalSpy spaceChanged(m_windows, &Platform::DesktopWindows::activeSpaceChanged);
        QVERIFY(!FullScreenSpaces::isShowingOne(*m_windows));
        Backdrop fullScreen;
        fullScreen.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&fullScreen));
        QTRY_VERIFY(FullScreenSpaces::isShowingOne(*m_windows));
        QTRY_VERIFY(!spaceChanged.isEmpty());
        QTRY_VERIFY(m_server.isAbove(m_panel->winId(), fullScreen.winId()));

        PressCounter onPanel(m_panel), onFullScreen(&fullScreen);
        QVERIFY(click(960, 10));
        QTRY_COMPARE(onPanel.presses, 1);
        QVERIFY(click(200, 500));
        QTRY_COMPARE(onFullScreen.presses, 1);

        fullScreen.hide();
        QTRY_VERIFY(!FullScreenSpaces::isShowingOne(*m_windows));
    }

private:
    // The notch has come to rest at the closed size, and the drawn size it
    // reported is within the half point the view reports changes by.
    bool isClosed(QSizeF drawn) const
    {
        const QQuickItem *shape = m_panel->rootObject()->findChild<QQuickItem *>(QStringLiteral("notch"));
        return shape && shape->size() == QSizeF(185, 32) && std::abs(drawn.width() - 185) <= 0.5
               && std::abs(drawn.height() - 32) <= 0.5;
    }

    // The presses xev has reported so far.
    int pressesBelow()
    {
        m_belowLog += m_below.readAll();
        return int(m_belowLog.count("ButtonPress event"));
    }

    Server m_server;
    Testing::ManualClock m_backendClock;
    Testing::FakeBackend m_backend{m_backendClock};
    Testing::SpeechRig m_speech{m_backendClock};
    Testing::ManualClock *m_clock = nullptr;
    Platform::X11DesktopWindows *m_windows = nullptr;
    Platform::X11GlobalInput *m_input = nullptr;
    QList<int> m_terminations;
    std::unique_ptr<AppDelegate> m_delegate;
    NotchWindow *m_panel = nullptr;
    QProcess m_below;
    WId m_belowWindow = 0;
    QByteArray m_belowLog;
};

QTEST_MAIN(NotchDesktopTest)
#include "NotchDesktopTest.moc"
