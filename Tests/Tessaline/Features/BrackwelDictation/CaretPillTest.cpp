// The caret pill: where it goes beside its anchor (tables in Qt's top-left
// coordinates), which anchor the locator picks from the focused element, the
// pill's layout and shimmer, and the controller on a manual clock with the
// platform fakes (following, hiding when the anchor goes, the working
// time-out).
#include "FakeAccessibility.h"
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillView.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_BrackwelDictationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using Anchor = CaretLocator::Anchor;
using Testing::FakeAccessibility;

Q_DECLARE_METATYPE(std::optional<Tessaline::CaretLocator::Anchor>)

namespace {

constexpr qint64 editorPid = 4242;
constexpr qint64 otherPid = 4444;

Platform::DisplayInfo screen(const char *name, QRect geometry, QRect available, bool primary)
{
    Platform::DisplayInfo info;
    info.name = QString::fromLatin1(name);
    info.geometry = geometry;
    info.availableGeometry = available;
    info.isPrimary = primary;
    return info;
}

// A 1920 × 1080 primary screen under a 32-point top panel, and a 1280 × 1024
// one to its left.
const Platform::DisplayInfo primaryScreen = screen("HDMI-1", {0, 0, 1920, 1080}, {0, 32, 1920, 1048}, true);
const Platform::DisplayInfo leftScreen = screen("HDMI-2", {-1280, 0, 1280, 1024}, {-1280, 0, 1280, 1024}, false);

struct Desk
{
    Testing::ManualClock clock;
    Testing::FakePrivacyAccess privacy;
    FakeAccessibility accessibility;
    Testing::FakeDesktopWindows windows;
    Testing::FakeDisplayProbe displays;
    QPointF pointer{100, 100};
    CaretLocator locator{{privacy, accessibility, windows, displays, [this] { return pointer; }}};
    FakeAccessibility::ElementPtr field = FakeAccessibility::textField(QStringLiteral("hello"));

    Desk()
    {
        privacy.statuses.insert(Platform::PrivacyAccess::Kind::accessibility, Platform::PrivacyAccess::Status::granted);
        displays.screens = {primaryScreen, leftScreen};
        const Platform::DesktopApplication editor{editorPid, QStringLiteral("editor"), QStringLiteral("Editor"),
                                                  QStringLiteral("editor"), 1};
        windows.frontmost = editor;
        // A one-line field; its caret after "hello".
        field->frame = QRectF(100, 100, 300, 24);
        field->textOrigin = QPointF(104, 104);
        accessibility.focused.insert(editorPid, field);
    }
};

} // namespace

class CaretPillTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void placement_data()
    {
        QTest::addColumn<QRectF>("anchor");
        QTest::addColumn<bool>("isCaret");
        QTest::addColumn<QRectF>("visible");
        QTest::addColumn<QPointF>("origin");
        const QRectF visible(0, 0, 1000, 800);
        QTest::newRow("caret: centred below") << QRectF(500, 300, 0, 16) << true << visible << QPointF(400, 324);
        QTest::newRow("field: from its left edge, below") << QRectF(100, 200, 300, 24) << false << visible
                                                          << QPointF(100, 234);
        QTest::newRow("caret at the bottom: above it") << QRectF(500, 770, 0, 16) << true << visible << QPointF(400, 732);
        QTest::newRow("caret at the right edge: pushed left, still below")
            << QRectF(995, 300, 0, 16) << true << visible << QPointF(792, 324);
        QTest::newRow("field at the bottom right: above it") << QRectF(850, 760, 140, 30) << false << visible
                                                             << QPointF(792, 720);
        QTest::newRow("field filling the frame: below as far as it goes")
            << QRectF(0, 0, 1000, 800) << false << visible << QPointF(8, 762);
        QTest::newRow("tall field near the top: right of it") << QRectF(10, 10, 300, 790) << false << visible
                                                              << QPointF(320, 390);
        QTest::newRow("caret on the screen to the left, at its bottom")
            << QRectF(-640, 1000, 0, 16) << true << QRectF(leftScreen.availableGeometry) << QPointF(-740, 962);
    }

    void placement()
    {
        QFETCH(QRectF, anchor);
        QFETCH(bool, isCaret);
        QFETCH(QRectF, visible);
        QFETCH(QPointF, origin);
        QCOMPARE(CaretPillPlacement::origin(QSizeF(200, 30), anchor, isCaret, visible), origin);
    }

    void clamping_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QRectF>("clamped");
        QTest::newRow("inside stays") << QRectF(100, 100, 200, 30) << QRectF(100, 100, 200, 30);
        QTest::newRow("off the top left") << QRectF(-20, -20, 200, 30) << QRectF(8, 8, 200, 30);
        QTest::newRow("off the bottom right") << QRectF(900, 790, 200, 30) << QRectF(792, 762, 200, 30);
        QTest::newRow("larger than the frame: left and bottom margins")
            << QRectF(50, 50, 1200, 900) << QRectF(8, -108, 1200, 900);
    }

    void clamping()
    {
        QFETCH(QRectF, rect);
        QFETCH(QRectF, clamped);
        QCOMPARE(CaretPillPlacement::clamp(rect, QRectF(0, 0, 1000, 800)), clamped);
    }

    void fallbackPlacement_data()
    {
        QTest::addColumn<QRectF>("region");
        QTest::addColumn<QPointF>("origin");
        QTest::newRow("centred, 18 above the bottom") << QRectF(100, 100, 600, 500) << QPointF(300, 552);
        QTest::newRow("the visible part of a region") << QRectF(-100, 500, 400, 400) << QPointF(50, 752);
        QTest::newRow("a region off the frame: the frame") << QRectF(2000, 2000, 100, 100) << QPointF(400, 752);
    }

    void fallbackPlacement()
    {
        QFETCH(QRectF, region);
        QFETCH(QPointF, origin);
        QCOMPARE(CaretPillPlacement::fallbackOrigin(QSizeF(200, 30), region, QRectF(0, 0, 1000, 800)), origin);
    }

    void anchorChoice_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<std::optional<Anchor>>("anchor");
        const QRectF field(100, 100, 300, 24);
        QTest::newRow("the caret") << QString() << std::optional(Anchor{QRectF(144, 104, 0, 16), true, false});
        QTest::newRow("the caret just within the field's tolerance")
            << QStringLiteral("caret 403") << std::optional(Anchor{QRectF(403, 104, 0, 16), true, false});
        QTest::newRow("a caret far outside the field: the field")
            << QStringLiteral("caret 500") << std::optional(Anchor{field, false, false});
        QTest::newRow("a flat caret: the field") << QStringLiteral("flat caret")
                                                 << std::optional(Anchor{field, false, false});
        QTest::newRow("no text: the field") << QStringLiteral("no text") << std::optional(Anchor{field, false, false});
        QTest::newRow("a field taller than 240 stands in")
            << QStringLiteral("tall") << std::optional(Anchor{QRectF(100, 100, 300, 241), false, true});
        QTest::newRow("a field as tall as 240 is a field")
            << QStringLiteral("240") << std::optional(Anchor{QRectF(100, 100, 300, 240), false, false});
        QTest::newRow("a field wider than 0.95 of its screen stands in")
            << QStringLiteral("wide") << std::optional(Anchor{QRectF(10, 100, 1850, 24), false, true});
        QTest::newRow("no focused element: the window")
            << QStringLiteral("window") << std::optional(Anchor{QRectF(50, 60, 800, 600), false, true});
        QTest::newRow("a field off every screen: the pointer's screen")
            << QStringLiteral("offscreen") << std::optional(Anchor{QRectF(primaryScreen.availableGeometry), false, true});
        QTest::newRow("nothing: the screen under the pointer")
            << QStringLiteral("pointer left") << std::optional(Anchor{QRectF(leftScreen.availableGeometry), false, true});
        QTest::newRow("another application in front") << QStringLiteral("other") << std::optional<Anchor>();
        QTest::newRow("no accessibility") << QStringLiteral("untrusted") << std::optional<Anchor>();
        QTest::newRow("no screen at all") << QStringLiteral("no screens") << std::optional<Anchor>();
    }

    void anchorChoice()
    {
        QFETCH(QString, setup);
        QFETCH(std::optional<Anchor>, anchor);
        Desk desk;
        auto &field = *desk.field;
        if (setup == u"caret 403")
            field.caretRect = QRectF(403, 104, 0, 16);
        else if (setup == u"caret 500")
            field.caretRect = QRectF(500, 104, 0, 16);
        else if (setup == u"flat caret")
            field.caretRect = QRectF(144, 104, 0, 1);
        else if (setup == u"no text")
            field.text.reset();
        if (setup == u"tall" || setup == u"240" || setup == u"wide") {
            field.text.reset();
            field.frame = setup == u"tall" ? QRectF(100, 100, 300, 241)
                : setup == u"240"          ? QRectF(100, 100, 300, 240)
                                           : QRectF(10, 100, 1850, 24);
        }
        if (setup == u"window" || setup == u"pointer left") {
            desk.accessibility.focused.clear();
            auto window = FakeAccessibility::element();
            window->frame = QRectF(50, 60, 800, 600);
            if (setup == u"window")
                desk.accessibility.windows.insert(editorPid, window);
            desk.pointer = QPointF(-300, 500);
        }
        if (setup == u"offscreen") {
            field.frame = QRectF(5000, 5000, 300, 24);
            field.text.reset();
        }
        if (setup == u"other")
            desk.windows.frontmost->pid = otherPid;
        if (setup == u"untrusted")
            desk.privacy.statuses.clear();
        if (setup == u"no screens") {
            desk.displays.screens.clear();
            desk.accessibility.focused.clear();
        }
        QCOMPARE(desk.locator.anchor(editorPid), anchor);
    }

    void pillLayout()
    {
        const CaretPillView::Layout blank = CaretPillView::layout(QStringLiteral(" \n "));
        QVERIFY(blank.placeholder);
        QCOMPARE(blank.shown, QStringLiteral("Listening…"));
        QCOMPARE(blank.lines.size(), std::size_t(1));

        const CaretPillView::Layout spaced = CaretPillView::layout(QStringLiteral("  two words  "));
        QVERIFY(!spaced.placeholder);
        QCOMPARE(spaced.shown, QStringLiteral("  two words  "));

        const CaretPillView::Layout shortText = CaretPillView::layout(QStringLiteral("Hi"));
        const CaretPillView::Layout longer = CaretPillView::layout(QStringLiteral("Hi there, this is longer"));
        QVERIFY(shortText.pillSize.width() < longer.pillSize.width());
        QVERIFY(longer.pillSize.width() < CaretPillView::maximumWidth);
        QCOMPARE(shortText.pillSize.height(), longer.pillSize.height());

        QString transcript;
        for (int i = 0; i < 60; ++i)
            transcript += QStringLiteral("word%1 ").arg(i);
        transcript += QStringLiteral("the newest words");
        const CaretPillView::Layout cut = CaretPillView::layout(transcript);
        QCOMPARE(cut.lines.size(), std::size_t(CaretPillView::lineLimit));
        QVERIFY(cut.shown.startsWith(u'…'));
        QVERIFY(cut.shown.endsWith(QStringLiteral("the newest words")));
        QVERIFY(cut.pillSize.width() <= CaretPillView::maximumWidth);
        QVERIFY(cut.pillSize.height() > longer.pillSize.height() * 2);
        // As much of the text as fits: one more character would not.
        const qsizetype kept = cut.shown.size() - 1;
        const QString oneMore = QStringLiteral("…") + transcript.right(kept + 1);
        QVERIFY(CaretPillView::layout(oneMore).shown != oneMore);
    }

    void shimmerSweepsOnceASecond()
    {
        const double width = 200;
        const double band = CaretPillView::bandWidth(width);
        QCOMPARE(band, 90.0);
        QCOMPARE(CaretPillView::bandWidth(50), 40.0);
        QCOMPARE(CaretPillView::bandOffset(width, 0, false), -band);
        QCOMPARE(CaretPillView::bandOffset(width, 0.5, false), -band + 0.5 * (width + band));
        QCOMPARE(CaretPillView::bandOffset(width, 1.25, false), CaretPillView::bandOffset(width, 0.25, false));
        QCOMPARE(CaretPillView::bandOffset(width, 0.5, true), -band);
    }

    void showingNeedsTheTargetInFront()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        desk.windows.frontmost->pid = otherPid;
        QVERIFY(!pill.show(editorPid, QString()));
        QVERIFY(!pill.isShown());
        QVERIFY(desk.windows.keepAboveCalls.isEmpty());
    }

    void thePillStandsBesideTheCaretAndLetsClicksThrough()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        QVERIFY(pill.show(editorPid, QString()));
        QVERIFY(pill.isShown());
        QQuickView *window = pill.window();
        QVERIFY(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window->flags().testFlag(Qt::X11BypassWindowManagerHint));
        QCOMPARE(desk.windows.regions.value(window, QRectF(1, 1, 1, 1)), QRectF());
        QCOMPARE(desk.windows.keepAboveCalls, QList<WId>{window->winId()});
        const QSizeF size = CaretPillView::layout(QString()).pillSize;
        // Centred below the caret at (144, 104, 0, 16).
        const QRectF frame = *pill.pillFrame();
        QCOMPARE(frame.size(), size);
        QCOMPARE(frame.top(), 128.0);
        QCOMPARE(frame.left(), std::round(144 - size.width() / 2));
        QCOMPARE(window->position(), (frame.topLeft() - QPointF(CaretPillView::windowMargin(), CaretPillView::windowMargin())).toPoint());
        QCOMPARE(window->rootObject()->property("text").toString(), QString());

        pill.update(QStringLiteral("hello there"));
        QVERIFY(pill.pillFrame()->width() > size.width());
        QCOMPARE(window->rootObject()->property("text").toString(), QStringLiteral("hello there"));
    }

    void thePillFollowsTheCaretAndHidesWhenTheAnchorGoes()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        QVERIFY(pill.show(editorPid, QStringLiteral("hello")));
        const QRectF first = *pill.pillFrame();
        desk.field->text = QStringLiteral("hello world");
        desk.field->caret = 11;
        desk.clock.advance(CaretPillController::followInterval - 1ms);
        QCOMPARE(*pill.pillFrame(), first);
        desk.clock.advance(1ms);
        QCOMPARE(pill.pillFrame()->left(), first.left() + 6 * 8);
        QCOMPARE(pill.lastAnchor()->rect, QRectF(104 + 11 * 8, 104, 0, 16));

        // The user switches to another application.
        desk.windows.frontmost->pid = otherPid;
        desk.clock.advance(CaretPillController::followInterval);
        QVERIFY(!pill.isShown());
        QVERIFY(!pill.isFollowing());
        QCOMPARE(desk.windows.stopKeepingAboveCalls.size(), 1);
        QCOMPARE(desk.clock.pendingCount(), 0);
    }

    void aCaretOnAnotherScreenKeepsThePillOnThatScreen()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        // A field at the bottom of the screen left of the primary one.
        desk.field->frame = QRectF(-900, 990, 300, 24);
        desk.field->textOrigin = QPointF(-896, 994);
        QVERIFY(pill.show(editorPid, QStringLiteral("hello")));
        const QRectF frame = *pill.pillFrame();
        const QRectF visible(leftScreen.availableGeometry);
        QVERIFY(visible.contains(frame));
        // No room below: above the caret.
        QVERIFY(frame.bottom() <= 994 - CaretPillPlacement::caretGap);
    }

    void theWorkingPillStaysPutAndGivesUpAfterFifteenSeconds()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        QVERIFY(pill.show(editorPid, QStringLiteral("hello")));
        pill.setWorking();
        QVERIFY(pill.isWorking());
        QVERIFY(!pill.isFollowing());
        const QRectF placed = *pill.pillFrame();
        desk.field->caret = 1;
        desk.clock.advance(CaretPillController::workingTimeout - 1ms);
        QVERIFY(pill.isShown());
        QCOMPARE(*pill.pillFrame(), placed);
        desk.clock.advance(1ms);
        QVERIFY(!pill.isShown());
    }

    void anEarlierWorkingTimeOutNeverHidesALaterPill()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        QVERIFY(pill.show(editorPid, QStringLiteral("first")));
        pill.setWorking();
        desk.clock.advance(5s);
        pill.hide();
        QVERIFY(pill.show(editorPid, QString()));
        QVERIFY(!pill.isWorking());
        desk.clock.advance(CaretPillController::workingTimeout);
        QVERIFY(pill.isShown());
        QVERIFY(pill.isFollowing());
    }

    void showingAgainKeepsTheWorkingLookAndFollowsAgain()
    {
        Desk desk;
        CaretPillController pill({desk.clock, desk.locator, desk.windows, desk.displays});
        QVERIFY(pill.show(editorPid, QStringLiteral("hello")));
        pill.setWorking();
        QVERIFY(pill.show(editorPid, QStringLiteral("hello")));
        QVERIFY(pill.isWorking());
        QVERIFY(pill.isFollowing());
    }
};

int main(int argc, char **argv)
{
    // The pill's window is a real Qt Quick window, drawn off screen here.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    CaretPillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CaretPillTest.moc"
