// The dictation panel under Xvfb, over a real controller whose sessions run
// on scripted speech engines and a clean-up the test answers: the bars in
// their frame while listening and processing, a long result scrolling with
// both buttons in view, the countdown ring across the ten seconds, a click
// on Copy (xdotool) that puts the text on the X11 clipboard and closes the
// panel, a failure notice that wraps, and results with a word longer than
// a line (a long made-up word, a pasted address) that the panel, sized by
// the controller's measure, holds whole. Screenshots go to
// build/test-artifacts.
#include "DictationSessionFixture.h"
#include "QmlRenderHarness.h"

#include "Platform/Linux/QtPasteboard.h"

#include <QClipboard>
#include <cmath>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_BrackwelDictationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;
using State = BrackwelDictationViewModel::State;

namespace {

const QByteArray panelSource = R"(
import QtQuick
import Tessaline.BrackwelDictation
Rectangle {
    width: 420; height: 118; color: "black"
    BrackwelNotchContent { anchors.fill: parent; dictation: controller; resultTextMaxHeight: 60 }
}
)";

// The panel as the open notch lays it: as wide as the notch's conversation
// gives it, as tall as it asks to be.
const QByteArray sizedPanelSource = R"(
import QtQuick
import Tessaline.BrackwelDictation
Rectangle {
    width: panelWidth + 40; height: 200; color: "black"
    BrackwelNotchContent {
        objectName: "dictationPanel"
        x: 20; y: 20; width: panelWidth
        dictation: controller; resultTextMaxHeight: 60
    }
}
)";

QRectF sceneBox(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(QPointF(), item->size()));
}

bool click(const QPointF &point)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(qRound(point.x())),
                                             QString::number(qRound(point.y())), QStringLiteral("click"),
                                             QStringLiteral("1")});
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

} // namespace

class BrackwelNotchContentTest : public QObject
{
    Q_OBJECT

    QQuickItem *item(QmlRenderHarness &harness, const char *name)
    {
        return harness.rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void eachStateDrawsItsContent()
    {
        Platform::QtPasteboard pasteboard;
        DictationSession f(&pasteboard);
        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("controller"), f.dictation.get());
        QVERIFY2(harness.loadSource(panelSource), qPrintable(harness.errors()));

        // Listening: the level bars in their 72 × 28 frame, centred.
        QVERIFY(f.press());
        QQuickItem *listening = item(harness, "listeningBars");
        QQuickItem *processing = item(harness, "processingBars");
        QVERIFY(listening && processing);
        QTRY_VERIFY(listening->isVisible());
        QVERIFY(!processing->isVisible());
        QCOMPARE(listening->size(), QSizeF(72, 28));
        QCOMPARE(listening->mapToScene(QPointF(36, 14)), QPointF(210, 59));
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("dictation-panel-listening"));

