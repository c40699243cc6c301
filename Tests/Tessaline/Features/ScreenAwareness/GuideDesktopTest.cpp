// The guided task on a real desktop: the dictation test's peer with its
// Save button on the accessibility bus, the real screen capture, X11 input
// and the guide's overlay window, the guidance route of the loopback
// backend scripted by the test. The guide highlights Save (the screen is
// shaded around it, with the border and the pill); an xdotool click on the
// button's bottom edge does not advance it, a click on the button does;
// Escape ends a guide with the cancel sentence. Screenshots go to
// build/test-artifacts.
#include "../../Backend/BackendWorld.h"
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "FakePrivacyAccess.h"
#include "QmlRenderHarness.h"
#include "TaskProbe.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <deque>

Q_IMPORT_QML_PLUGIN(Tessaline_ScreenAwarenessPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using Result = GuidedTaskController::Result;

namespace {

QRectF rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRectF(array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble(), array.at(3).toDouble());
}

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool clickAt(QPointF point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(qRound(point.x())), QString::number(qRound(point.y())),
                    QStringLiteral("click"), QStringLiteral("1")});
}

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

} // namespace

class GuideDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        m_backdrop.setFlag(Qt::WindowDoesNotAcceptFocus);
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
        m_accessibility = std::make_unique<Platform::AtspiAccessibility>();
        QVERIFY(m_peer.start({QStringLiteral("--buttons")}));
        m_windows.activateApplication(m_peer.pid());
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.state().value(QStringLiteral("active")).toBool(), 10000);
        m_privacy.statuses[Platform::PrivacyAccess::Kind::screenRecording] = Platform::PrivacyAccess::Status::granted;
        m_world.signIn(QStringLiteral("ada@example.com"));
        m_world.backend.route("POST", QStringLiteral("/v1/control"), [this](const RecordedRequest &) {
            ++m_requests;
            QJsonObject reply = m_replies.empty() ? QJsonObject{{"status", "blocked"}} : m_replies.front();
            if (!m_replies.empty())
                m_replies.pop_front();
            return FakeResponse::json(reply);
        });

        m_capture = std::make_unique<ScreenCaptureService>(ScreenCaptureService::Services{
            m_screen, m_displays, m_privacy, [] { return QPointF(QCursor::pos()); }, [] {}});
        const qint64 peer = m_peer.pid();
        auto services = std::make_unique<GuidedTaskController::Services>(GuidedTaskController::Services{
            .clock = m_clock,
            .input = m_input,
            .accessibility = *m_accessibility,
            .targeting = std::make_shared<ScreenTargeting>(ScreenTargeting::Services{
                *m_accessibility, [] { return true; }, [peer](QPointF) { return std::optional<qint64>(peer); },
                [] { return QList<QRectF>{QGuiApplication::primaryScreen()->geometry()}; }}),
        });
        services->capture = [this](int edge, std::optional<quint32> display) { return m_capture->capture(edge, display); };
        services->speak = [this](const QString &text, AuthStore *) { m_spoken << text; };
        services->stopSpeaking = [this] { ++m_stops; };
        services->showOverlay = [this](const QRectF &frame) {
            m_overlay = std::make_unique<OverlayWindow>(m_windows, frame.toAlignedRect());
            m_overlay->setInitialProperties({{QStringLiteral("state"), QVariant::fromValue(&m_guide.state())}});
            m_overlay->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tessaline/ScreenAwareness/GuideOverlayView.qml")));
            QVERIFY2(m_overlay->status() != QQuickView::Error, qPrintable(QString::number(m_overlay->errors().size())));
            m_overlay->present();
        };
        services->hideOverlay = [this] { m_overlay.reset(); };
        m_guide.configure(std::move(services));
    }

    void clicksOnSaveAdvanceTheGuide()
    {
        const QRectF save = rectOf(m_peer.state().value(QStringLiteral("saveFrame")));
        QVERIFY(!save.isEmpty());
        m_replies.push_back(continueTo(save));
        m_replies.push_back(QJsonObject{{"status", "done"}, {"note", "Saved."}});
        TaskProbe<Result> probe(m_guide.run(QStringLiteral("save the file"), &m_world.auth));
        QTRY_VERIFY_WITH_TIMEOUT(m_guide.state().phase == GuideState::Phase::targeting, 20000);
        QVERIFY(m_guide.expectedClickFrame());
        QCOMPARE(m_spoken.last(), QStringLiteral("Click Save."));
        // The shade around Save, the target clear.
        QImage shot;
        const QRectF frame = *m_guide.expectedClickFrame();
        const bool drawn = QTest::qWaitFor([&] {
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            const QRgb outside = shot.pixel(1800, 1000);
            const QRgb inside = shot.pixel(frame.center().toPoint());
            return qRed(outside) < 150 && qRed(inside) > 170;
        }, 5000);
        QmlRenderHarness::savePng(shot, QStringLiteral("guide-targeting-save"));
        QVERIFY2(drawn, qPrintable(QString::number(shot.pixel(1800, 1000), 16)));

        // The bottom edge is outside the target.
        QVERIFY(clickAt(QPointF(frame.center().x(), frame.bottom())));
        QTest::qWait(400);
        QCOMPARE(m_guide.state().phase, GuideState::Phase::targeting);
        QCOMPARE(m_requests, 1);
        QVERIFY(clickAt(frame.center()));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 15000);
        QCOMPARE(probe.value().message, QStringLiteral("Saved."));
        QCOMPARE(probe.value().completedSteps, 1);
        QCOMPARE(m_requests, 2);
        QTRY_VERIFY(!m_overlay);
    }

    void escapeEndsTheGuide()
    {
        const QRectF save = rectOf(m_peer.state().value(QStringLiteral("saveFrame")));
        m_replies.push_back(continueTo(save));
        TaskProbe<Result> probe(m_guide.run(QStringLiteral("save the file"), &m_world.auth));
        QTRY_VERIFY_WITH_TIMEOUT(m_guide.state().phase == GuideState::Phase::targeting, 20000);
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 10000);
        QVERIFY(probe.value().cancelled);
        QCOMPARE(probe.value().message, QStringLiteral("Guide cancelled."));
        QVERIFY(m_stops > 0);
        QVERIFY(!m_overlay);
    }

