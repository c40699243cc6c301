// The running delegate with the session's players and media keys: a test
// player on a bus of the test's own reaches the notch through the real
// adapter, and a volume key pressed with xdotool shows the display line,
// which folds away with the notch when it closes: no frame drawn meanwhile
// shows the player (its red cover) or the question field in its place.
#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeAccessibility.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "SeededSession.h"
#include "SpeechRig.h"
#include "Platform/Linux/NoHaptics.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Features/Onboarding/PermissionsOnboarding.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Features/ScreenAwareness/ScreenGlowController.h"
#include "Tessaline/Notch/NotchViewModel.h"
#include "Tessaline/Notch/NotchWindow.h"
#include "Tessaline/Turn/AppConfig.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>

#include "FakeOutputVolume.h"
#include "MprisTestPlayer.h"
#include "PrivateSessionBus.h"
#include "Platform/Linux/X11MediaKeys.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Features/SystemHUD/SystemHUDMonitor.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

using namespace Tessaline;
using Stance = NotchViewModel::Stance;

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    QElapsedTimer timer;
    timer.start();
    // The key's decision is taken on this thread: keep its event loop going.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 10000)
        QTest::qWait(5);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString saveScreen(const QString &name)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(0, 0, 1920, 300);
    return Testing::QmlRenderHarness::savePng(shot, name);
}

// The player's cover: one strong red, which nothing else in the notch draws.
const QColor coverColour(220, 30, 30);

bool isCoverRed(QRgb pixel)
{
    return qRed(pixel) > 150 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// How many pixels of `frame` show the cover.
int coverPixels(const QImage &frame)
{
    int count = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            count += isCoverRed(frame.pixel(x, y)) ? 1 : 0;
    return count;
}

// Whether an item is drawn at all: shown, and not faded out on its way up.
bool isDrawn(const QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    double opacity = 1;
    for (const QQuickItem *level = item; level; level = level->parentItem())
        opacity *= level->opacity();
    return opacity > 0.01;
}

} // namespace

class MediaDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        importNotchViews();
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("TESSALINE_NOWPLAYING_ADAPTER", TESSALINE_NOWPLAYING_PROGRAM);
        QVERIFY(m_bus.isRunning());
        m_player = std::make_unique<Testing::MprisTestPlayer>(m_bus.connect(QStringLiteral("player")), QStringLiteral("testplayer"));
        QVERIFY(m_player->isRegistered());
        m_player->properties = {{QStringLiteral("PlaybackStatus"), QStringLiteral("Playing")}};
        QImage cover(64, 64, QImage::Format_RGB32);
        cover.fill(coverColour);
        const QString coverFile = m_runtime.filePath(QStringLiteral("cover.png"));
        QVERIFY(cover.save(coverFile));
        m_player->setMetadata(QStringLiteral("Night Drive"), QStringLiteral("The Test Band"), 200'000'000,
                              QUrl::fromLocalFile(coverFile).toString());
        m_player->position = 50'000'000;

        AppServices services;
        auto clock = std::make_unique<Testing::ManualClock>(QDateTime::currentDateTimeUtc());
        m_clock = clock.get();
        services.clock = std::move(clock);
        services.defaults = std::make_unique<Preferences>(std::make_shared<MemoryPreferencesStore>(),
                                                          QStringLiteral("com.marrowfinches.tessaline"));
        services.defaults->setBool(QStringLiteral("Tessaline.onboardingCompleted"), true);
        services.loginItems = std::make_unique<Testing::FakeLoginItems>();
        services.displays = std::make_unique<Platform::QtDisplayProbe>(*m_clock);
        services.input = std::make_unique<Platform::X11GlobalInput>();
        services.mediaKeys = std::make_unique<Platform::X11MediaKeys>(services.input.get());
        services.nowPlayingAdapter = &MediaRemoteAdapter::locate;
        auto output = std::make_unique<Testing::FakeOutputVolume>();
        output->level = 0.5;
        m_output = output.get();
        services.outputVolume = std::move(output);
        services.windows = std::make_unique<Platform::X11DesktopWindows>();
        services.haptics = std::make_unique<Platform::NoHaptics>();
        services.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        services.accessibility = std::make_unique<Testing::FakeAccessibility>();
        services.pasteboard = std::make_unique<Testing::FakePasteboard>();
        services.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        services.systemEvents = std::make_unique<Platform::SystemEvents>();
        services.terminate = [](int) {};
        services.runModalAlert = [](const ModalAlert &) { return 0; };
        services.speech = m_speech.platform();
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
        QVERIFY(QTest::qWaitForWindowExposed(m_delegate->window()));
    }

    void cleanupTestCase()
    {
        m_delegate.reset();
        m_player.reset();
    }

    void aVolumeKeyShowsTheDisplayLine()
    {
        QTRY_VERIFY(m_delegate->systemHUD().isTapMode());
        QVERIFY(xdotool({"key", "XF86AudioRaiseVolume"}));
        QTRY_COMPARE(m_output->level, std::optional(0.5625));
        QTRY_VERIFY(m_delegate->systemHUD().hasReading());
        settle(std::chrono::milliseconds(700));
        QVERIFY(m_delegate->systemHUD().hasReading());
        // The conversation's content area shows the display line.
        auto *window = qobject_cast<QQuickWindow *>(m_delegate->window());
        QVERIFY(window);
        QTRY_VERIFY(window->contentItem()->findChild<QQuickItem *>(QStringLiteral("systemHUDBar")));
        QVERIFY(window->contentItem()->findChild<QQuickItem *>(QStringLiteral("systemHUDBar"))->isVisible());
        qInfo("screenshot: %s", qPrintable(saveScreen(QStringLiteral("app-system-hud"))));
        // Music plays: the open notch would show the player with its cover.
        QTRY_VERIFY_WITH_TIMEOUT(m_delegate->music().hasMedia() && !m_delegate->music().artwork().isEmpty(), 10000);

        const QVariant symbol =
            window->contentItem()->findChild<QQuickItem *>(QStringLiteral("systemHUDSymbol"))->property("text");
        // The line's linger ends: the display closes with the notch. Every
        // frame until the notch has folded shows the line folding, never the
        // open notch's own face.
        m_clock->advance(SystemHUDMonitor::lingerAfterLastChange);
        QVERIFY(!m_delegate->systemHUD().hasReading());
        QCOMPARE(m_delegate->viewModel().stance(), Stance::resting);
        // The housing's span: the strip's flanks (the cover, the spectrum in
        // the cover's colour) lie beside it once the notch is closed.
        const QQuickItem *notch = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("notch"));
        QVERIFY(notch);
        const double housing = m_delegate->viewModel().closedSize().width();
        const double closedHeight = m_delegate->viewModel().closedSize().height();
        int framesWithLine = 0;
        int framesWithField = 0;
        int framesWithCover = 0;
        for (int frame = 0; frame < 60; ++frame) {
            settle(std::chrono::milliseconds(20));
            // The frame the panel draws now.
            const QImage drawn = window->grabWindow();
            const double centre = notch->mapToScene(QPointF(notch->width() / 2, 0)).x() * drawn.devicePixelRatio();
            const QImage underTheHousing =
                drawn.copy(QRect(int(centre - housing / 2), 0, int(housing), drawn.height()));
            if (coverPixels(underTheHousing) > 0 && framesWithCover++ == 0)
                Testing::QmlRenderHarness::savePng(drawn, QStringLiteral("app-system-hud-folding"));
            const QQuickItem *content = window->contentItem();
            // The open face shows only while the notch is taller than its strip.
            const bool faceHasRoom = notch->height() > closedHeight + 1;
            if (faceHasRoom && isDrawn(content->findChild<QQuickItem *>(QStringLiteral("questionBox"))))
                ++framesWithField;
            const QQuickItem *bar = content->findChild<QQuickItem *>(QStringLiteral("systemHUDBar"));
            if (faceHasRoom && isDrawn(bar)) {
                ++framesWithLine;
                // As it last was: the level, and the symbol of that level.
                QCOMPARE(bar->property("level").toDouble(), 0.5625);
                QCOMPARE(content->findChild<QQuickItem *>(QStringLiteral("systemHUDSymbol"))->property("text"), symbol);
            }
        }
        QVERIFY2(framesWithCover == 0 && framesWithField == 0,
                 qPrintable(QStringLiteral("of 60 frames of the fold, %1 show the player's cover and %2 the question field")
                                .arg(framesWithCover).arg(framesWithField)));
        QVERIFY(framesWithLine > 0);
    }

    void theOpenNotchShowsThePlayersRow()
    {
        MusicManager &music = m_delegate->music();
        QTRY_VERIFY_WITH_TIMEOUT(music.hasMedia(), 10000);
        QCOMPARE(music.title(), QStringLiteral("Night Drive"));
        m_delegate->viewModel().open(false);
        QTRY_COMPARE(m_delegate->viewModel().stance(), Stance::open);
        auto *window = qobject_cast<QQuickWindow *>(m_delegate->window());
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->contentItem()->findChild<QQuickItem *>(QStringLiteral("mediaTitle")), 10000);
        auto *title = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("mediaTitle"));
        QCOMPARE(title->property("text").toString(), QStringLiteral("Night Drive"));
        QTRY_VERIFY(title->isVisible());
        settle(std::chrono::milliseconds(2000));
        qInfo("screenshot: %s", qPrintable(saveScreen(QStringLiteral("app-media-player"))));
        // The play button reaches the player.
        auto *play = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("mediaPlayPause"));
        QVERIFY(play);
        const QPoint centre = play->mapToGlobal(QPointF(play->width() / 2, play->height() / 2)).toPoint();
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()), "click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_player->calls.contains(QStringLiteral("PlayPause")), 10000);
    }

private:
    // Lets the notch's motion, which runs on the manual clock, play out.
    void settle(std::chrono::milliseconds span)
    {
        for (auto done = std::chrono::milliseconds(0); done < span; done += std::chrono::milliseconds(20)) {
            m_clock->advance(std::chrono::milliseconds(20));
            QTest::qWait(20);
        }
    }

    QTemporaryDir m_runtime;
    Testing::PrivateSessionBus m_bus;
    std::unique_ptr<Testing::MprisTestPlayer> m_player;
    Testing::FakeOutputVolume *m_output = nullptr;
    Testing::ManualClock m_backendClock;
    Testing::FakeBackend m_backend{m_backendClock};
    Testing::SpeechRig m_speech{m_backendClock};
    Testing::ManualClock *m_clock = nullptr;
    std::unique_ptr<AppDelegate> m_delegate;
};

QTEST_MAIN(MediaDesktopTest)
#include "MediaDesktopTest.moc"
