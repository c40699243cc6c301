// The on-screen guide in the real Tessaline program, reached as a user
// reaches it: signed in on the loopback backend, the desktop's
// accessibility bus switched on, and another application (DictationTextPeer
// with its Save and Export buttons) in front. The user opens the notch and
// types a request for help with a task on the screen; the backend's
// standard chat calls the guide tool, whose steps come from the loopback
// guidance route, scripted here in the screen's thousandths. The program
// highlights Save (the screen shaded around it, the plan panel at the
// right); a real click on Save moves the highlight to Export, a click on
// Export ends the guide, and its outcome comes back to the backend as the
// tool's result. Each phase is photographed into build/test-artifacts.
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "FakeChat.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

using Tessaline::Testing::DictationTextPeerClient;
using Tessaline::Testing::FakeChatSession;

using namespace Tessaline::Testing;

namespace {

bool clickAt(QPoint point)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

QRect rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRect(array.at(0).toInt(), array.at(1).toInt(), array.at(2).toInt(), array.at(3).toInt());
}

// The guidance route's box of a global rectangle: top, left, bottom, right
// in thousandths of the screen.
QJsonArray box(const QRect &global)
{
    const QRectF display = QGuiApplication::primaryScreen()->geometry();
    const auto scaled = [](double value, double whole) { return value * 1000 / whole; };
    return QJsonArray{scaled(global.top() - display.top(), display.height()),
                      scaled(global.left() - display.left(), display.width()),
                      scaled(global.top() + global.height() - display.top(), display.height()),
                      scaled(global.left() + global.width() - display.left(), display.width())};
}

// How far down the notch covers the white backdrop, 200 points left of the
// screen's centre line.
int notchDepth(const QImage &shot)
{
    int depth = 0;
    for (int y = 0; y < 290; ++y)
        if (qRed(shot.pixel(960 - 200, y)) < 240 || qBlue(shot.pixel(960 - 200, y)) < 240)
            depth = y + 1;
    return depth;
}

// Shaded: the overlay's black at 54 % over a light desktop.
bool shaded(QRgb pixel)
{
    return qRed(pixel) < 150;
}

bool clear(QRgb pixel)
{
    return qRed(pixel) > 180;
}

} // namespace

class GuideProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
        QVERIFY(m_bus.start());
        QVERIFY(switchOnAccessibility());
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        m_desktop.backend().controlReply = [this](const QJsonObject &asked) { return guidance(asked); };
        m_backdrop.setFlag(Qt::WindowDoesNotAcceptFocus);
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
        QVERIFY(m_peer.start({QStringLiteral("--buttons"), QStringLiteral("--no-context-menu")}));
        m_peer.move(200, 300);

        QProcessEnvironment env = RunningProgram::environment();
        QVERIFY(m_app.start(env));
        QVERIFY2(m_app.waitForLog("account session restored: signed in", 20000), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("launch splash ended", 20000), qPrintable(tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
    }

    void aChatTurnGuidesThroughTheTask()
    {
        m_peer.activate();
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.state().value(QStringLiteral("active")).toBool(), 10000);
        const QJsonObject peer = m_peer.state();
        m_save = rectOf(peer.value(QStringLiteral("saveFrame")));
        m_export = rectOf(peer.value(QStringLiteral("exportFrame")));
        QVERIFY(!m_save.isEmpty() && !m_export.isEmpty());

        // The user opens the notch and asks for help.
        QVERIFY(xdotool({"mousemove", "960", "10"}));
        QTRY_VERIFY_WITH_TIMEOUT(qRed(grabScreen().pixel(960, 40)) < 16, 20000);
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(notchDepth(grabScreen()) > 90, 20000);
        QTest::qWait(300);
        const qsizetype earlier = m_desktop.backend().chatSessions().size();
        QVERIFY(xdotool({"type", "--delay", "20", "help me save and export the file on my screen"}));
        QVERIFY(xdotool({"key", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_desktop.backend().chatSessions().size() > earlier, 20000);
        FakeChatSession *chat = m_desktop.backend().chatSessions().last();

        // Save is highlighted: clear, with the screen shaded around it.
        QImage shot;
        const auto highlights = [&shot](const QRect &target, const QRect &other) {
            shot = grabScreen();
            // The button's face beside its caption: the caption's glyphs
            // are dark whatever is drawn around them.
            return clear(shot.pixel(target.left() + 8, target.center().y()))
                && shaded(shot.pixel(target.center().x(), target.top() - 24))
                && shaded(shot.pixel(other.center())) && shaded(shot.pixel(1800, 1000));
        };
        if (!QTest::qWaitFor([&] { return highlights(m_save, m_export); }, 30000))
            QFAIL(qPrintable(QStringLiteral("Save is not highlighted (%1, %2 requests); log:\n%3")
                                 .arg(Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("guide-process-no-save")))
                                 .arg(m_asked.size())
                                 .arg(tail())));
        // The plan of two slides in at the right, black glass over the
        // shade, in place of the status pill.
        const auto panelShown = [&shot] {
            shot = grabScreen();
            return qRed(shot.pixel(1920 - 157 - 125, 540)) < 20;
        };
        QVERIFY2(QTest::qWaitFor(panelShown, 5000),
                 qPrintable(Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("guide-process-no-plan"))));
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("guide-process-save"));
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].value(QStringLiteral("goal")).toString(),
                 QStringLiteral("help me save and export the file on my screen"));
        QCOMPARE(m_asked[0].value(QStringLiteral("mode")).toString(), QStringLiteral("guide"));

        // A real click on Save: the guide asks again with the click in its
        // history and moves on to Export.
        QVERIFY(clickAt(m_save.center()));
        if (!QTest::qWaitFor([&] { return highlights(m_export, m_save); }, 30000))
            QFAIL(qPrintable(QStringLiteral("Export is not highlighted (%1, %2 requests); log:\n%3")
                                 .arg(Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("guide-process-no-export")))
                                 .arg(m_asked.size())
                                 .arg(tail())));
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("guide-process-export"));
        QCOMPARE(m_asked.size(), 2);
        QCOMPARE(m_asked[1].value(QStringLiteral("history")).toArray(), QJsonArray{QStringLiteral("User clicked Save")});
        QCOMPARE(m_asked[1].value(QStringLiteral("plan_step")).toInt(), 2);

        // The click on Export ends the guide; its sentence is the tool's
        // result, and the overlay goes.
        QVERIFY(clickAt(m_export.center()));
        QTRY_VERIFY_WITH_TIMEOUT(!chat->receivedOfType(QStringLiteral("tool_result")).isEmpty(), 30000);
        const QJsonObject result = chat->receivedOfType(QStringLiteral("tool_result")).first();
        QCOMPARE(result.value(QStringLiteral("content")).toString(), QStringLiteral("Saved and exported."));
        QCOMPARE(m_asked.size(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(clear(grabScreen().pixel(1800, 1000)), 10000);
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), QStringLiteral("guide-process-done"));
    }

private:
    // The scripted guidance: Save, then Export, then done.
    QJsonObject guidance(const QJsonObject &asked)
    {
        m_asked << asked;
        const QJsonArray plan{QJsonObject{{"title", "Save the file"}}, QJsonObject{{"title", "Export a copy"}}};
        switch (asked.value(QStringLiteral("history")).toArray().size()) {
        case 0:
            return {{"status", "continue"},
                    {"plan", plan},
                    {"action", QJsonObject{{"box", box(m_save)}, {"label", "Save"}, {"plan_step", 1}}}};
        case 1:
            return {{"status", "continue"},
                    {"plan", plan},
                    {"action", QJsonObject{{"box", box(m_export)}, {"label", "Export"}, {"plan_step", 2}}}};
        default:
            return {{"status", "done"}, {"note", "Saved and exported."}};
        }
    }

    QString tail() { return m_app.tail({QStringLiteral("Guide"), QStringLiteral("AppDelegate"), QStringLiteral("Conversation"), QStringLiteral("Screen"), QStringLiteral("Backend")}, 40); }

    Tessaline::Testing::AccessibilityBus m_bus;
    Tessaline::Testing::SignedInDesktop m_desktop;
    Backdrop m_backdrop;
    DictationTextPeerClient m_peer;
    RunningProgram m_app{QStringLiteral("guide-process")};
    QList<QJsonObject> m_asked;
    QRect m_save;
    QRect m_export;
};

QTEST_MAIN(GuideProcessTest)
#include "GuideProcessTest.moc"
