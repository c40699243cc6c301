// The real delegate on an X server with a window manager and a compositor,
// beside another application's window (xev, which prints every key and
// button it gets): Escape pressed while xev has the keyboard takes a card
// away and closes the notch, and xev still gets the key; the glow around the
// screen is drawn above xev, below the notch, and lets clicks through; the
// displays going dark, as the platform's system events read their power
// level, close the open notch.
#include "FakeAccessibility.h"
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "Platform/Linux/LogindSystemEvents.h"
#include "Platform/Linux/NoHaptics.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Notch/NotchViewModel.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QCursor>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

using namespace Tessaline;
using Stance = NotchViewModel::Stance;

using namespace Tessaline::Testing;

namespace {

// Whether `upper` is stacked above `lower`'s top-level frame, as the X server has them.
bool isAbove(WId upper, WId lower)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_window_t frame = xcb_window_t(lower);
    for (;;) {
        auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, frame), nullptr);
        if (!tree)
            break;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root || parent == XCB_NONE)
            break;
        frame = parent;
    }
    auto *tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    int up = -1, low = -1;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (children[i] == xcb_window_t(upper))
            up = i;
        if (children[i] == frame)
            low = i;
    }
    std::free(tree);
    xcb_disconnect(connection);
    return up >= 0 && low >= 0 && up > low;
}

// Inside the open notch (520 wide on a 1920-wide screen), beyond the hinting
// one, over xev's window.
const QPoint insideTheOpenNotchOnly(1160, 60);

bool isGlowColour(QRgb pixel)
{
    const QColor glow = ScreenGlowBorderView::systemBlue;
    return std::abs(qRed(pixel) - glow.red()) <= 12 && std::abs(qGreen(pixel) - glow.green()) <= 12
           && std::abs(qBlue(pixel) - glow.blue()) <= 12;
}

} // namespace