private:
    // A step that points at a global rectangle of the primary display.
    static QJsonObject continueTo(const QRectF &global)
    {
        const QRectF display = QGuiApplication::primaryScreen()->geometry();
        const auto scaled = [](double value, double whole) { return value * 1000 / whole; };
        const QJsonArray box{scaled(global.top() - display.top(), display.height()),
                             scaled(global.left() - display.left(), display.width()),
                             scaled(global.bottom() - display.top(), display.height()),
                             scaled(global.right() - display.left(), display.width())};
        return QJsonObject{{"status", "continue"}, {"action", QJsonObject{{"box", box}, {"label", "Save"}}}};
    }

    AccessibilityBus m_bus;
    Backdrop m_backdrop;
    std::unique_ptr<Platform::AtspiAccessibility> m_accessibility;
    Platform::X11DesktopWindows m_windows;
    Platform::X11GlobalInput m_input;
    Platform::X11ScreenCapture m_screen;
    SystemClock m_clock;
    Platform::QtDisplayProbe m_displays{m_clock};
    FakePrivacyAccess m_privacy;
    DictationTextPeerClient m_peer;
    BackendWorld m_world;
    std::deque<QJsonObject> m_replies;
    int m_requests = 0;
    std::unique_ptr<ScreenCaptureService> m_capture;
    QStringList m_spoken;
    int m_stops = 0;
    std::unique_ptr<OverlayWindow> m_overlay;
    GuidedTaskController m_guide;
};

QTEST_MAIN(GuideDesktopTest)
#include "GuideDesktopTest.moc"
