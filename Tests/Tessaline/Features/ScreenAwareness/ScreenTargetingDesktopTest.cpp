// Screen targeting over the real accessibility bus (at-spi-bus-launcher on
// the test's session bus): another Qt program (the dictation test's peer
// with its toolbar of a Save button and a button captioned by a child
// label, a line edit, a password field and a slider). Boxes a little off
// the controls find them, typing steps find the line edit but never the
// password field or the slider.
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Tessaline/Features/ScreenAwareness/ScreenTargeting.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QtTest>

using namespace Tessaline;

namespace {

QRectF rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRectF(array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble(), array.at(3).toDouble());
}

} // namespace

class ScreenTargetingDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_bus.start());
        m_accessibility = std::make_unique<Platform::AtspiAccessibility>();
        QVERIFY(m_peer.start({QStringLiteral("--buttons"), QStringLiteral("--controls")}));
        m_windows.activateApplication(m_peer.pid());
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.state().value(QStringLiteral("active")).toBool(), 10000);
        m_targeting = std::make_unique<ScreenTargeting>(ScreenTargeting::Services{
            *m_accessibility, [] { return true; }, [this](QPointF) { return std::optional<qint64>(m_peer.pid()); },
            [] {
                QList<QRectF> frames;
                for (const QScreen *screen : QGuiApplication::screens())
                    frames << screen->geometry();
                return frames;
            }});
    }

    void controlsAreFound_data()
    {
        QTest::addColumn<QString>("frameKey");
        QTest::addColumn<QString>("label");
        QTest::addColumn<double>("shift");
        // The Save box is a little off the button (the probes find it); the
        // Export box is the button's own, whose centre is its child label.
        QTest::newRow("a button") << "saveFrame" << "Save" << 0.3;
        QTest::newRow("a button captioned by a child label") << "exportFrame" << "Export button" << 0.0;
    }
    void controlsAreFound()
    {
        QFETCH(QString, frameKey);
        QFETCH(QString, label);
        QFETCH(double, shift);
        const QRectF frame = rectOf(m_peer.state().value(frameKey));
        QVERIFY(!frame.isEmpty());
        const QRectF display = QGuiApplication::primaryScreen()->geometry();
        // The model's box: the control's, moved a little right and down.
        const QRectF box = frame.translated(frame.width() * shift, shift > 0 ? 4 : 0);
        ScreenTargeting::RefinedTarget target;
        QTRY_VERIFY_WITH_TIMEOUT(
            (target = m_targeting->refine(ScreenTargeting::normalizedRect(box, display), display, label)).element,
            10000);
        QVERIFY(target.frame);
        QVERIFY2(std::abs(target.frame->x() - frame.x()) <= 2 && std::abs(target.frame->width() - frame.width()) <= 2,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(target.frame->x()).arg(target.frame->y())
                                .arg(target.frame->width()).arg(target.frame->height())));
        QVERIFY(frame.adjusted(-2, -2, 2, 2).contains(target.point));
    }

    void typingFindsOnlyTheTextField()
    {
        const QJsonObject state = m_peer.state();
        const QRectF display = QGuiApplication::primaryScreen()->geometry();
        const QRectF line = rectOf(state.value(QStringLiteral("lineFrame")));
        ScreenTargeting::RefinedTarget target;
        QTRY_VERIFY_WITH_TIMEOUT(
            (target = m_targeting->refineEditable(ScreenTargeting::normalizedRect(line, display), display,
                                                  std::nullopt))
                .element,
            10000);
        QVERIFY(m_targeting->isEditable(target.element));
        for (const char *key : {"passwordFrame", "sliderFrame"}) {
            const QRectF frame = rectOf(state.value(QLatin1String(key)));
            QVERIFY(!frame.isEmpty());
            const auto refused =
                m_targeting->refineEditable(ScreenTargeting::normalizedRect(frame, display), display, std::nullopt);
            QVERIFY2(!refused.element, key);
            QVERIFY(!refused.frame);
            QCOMPARE(refused.point, frame.center());
            // The password field's text is never read here, and the element
            // under it is not editable.
            const auto field = m_accessibility->elementAtPoint(m_peer.pid(), frame.center());
            QVERIFY(field);
            QVERIFY(!m_targeting->isEditable(field));
        }
    }

private:
    Testing::AccessibilityBus m_bus;
    std::unique_ptr<Platform::AtspiAccessibility> m_accessibility;
    Platform::X11DesktopWindows m_windows;
    Testing::DictationTextPeerClient m_peer;
    std::unique_ptr<ScreenTargeting> m_targeting;
};

QTEST_MAIN(ScreenTargetingDesktopTest)
#include "ScreenTargetingDesktopTest.moc"
