// The dictation panel under Xvfb, over a real controller whose sessions run
// on scripted speech engines and a clean-up the test answers: the bars in
// their frame while listening and processing, a long result scrolling with
// both buttons in view, the countdown ring across the ten seconds, a click
// on Copy (xdotool) that puts the text on the X11 clipboard and closes the
// panel, and a failure notice that wraps. Screenshots go to
// build/test-artifacts.
#include "DictationSessionFixture.h"
#include "QmlRenderHarness.h"

#include "Platform/Linux/QtPasteboard.h"

#include <QClipboard>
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
};

QTEST_MAIN(BrackwelNotchContentTest)
#include "BrackwelNotchContentTest.moc"
