#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedbackCardStyle.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// The card as the open notch gives it room: 460 wide, as tall as its content,
// on the notch's black.
const QByteArray cardOnBlack = R"(
import QtQuick
import Tessaline.QuitFeedback
Rectangle {
    width: 460
    height: 258
    color: "black"
    QuitFeedbackCard { anchors.fill: parent; quitFeedback: model; warm: Qt.rgba(1, 0.45, 0.55, 1) }
}
)";

QQuickItem *child(QmlRenderHarness &harness, const char *name)
{
    return harness.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QRectF frame(QmlRenderHarness &harness, const char *name)
{
    QQuickItem *item = child(harness, name);
    if (!item)
        return {};
    return item->mapRectToItem(qobject_cast<QQuickItem *>(harness.rootObject()), QRectF(0, 0, item->width(), item->height()));
}

} // namespace

// The quit card drawn for real: its rows where the layout puts them, the
// buttons' states, typing, the delayed focus and Escape.
class QuitFeedbackCardTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void laysOutTypesAndCloses()
    {
        ManualClock clock;
        QuitFeedback model(clock);
        int cancelled = 0;
        model.onCancel = [&cancelled] { ++cancelled; };
        model.present();
        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("model"), &model);
        QVERIFY2(harness.loadSource(cardOnBlack), qPrintable(harness.errors()));

        // Top to bottom: padding 14, header 28, 12, title 30, 14, field 92,
        // 14, buttons 40, padding 14; 38 in from either side.
        QCOMPARE(QuitFeedbackCardStyle::contentHeight(), 258.0);
        QCOMPARE(frame(harness, "noteBox"), QRectF(38, 98, 384, 92));
        QCOMPARE(frame(harness, "skipButton"), QRectF(38, 204, 187, 40));
        QCOMPARE(frame(harness, "submitButton"), QRectF(235, 204, 187, 40));
        const QRectF close = frame(harness, "closeButton");
        QCOMPARE(close.size(), QSizeF(28, 28));
        QCOMPARE(close.right(), 422.0);
        QCOMPARE(close.center().y(), 28.0);
        QCOMPARE(frame(harness, "logo").height(), 17.0);
        // Centred, to the whole point.
        QVERIFY(qAbs(frame(harness, "logo").center().x() - 230.0) <= 0.5);
        QVERIFY(child(harness, "placeholder")->isVisible());
        QVERIFY(!child(harness, "submitButton")->isEnabled());
        QVERIFY(child(harness, "skipButton")->isEnabled());

        // Disabled, the primary button is drawn at half opacity.
        QImage shot = harness.grab();
        QVERIFY(qAbs(qRed(shot.pixel(245, 224)) - 128) < 12);

        // The field takes the keyboard a quarter second after the card appears.
        QQuickItem *field = child(harness, "noteField");
        QVERIFY(!field->hasActiveFocus());
        clock.advance(std::chrono::milliseconds(250));
        QTRY_VERIFY(field->hasActiveFocus());
        for (const char key : QByteArray("Great"))
            QTest::keyClick(harness.view(), key);
        QCOMPARE(model.text(), QStringLiteral("Great"));
        QTRY_VERIFY(!child(harness, "placeholder")->isVisible());
        QVERIFY(child(harness, "submitButton")->isEnabled());
        shot = harness.grab();
        QVERIFY(qRed(shot.pixel(245, 224)) > 240);
        QmlRenderHarness::savePng(shot, QStringLiteral("quit-feedback-card"));

        // Escape closes the card and keeps the application.
        QTest::keyClick(harness.view(), Qt::Key_Escape);
        QCOMPARE(cancelled, 1);
        QVERIFY(!model.isPresented());
    }
};

QTEST_MAIN(QuitFeedbackCardTest)
#include "QuitFeedbackCardTest.moc"