        // Processing: the sweeping bars in the same frame.
        const QString longText =
            QStringLiteral("remember the milk and the bread and the eggs and the butter ").repeated(4).trimmed();
        QVERIFY(f.say(longText.split(u' ')));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        QTRY_VERIFY(processing->isVisible());
        QVERIFY(!listening->isVisible());
        QCOMPARE(processing->size(), QSizeF(72, 28));
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("dictation-panel-processing"));

        // A long result scrolls in its 60-point area; both buttons stay in view.
        f.cleaner.answer(longText);
        QTRY_COMPARE(f.dictation->state(), State::result);
        QQuickItem *scroll = item(harness, "dictationResultScroll");
        QVERIFY(scroll);
        QTRY_COMPARE(scroll->height(), 60.0);
        QVERIFY(scroll->property("contentHeight").toDouble() > 60);
        QQuickItem *copy = item(harness, "dictationCopy");
        QQuickItem *search = item(harness, "dictationSearch");
        for (QQuickItem *button : {copy, search}) {
            QVERIFY(button && button->isVisible());
            const QRectF box = button->mapRectToScene(QRectF(QPointF(), button->size()));
            QVERIFY2(box.bottom() <= 118 && box.top() >= 0, qPrintable(QString::number(box.bottom())));
        }
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("dictation-panel-result"));

        // The ring empties over the ten seconds.
        QQuickItem *ring = item(harness, "dictationDismiss");
        QVERIFY(ring);
        QTRY_COMPARE(ring->property("fraction").toDouble(), 1.0);
        f.clock.advance(5s);
        QTRY_COMPARE(ring->property("fraction").toDouble(), 0.5);

        // A click on Copy: the text is on the clipboard and the panel closes.
        const QString shown = f.dictation->filteredText();
        QVERIFY(click(copy->mapToGlobal(QPointF(copy->width() / 2, copy->height() / 2))));
        QTRY_COMPARE(f.dictation->state(), State::idle);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), shown);

        // A failure notice of several sentences wraps below its title.
        f.dictation->setState(State::error, QStringLiteral("Something went wrong. Try relaunching the app. ").repeated(3));
        QQuickItem *message = item(harness, "dictationErrorMessage");
        QVERIFY(message);
        QTRY_VERIFY(message->isVisible());
        QVERIFY(message->property("lineCount").toInt() > 1);
        QmlRenderHarness::savePng(harness.grab(), QStringLiteral("dictation-panel-error"));
    }

    // A result with a word longer than a line: the panel breaks it where
    // it must, and the controller measures the text as the panel draws it
    // (its width, its breaks, its line spacing), so the panel it sizes
    // holds the text and both buttons.
    void aLongWordStaysInsideThePanel_data()
    {
        QTest::addColumn<double>("panelWidth");
        QTest::addColumn<QString>("text");
        const QString address =
            QStringLiteral("https://files.example.com/shared/2024/projects/tessaline/meeting-minutes-v2.pdf?download=1");
        // The open notch is 420 wide; its conversation keeps 30 at each side.
        QTest::newRow("a 60-letter word")
            << 360.0 << QStringLiteral("abcdefghijklmnopqrstuvwxyz").repeated(3).left(60);
        QTest::newRow("a pasted address") << 360.0 << address;
        QTest::newRow("a pasted address, wider panel") << 420.0 << address;
    }
    void aLongWordStaysInsideThePanel()
    {
        QFETCH(double, panelWidth);
        QFETCH(QString, text);
        DictationSession f;
        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("controller"), f.dictation.get());
        harness.setContextValue(QStringLiteral("panelWidth"), panelWidth);
        QVERIFY2(harness.loadSource(sizedPanelSource), qPrintable(harness.errors()));
        QVERIFY(f.press());
        QVERIFY(f.say(text.split(u' ')));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        f.cleaner.answer(text);
        QTRY_COMPARE(f.dictation->state(), State::result);
        QCOMPARE(f.dictation->filteredText(), text);

        QQuickItem *panel = item(harness, "dictationPanel");
        QQuickItem *drawnText = item(harness, "dictationResultText");
        QVERIFY(panel && drawnText);
        QTRY_COMPARE(panel->height(), f.dictation->resultPanelHeight());
        const QImage shot = harness.grab();
        QmlRenderHarness::savePng(shot, QStringLiteral("dictation-panel-long-word-%1").arg(QTest::currentDataTag()));

        // The text is drawn 24 points in from the panel's text area, and the
        // long word takes more than one line.
        const double width = drawnText->width() - drawnText->property("leftPadding").toDouble()
                             - drawnText->property("rightPadding").toDouble();
        QCOMPARE(width, panelWidth - 2 * 20 - 2 * 24);
        const double drawnHeight = drawnText->property("contentHeight").toDouble();
        QVERIFY(drawnText->property("lineCount").toInt() > 1);
        // The measure is the drawn text's height; the panel adds the
        // buttons and margins to it.
        QCOMPARE(BrackwelDictationViewModel::resultTextHeight(text, width), drawnHeight);
        QCOMPARE(f.dictation->resultPanelHeight(),
                 std::min(std::ceil(drawnHeight) + 10, BrackwelDictationViewModel::resultTextMaxHeight) + 10 + 32 + 16);

        // Everything drawn stays inside the panel: the buttons, and no lit
        // pixel outside it.
        const QRectF box = sceneBox(panel);
        for (const char *name : {"dictationCopy", "dictationSearch", "dictationResultScroll"}) {
            const QRectF part = sceneBox(item(harness, name));
            QVERIFY2(box.contains(part), qPrintable(QStringLiteral("%1 at %2…%3, the panel %4…%5")
                                                        .arg(QLatin1String(name)).arg(part.top()).arg(part.bottom())
                                                        .arg(box.top()).arg(box.bottom())));
        }
        int outside = 0;
        const QRect inside = box.toAlignedRect();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                outside += !inside.contains(x, y) && qGray(shot.pixel(x, y)) > 40;
        QCOMPARE(outside, 0);
    }
};

QTEST_MAIN(BrackwelNotchContentTest)
#include "BrackwelNotchContentTest.moc"
