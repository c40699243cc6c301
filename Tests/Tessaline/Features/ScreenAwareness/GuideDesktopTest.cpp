// The guided task on a real desktop: the dictation test's peer with its
// Save button on the accessibility bus, the real screen capture, X11 input
// and the guide's overlay window, the guidance route of the loopback
// backend scripted by the test. The guide highlights Save (the screen is
// shaded around it, with the border and the pill); an xdotool click on the
// button's bottom edge does not advance it, a click on the button does;
// Escape ends a guide with the cancel sentence. A guide with a plan of
// three steps shows the plan panel at the right instead of the pill: it
// slides in, marks the active step, and after each click the done step and
// the progress track move on. Screenshots go to build/test-artifacts.
#include "../../Backend/BackendWorld.h"
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "FakePrivacyAccess.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11GlobalInput.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "TaskProbe.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"
#include "Tessaline/Features/ScreenAwareness/OverlayWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

#include <algorithm>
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

bool clickAt(QPointF point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(qRound(point.x())), QString::number(qRound(point.y())),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Pixels of a box darker than `level` (of 255, red channel).
int darkPixels(const QImage &shot, const QRect &box, int level = 40)
{
    int count = 0;
    const QRect inside = box.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qRed(shot.pixel(x, y)) < level ? 1 : 0;
    return count;
}

// Pixels of a box lighter than `level`.
int lightPixels(const QImage &shot, const QRect &box, int level = 150)
{
    int count = 0;
    const QRect inside = box.intersected(shot.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            count += qRed(shot.pixel(x, y)) > level ? 1 : 0;
    return count;
}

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
            // Where the plan panel stands on each of its moves while shown.
            m_panelPositions.clear();
            if (QQuickItem *panel = planPanel())
                connect(panel, &QQuickItem::xChanged, panel, [this, panel] {
                    if (panel->isVisible())
                        m_panelPositions << panel->x();
                });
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
        // Without a plan the status pill stands below Save, and no panel
        // shows at the right.
        QVERIFY2(darkPixels(shot, pillBox(frame)) > 2000, qPrintable(QString::number(darkPixels(shot, pillBox(frame)))));
        QVERIFY(!planPanel()->isVisible());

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

    void aPlanShowsInThePanel()
    {
        const QRectF save = rectOf(m_peer.state().value(QStringLiteral("saveFrame")));
        const QRectF exportFrame = rectOf(m_peer.state().value(QStringLiteral("exportFrame")));
        const QJsonArray plan{QJsonObject{{"title", "Save the file"}},
                              QJsonObject{{"title", "Export a copy"}, {"text", "Export writes a second file beside it."}},
                              QJsonObject{{"title", "Check the folder"}}};
        QJsonObject first = continueTo(save);
        first.insert("plan", plan);
        QJsonObject second = continueTo(exportFrame, QStringLiteral("Export"), 2);
        second.insert("plan", plan);
        m_replies.push_back(first);
        m_replies.push_back(second);
        m_replies.push_back(QJsonObject{{"status", "done"}, {"note", "Exported."}});
        const int asked = m_requests;
        TaskProbe<Result> probe(m_guide.run(QStringLiteral("export the file"), &m_world.auth));
        // The panel slides in from the right edge: on its way it stands
        // right of where it rests.
        QTRY_VERIFY_WITH_TIMEOUT(m_guide.state().phase == GuideState::Phase::targeting, 20000);
        QQuickItem *panel = planPanel();
        QVERIFY(panel);
        const double resting = GuideState::planPanelCentre(m_overlay->size()).x() - panel->width() / 2;
        QTRY_COMPARE_WITH_TIMEOUT(panel->x(), resting, 5000);
        QVERIFY2(std::ranges::any_of(m_panelPositions,
                                     [&](double x) { return x > resting + 1 && x < m_overlay->width(); }),
                 qPrintable(QString::number(m_panelPositions.size())));

        // Step one: the first row active, the others pending, the shortest fill of
        // progress; no pill.
        const QRectF frame = *m_guide.expectedClickFrame();
        QImage shot = settledScreen();
        QmlRenderHarness::savePng(shot, QStringLiteral("guide-plan-first-step"));
        const QRect panelBox = sceneRect(panel);
        const QRectF exact = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
        QCOMPARE(exact.center() + QPointF(m_overlay->position()), QPointF(1920 - 157, 540));
        // The glass is opaque black over the shaded screen.
        QVERIFY(qRed(shot.pixel(panelBox.left() + 8, panelBox.center().y())) < 20);
        QVERIFY(qRed(shot.pixel(panelBox.left() - 20, panelBox.center().y())) > 80);
        QVERIFY2(darkPixels(shot, pillBox(frame)) < 50, qPrintable(QString::number(darkPixels(shot, pillBox(frame)))));
        QVERIFY2(isActive(shot, 1) && isPending(shot, 2) && isPending(shot, 3), qPrintable(rowReport(shot)));
        QCOMPARE(filledTrack(shot), 3);

        // After the click on Save: the first row done with its check, the
        // second active, a third of the track filled.
        QVERIFY(clickAt(frame.center()));
        QTRY_VERIFY_WITH_TIMEOUT(m_requests == asked + 2 && m_guide.state().phase == GuideState::Phase::targeting, 20000);
        shot = settledScreen();
        QmlRenderHarness::savePng(shot, QStringLiteral("guide-plan-second-step"));
        QVERIFY2(isDone(shot, 1) && isActive(shot, 2) && isPending(shot, 3), qPrintable(rowReport(shot)));
        const int third = qRound((panelBox.width() - 32) / 3.0);
        QVERIFY2(std::abs(filledTrack(shot) - third) <= 2, qPrintable(QString::number(filledTrack(shot))));

        QVERIFY(clickAt(m_guide.expectedClickFrame()->center()));
        QTRY_VERIFY_WITH_TIMEOUT(probe.isDone(), 15000);
        QCOMPARE(probe.value().message, QStringLiteral("Exported."));
        QCOMPARE(probe.value().completedSteps, 3);
        QTRY_VERIFY(!m_overlay);
    }

private:
    [[nodiscard]] QQuickItem *planPanel() const
    {
        return m_overlay ? m_overlay->rootObject()->findChild<QQuickItem *>(QStringLiteral("planPanel")) : nullptr;
    }
    // An item of the overlay by its name, among the visual children (the
    // rows a repeater made have no object parent).
    [[nodiscard]] QQuickItem *planItem(const QString &name) const
    {
        const std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems())
                if (QQuickItem *found = find(child))
                    return found;
            return nullptr;
        };
        return m_overlay ? find(m_overlay->contentItem()) : nullptr;
    }
    // An item's frame on the screen.
    [[nodiscard]] QRect sceneRect(const QQuickItem *item) const
    {
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return scene.translated(m_overlay->position()).toAlignedRect();
    }
    // Where the status pill stands for a target (global), as a box around
    // its centre.
    [[nodiscard]] QRect pillBox(const QRectF &target) const
    {
        const QRectF inOverlay = target.translated(-QPointF(m_overlay->position())).adjusted(-6, -6, 6, 6);
        const QPointF centre = GuideState::hudPosition(inOverlay, true, m_overlay->size()) + QPointF(m_overlay->position());
        return QRect(qRound(centre.x()) - 100, qRound(centre.y()) - 10, 200, 20);
    }
    // The screen once the panel's springs have come to rest.
    QImage settledScreen()
    {
        QImage shot;
        QImage previous;
        [[maybe_unused]] const bool settled = QTest::qWaitFor([&] {
            previous = shot;
            QTest::qWait(150);
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return !previous.isNull() && sceneRect(planPanel()).isValid()
                && previous.copy(sceneRect(planPanel())) == shot.copy(sceneRect(planPanel()));
        }, 5000);
        return shot;
    }
    // A row's marker ring (its left edge, halfway down) and what the marker
    // holds, as drawn.
    struct RowPixels
    {
        int ring = 0;
        int background = 0;
        int content = 0;
        int chevron = 0;
    };
    [[nodiscard]] RowPixels rowPixels(const QImage &shot, int number) const
    {
        QQuickItem *row = planItem(QStringLiteral("planRow%1").arg(number));
        if (!row)
            return {};
        const QRect box = sceneRect(row);
        const QRect marker(box.left() + 12, box.top() + 13, 36, 36);
        RowPixels pixels;
        for (int x = marker.left() - 1; x <= marker.left() + 2; ++x)
            pixels.ring = std::max(pixels.ring, qRed(shot.pixel(x, marker.center().y())));
        pixels.background = qRed(shot.pixel(box.left() + 5, box.center().y()));
        pixels.content = lightPixels(shot, marker.adjusted(8, 8, -8, -8), 120);
        pixels.chevron = lightPixels(shot, QRect(box.right() - 12 - 16, box.top() + 13, 16, 36), 120);
        return pixels;
    }
    [[nodiscard]] bool isActive(const QImage &shot, int number) const
    {
        const RowPixels p = rowPixels(shot, number);
        return p.ring > 110 && p.background > 14 && p.content > 5 && p.chevron > 5;
    }
    [[nodiscard]] bool isPending(const QImage &shot, int number) const
    {
        const RowPixels p = rowPixels(shot, number);
        return p.ring < 45 && p.background < 12 && p.content == 0 && p.chevron == 0;
    }
    [[nodiscard]] bool isDone(const QImage &shot, int number) const
    {
        const RowPixels p = rowPixels(shot, number);
        return p.ring > 80 && p.ring < 130 && p.background < 12 && p.content > 5 && p.chevron == 0;
    }
    [[nodiscard]] QString rowReport(const QImage &shot) const
    {
        QStringList rows;
        for (int number = 1; number <= 3; ++number) {
            const RowPixels p = rowPixels(shot, number);
            rows << QStringLiteral("row %1: ring %2, background %3, content %4, chevron %5")
                        .arg(number).arg(p.ring).arg(p.background).arg(p.content).arg(p.chevron);
        }
        return rows.join(QStringLiteral("; "));
    }
    // The length of the progress track's bright fill, along its middle.
    [[nodiscard]] int filledTrack(const QImage &shot) const
    {
        const QRect track = sceneRect(planItem(QStringLiteral("progressTrack")));
        return lightPixels(shot, QRect(track.left(), track.center().y(), track.width(), 1), 150);
    }

    // A step that points at a global rectangle of the primary display.
    static QJsonObject continueTo(const QRectF &global, const QString &label = QStringLiteral("Save"),
                                  std::optional<int> planStep = std::nullopt)
    {
        const QRectF display = QGuiApplication::primaryScreen()->geometry();
        const auto scaled = [](double value, double whole) { return value * 1000 / whole; };
        const QJsonArray box{scaled(global.top() - display.top(), display.height()),
                             scaled(global.left() - display.left(), display.width()),
                             scaled(global.bottom() - display.top(), display.height()),
                             scaled(global.right() - display.left(), display.width())};
        QJsonObject action{{"box", box}, {"label", label}};
        if (planStep)
            action.insert("plan_step", *planStep);
        return QJsonObject{{"status", "continue"}, {"action", action}};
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
    QList<double> m_panelPositions;
    GuidedTaskController m_guide;
};

QTEST_MAIN(GuideDesktopTest)
#include "GuideDesktopTest.moc"