class ShellDesktopTest : public QObject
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
        services.defaults->setBool(QStringLiteral("Tessaline.onboardingCompleted"), true);
        services.loginItems = std::make_unique<Testing::FakeLoginItems>();
        services.displays = std::make_unique<Platform::QtDisplayProbe>(*m_clock);
        services.input = std::make_unique<Platform::X11GlobalInput>();
        services.windows = std::make_unique<Platform::X11DesktopWindows>();
        services.haptics = std::make_unique<Platform::NoHaptics>();
        services.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        services.accessibility = std::make_unique<Testing::FakeAccessibility>();
        services.pasteboard = std::make_unique<Testing::FakePasteboard>();
        services.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        // No logind here; the displays' power level is read every second on
        // the clock, from what the test says it is (Xvfb has no DPMS).
        services.systemEvents = std::make_unique<Platform::LogindSystemEvents>(
            QDBusConnection(QStringLiteral("no system bus")), m_clock, [this] { return m_displaysDark; });
        services.terminate = [](int) {};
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
        QTRY_VERIFY(m_delegate->didRestoreAuthentication());
        m_clock->advance(PermissionsOnboarding::launchSplashFallback + PermissionsOnboarding::launchSplashCloseDelay);
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::resting);
        m_panel = m_delegate->window();
        QVERIFY(QTest::qWaitForWindowExposed(m_panel));

        // Another application over nearly the whole screen, below the notch.
        m_xev.setProcessChannelMode(QProcess::MergedChannels);
        m_xev.start(QStringLiteral("xev"), {"-geometry", "1880x1000+10+40", "-event", "keyboard", "-event", "button"});
        QVERIFY(m_xev.waitForStarted());
        QByteArray found;
        QTRY_VERIFY_WITH_TIMEOUT(
            runTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Event Tester$"}, &found), 10000);
        m_xevWindow = found.trimmed().split('\n').first();
        QTRY_VERIFY(isAbove(m_panel->winId(), m_xevWindow.toULongLong()));
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        // Requests and screen grabs the delegate left running end from the
        // event loop.
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        m_xev.kill();
        m_xev.waitForFinished();
    }

    void escapeInAnotherApplicationDismissesTheCardAndClosesTheNotch()
    {
        // xev has the keyboard; none of our windows does.
        QVERIFY(xdotool({"windowactivate", "--sync", QString::fromLatin1(m_xevWindow)}));
        QTRY_VERIFY(!QGuiApplication::focusWindow());

        ProactiveCoordinator &cards = m_delegate->proactive();
        ProactiveCandidate card;
        card.id = QStringLiteral("card-1");
        card.kind = ProactiveKind::meeting;
        card.title = QStringLiteral("Design review");
        cards.present(card);
        QVERIFY(cards.hasCard());
        m_delegate->viewModel().open(true);
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::open);
        // The card leaves the keyboard with xev.
        QTest::qWait(300);
        QVERIFY(!QGuiApplication::focusWindow());

        const int before = keyPressesSeenByXev();
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_VERIFY(!cards.hasCard());
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::resting);
        // Listening takes nothing away: xev got the key as well.
        QTRY_COMPARE(keyPressesSeenByXev(), before + 1);
        QVERIFY(m_xevLog.contains("(keysym 0xff1b, Escape)"));

        // A second Escape, with nothing left to step back from, changes nothing.
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(keyPressesSeenByXev(), before + 2);
        QCOMPARE(m_delegate->viewModel().stance(), Stance::resting);
    }

    void theGlowBordersTheScreenAboveOthersBelowTheNotchAndLetsClicksThrough()
    {
        QVERIFY(xdotool({"mousemove", "960", "540"}));
        m_delegate->showScreenGlow();
        QWindow *glow = m_delegate->screenGlow().window();
        QVERIFY(glow);
        QVERIFY(QTest::qWaitForWindowExposed(glow));
        QCOMPARE(glow->geometry(), QRect(0, 0, 1920, 1080));
        QTRY_VERIFY(isAbove(glow->winId(), m_xevWindow.toULongLong()));
        QTRY_VERIFY(isAbove(m_panel->winId(), glow->winId()));

        // The border shows along the edges; inside, whatever was there shows.
        QScreen *screen = QGuiApplication::primaryScreen();
        QImage shot;
        const auto drawn = [&] {
            shot = screen->grabWindow(0).toImage();
            return isGlowColour(shot.pixel(1, 540)) && isGlowColour(shot.pixel(960, 1078))
                   && isGlowColour(shot.pixel(1918, 540)) && !isGlowColour(shot.pixel(960, 540));
        };
        QElapsedTimer waited;
        waited.start();
        while (!drawn() && waited.elapsed() < 10000)
            QTest::qWait(100);
        const QString saved = Testing::QmlRenderHarness::savePng(shot, QStringLiteral("screen-glow"));
        qInfo("screenshot: %s", qPrintable(saved));
        QVERIFY2(drawn(), qPrintable(QStringLiteral("%1 %2").arg(shot.pixel(1, 540), 8, 16).arg(shot.pixel(960, 1078), 8, 16)));

        // A click inside the glow reaches the window below it, on the border
        // (xev's left edge lies under the ring) as well.
        const int before = buttonPressesSeenByXev();
        QVERIFY(xdotool({"mousemove", "700", "500", "click", "1"}));
        QTRY_COMPARE(buttonPressesSeenByXev(), before + 1);
        QVERIFY(xdotool({"mousemove", "16", "540", "click", "1"}));
        QTRY_COMPARE(buttonPressesSeenByXev(), before + 2);

        m_delegate->screenGlow().hide();
        QVERIFY(!m_delegate->screenGlow().window());
    }

    void theVoiceKeyHeldStartsTheTrailAndItsReleaseEndsIt()
    {
        PointerTrail &trail = m_delegate->pointerTrail();
        QVERIFY(xdotool({"mousemove", "600", "500"}));
        QVERIFY(xdotool({"keydown", "Control_L"}));
        QTRY_VERIFY(trail.isRecording());
        // One trail window per screen, above xev, below the notch, taking no
        // clicks.
        QCOMPARE(trail.windows().size(), std::size_t(QGuiApplication::screens().size()));
        OverlayWindow *window = trail.windows().front();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(isAbove(window->winId(), m_xevWindow.toULongLong()));
        QTRY_VERIFY(isAbove(m_panel->winId(), window->winId()));
        // The pointer moves right while the key is held: the trail follows.
        for (int x = 600; x <= 900; x += 50) {
            QVERIFY(xdotool({"mousemove", QString::number(x), "500"}));
            m_clock->advance(PointerTrail::tickInterval * 6);
        }
        QTRY_VERIFY(QCursor::pos().x() == 900);
        QVERIFY(trail.samples().size() > 10);
        QVERIFY(trail.views().front()->points().size() >= 2);
        QImage shot;
        const auto drawn = [&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0, 560, 440, 400, 120).toImage();
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, 60);
                if (c.blue() > 200 && c.red() < 120 && c.green() > 100)
                    return true;
            }
            return false;
        };
        // The trail is the last 0.55 s: move a little so it is fresh.
        QVERIFY(xdotool({"mousemove", "880", "500"}));
        m_clock->advance(PointerTrail::tickInterval * 3);
        QTRY_VERIFY_WITH_TIMEOUT(drawn(), 5000);
        qInfo("screenshot: %s", qPrintable(Testing::QmlRenderHarness::savePng(shot, QStringLiteral("pointer-trail"))));

        // A hold is the key's own time down, as the desktop timed its events.
        QTest::qWait(400);
        QVERIFY(xdotool({"keyup", "Control_L"}));
        // The hotkey confirms a release after a moment on the clock.
        QTRY_VERIFY((m_clock->advance(PointerTrail::tickInterval), !trail.isRecording()));
        QVERIFY(trail.isFading());
        m_clock->advance(seconds(PointerTrail::fadeDuration) + PointerTrail::tickInterval * 2);
        QVERIFY(trail.windows().empty());
        // The spoken question had no words: the notch closes again.
        m_clock->advance(std::chrono::seconds(2));
    }

    // The displays go dark without the machine sleeping: the open notch
    // closes, the conversation starts afresh and analytics pauses its
    // heartbeat; lit again, nothing opens.
    void theScreensGoingDarkCloseTheOpenNotch()
    {
        ChatMessage answer;
        answer.id = QUuid::createUuid();
        answer.text = QStringLiteral("Ten o'clock.");
        m_delegate->conversation().setMessages({answer});
        m_delegate->viewModel().open(true);
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::open);
        QTRY_VERIFY_WITH_TIMEOUT((settle(), isDark(pixelAt(insideTheOpenNotchOnly))), 5000);

        m_displaysDark = true;
        m_clock->advance(std::chrono::seconds(1));
        QCOMPARE(m_delegate->viewModel().stance(), Stance::resting);
        QVERIFY(m_delegate->conversation().messages().isEmpty());
        // Analytics sends no heartbeat while they are dark.
        QVERIFY(m_delegate->analytics().isSuspended());
        QTRY_VERIFY_WITH_TIMEOUT((settle(), !isDark(pixelAt(insideTheOpenNotchOnly))), 5000);
        qInfo("screenshot: %s", qPrintable(Testing::QmlRenderHarness::savePng(
                                    QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1920, 200).toImage(),
                                    QStringLiteral("notch-closed-by-dark-screens"))));

        m_displaysDark = false;
        m_clock->advance(std::chrono::seconds(1));
        QVERIFY(!m_delegate->analytics().isSuspended());
        settle();
        QCOMPARE(m_delegate->viewModel().stance(), Stance::resting);
    }

