// The pointer context on a real desktop: another Qt program (the dictation
// test's peer, with its toolbar of a button and a button captioned by a
// child label) on the accessibility bus (at-spi-bus-launcher on the test's
// session bus); pointing at each button gives a crop with the ring where the
// pointer was and a note naming the program, its window, the element and
// its group. The window list names an xev window with its pid and title,
// front to back.
#include "DesktopPeers.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"

#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <QCoro/QCoroTask>

using namespace Tessaline;

namespace {

class Peer
{
public:
    bool start()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/DictationTextPeer"),
                        {QStringLiteral("--buttons")});
        return m_process.waitForStarted(10000) && !reply().isEmpty();
    }
    ~Peer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    QJsonObject send(const QJsonObject &command)
    {
        m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
        return reply();
    }
    QJsonObject state() { return send({{QStringLiteral("do"), QStringLiteral("state")}}); }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

private:
    QJsonObject reply()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return {};
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QProcess m_process;
};

QRectF rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRectF(array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble(), array.at(3).toDouble());
}

} // namespace

class PointerContextDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        m_privacy.statuses[Platform::PrivacyAccess::Kind::accessibility] = Platform::PrivacyAccess::Status::granted;
        m_privacy.statuses[Platform::PrivacyAccess::Kind::screenRecording] = Platform::PrivacyAccess::Status::granted;
        m_accessibility = std::make_unique<Platform::AtspiAccessibility>();
        QVERIFY(m_peer.start());
        m_windows.activateApplication(m_peer.pid());
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.state().value(QStringLiteral("active")).toBool(), 10000);
    }

    void pointingAtButtons_data()
    {
        QTest::addColumn<QString>("frameKey");
        QTest::addColumn<QString>("element");
        QTest::newRow("a button") << "saveFrame" << "push button \"Save\"";
        QTest::newRow("a button captioned by a label") << "exportFrame" << "label \"Export\"";
    }
    void pointingAtButtons()
    {
        QFETCH(QString, frameKey);
        QFETCH(QString, element);
        const QRectF button = rectOf(m_peer.state().value(frameKey));
        QVERIFY(!button.isEmpty());
        PointerGesture gesture;
        gesture.focus = button.center();
        PointerContextCapture::Services services{m_displays, m_privacy, m_screen, m_windows, *m_accessibility,
                                                 QCoreApplication::applicationPid()};
        // The element reaches the bus once the window has been laid out.
        std::optional<PointerContext> context;
        QTRY_VERIFY_WITH_TIMEOUT((context = QCoro::waitFor(PointerContextCapture::capture(services, gesture)))
                                     && context->note.contains(QStringLiteral("Under the cursor:")),
                                 10000);
        const QStringList lines = context->note.split(u'\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], PointerContextCapture::openingWithImage);
        QCOMPARE(lines[1], QStringLiteral("App: DictationTextPeer — window \"Editor peer\""));
        QCOMPARE(lines[2], QStringLiteral("Under the cursor: ") + element);
        QCOMPARE(lines[3], QStringLiteral("Inside: \"Toolbar\""));
        QVERIFY(!context->moved);
        QVERIFY(!context->circledArea);

        // The crop: around the group (at least 320 by 200), the ring where
        // the pointer was.
        QVERIFY(context->image);
        const QImage picture = QImage::fromData(*context->image, "jpeg");
        QVERIFY(picture.width() >= 320 && picture.height() >= 200);
        const auto target = PointerContextCapture::describeTarget(services, gesture.focus, QRectF(0, 0, 1920, 1080));
        QVERIFY(target.frame);
        const QRectF crop = PointerContextCapture::cropRect(gesture.focus, std::nullopt, target.frame,
                                                            QRectF(0, 0, 1920, 1080));
        QCOMPARE(picture.size(), crop.size().toSize());
        const QPointF ring = gesture.focus - crop.topLeft();
        const double radius = std::max(0.025 * std::min(picture.width(), picture.height()), 10.0);
        const QColor onRing = picture.pixelColor(QPointF(ring.x() + radius, ring.y()).toPoint());
        QVERIFY2(onRing.blue() > 180 && onRing.red() < 140, qPrintable(onRing.name()));
    }

    void windowListNamesXevFrontToBack()
    {
        QProcess xev;
        xev.start(QStringLiteral("xev"), {"-geometry", "300x200+1200+300", "-event", "keyboard"});
        QVERIFY(xev.waitForStarted());
        const auto top = [&] {
            const auto stack = m_windows.windowStack().bottomToTop;
            return stack.empty() ? Platform::WindowStackSnapshot::Client{} : stack.back();
        };
        QTRY_VERIFY_WITH_TIMEOUT(top().pid == xev.processId(), 10000);
        const Platform::WindowStackSnapshot::Client front = top();
        QCOMPARE(front.title, QStringLiteral("Event Tester"));
        QVERIFY(front.frame && front.frame->contains(QPointF(1350, 400)));
        // The peer lies below it.
        const auto stack = m_windows.windowStack().bottomToTop;
        const auto peer = std::ranges::find_if(stack, [&](const auto &client) { return client.pid == m_peer.pid(); });
        QVERIFY(peer != stack.end());
        QCOMPARE(peer->title, QStringLiteral("Editor peer"));
        QCOMPARE(peer->windowClass, QStringLiteral("DictationTextPeer"));
        xev.kill();
        xev.waitForFinished();
    }

private:
    Testing::AccessibilityBus m_bus;
    Testing::ManualClock m_clock;
    Testing::FakePrivacyAccess m_privacy;
    std::unique_ptr<Platform::AtspiAccessibility> m_accessibility;
    Platform::X11DesktopWindows m_windows;
    Platform::QtDisplayProbe m_displays{m_clock};
    Platform::X11ScreenCapture m_screen;
    Peer m_peer;
};

QTEST_MAIN(PointerContextDesktopTest)
#include "PointerContextDesktopTest.moc"