private:
    // Lets the notch's motion, which runs on the manual clock, play out.
    void settle()
    {
        for (int step = 0; step < 40; ++step) {
            m_clock->advance(std::chrono::milliseconds(20));
            QTest::qWait(5);
        }
    }

    static QRgb pixelAt(QPoint point)
    {
        return QGuiApplication::primaryScreen()->grabWindow(0, point.x(), point.y(), 1, 1).toImage().pixel(0, 0);
    }

    int keyPressesSeenByXev()
    {
        m_xevLog += m_xev.readAll();
        return int(m_xevLog.count("KeyPress event"));
    }

    int buttonPressesSeenByXev()
    {
        m_xevLog += m_xev.readAll();
        return int(m_xevLog.count("ButtonPress event"));
    }

    Testing::ManualClock m_backendClock;
    Testing::FakeBackend m_backend{m_backendClock};
    // The speech engines' scripted side.
    Testing::SpeechRig m_speech{m_backendClock};
    Testing::ManualClock *m_clock = nullptr;
    std::unique_ptr<AppDelegate> m_delegate;
    NotchWindow *m_panel = nullptr;
    QProcess m_xev;
    QByteArray m_xevWindow;
    QByteArray m_xevLog;
    // The displays' power level as the system events read it: dark or lit.
    std::optional<bool> m_displaysDark = false;
};

QTEST_MAIN(ShellDesktopTest)
#include "ShellDesktopTest.moc"
