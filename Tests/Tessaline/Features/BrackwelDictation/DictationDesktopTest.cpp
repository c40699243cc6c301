// Dictated text on a real X11 desktop: another application (DictationTextPeer,
// a line edit above a text area) on the test's own X server under openbox,
// the desktop's accessibility bus (at-spi-bus-launcher on the test's session
// bus, switched on), keystrokes through XTest and the real X11 clipboard.
//
// The selection and the caret are read over AT-SPI; a dictated text lands in
// the field and the clipboard comes back with every format in order; a
// terminal gets Ctrl+Shift+V and no line break; the caret pill appears
// beside the caret, goes above it near the bottom of the screen, follows the
// caret, lets clicks through and hides when another window comes to the
// front. Screenshots go to build/test-artifacts.
#include "CalendarFolder.h"
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "QmlRenderHarness.h"
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/QtPasteboard.h"
#include "Platform/Linux/X11KeyGrab.h"
#include "Platform/Linux/X11DesktopWindows.h"
#include "Platform/Linux/XTestSyntheticKeys.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillController.h"
#include "Tessaline/Features/BrackwelDictation/CaretPillView.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"

#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickView>
#include <QScreen>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_BrackwelDictationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using Platform::Accessibility;

using Peer = Tessaline::Testing::DictationTextPeerClient;

namespace {

QRectF rectOf(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    return QRectF(array.at(0).toDouble(), array.at(1).toDouble(), array.at(2).toDouble(), array.at(3).toDouble());
}

QJsonArray clipboardItems(const std::vector<std::pair<QString, QByteArray>> &values)
{
    QJsonArray items;
    for (const auto &[format, bytes] : values)
        items.append(QJsonArray{format, QString::fromLatin1(bytes.toBase64())});
    return items;
}

QImage grabScreen(const QRect &area)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

// The formats a user's clipboard holds: rich text, plain text and one of an
// application's own.
const std::vector<std::pair<QString, QByteArray>> usersClipboard{
    {QStringLiteral("text/html"), QByteArrayLiteral("<b>mine</b>")},
    {QStringLiteral("text/plain"), QByteArrayLiteral("mine")},
    {QStringLiteral("application/x-tessaline-test"), QByteArrayLiteral("\x01\x02 binary \xff")}};

} // namespace

class DictationDesktopTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The terminal's desktop entry, where the desktop keeps its own.
        const QString applications = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(applications));
        QFile entry(applications + QStringLiteral("/xterm.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Action New]\nName=New Window\n[Desktop Entry]\nType=Application\nName=Test Terminal\nExec=xterm\n");
        entry.close();
        QVERIFY(m_bus.start());
        QVERIFY(m_privacy.turnOnAccessibility());
        QTRY_COMPARE_WITH_TIMEOUT(m_privacy.status(Platform::PrivacyAccess::Kind::accessibility),
                                  Platform::PrivacyAccess::Status::granted, 10000);
        m_accessibility = std::make_unique<Platform::AtspiAccessibility>();
        m_desktop = std::make_shared<DictationPasteTarget::Desktop>(
            DictationPasteTarget::Desktop::Services{m_clock, m_privacy, *m_accessibility, m_pasteboard, m_keys, m_windows},
            QCoreApplication::applicationPid());
        m_locator = std::make_unique<CaretLocator>(CaretLocator::Services{
            m_privacy, *m_accessibility, m_windows, m_displays, [] { return QPointF(QCursor::pos()); }});
        QVERIFY(m_editor.start());
        QVERIFY(m_terminal.start({QStringLiteral("--terminal")}));
        QVERIFY(m_editor.move(200, 200).value(QStringLiteral("pid")).toInteger() == m_editor.pid());
        m_terminal.move(1000, 600);
    }

    void selectionAndCaretAreRead()
    {
        bringToFront(m_editor);
        m_editor.set(QStringLiteral("line"), QStringLiteral("hello brave world"));
        m_editor.focus(QStringLiteral("line"));
        m_editor.select(QStringLiteral("line"), 6, 5);
        const Platform::AccessibleElementRef line = focusedElement(m_editor, QStringLiteral("line"));
        QVERIFY(line);
        // Qt's line edit says it is a text; either is a field to dictate into.
        QCOMPARE(m_accessibility->role(line), std::optional(Accessibility::Role::text));
        QCOMPARE(m_accessibility->selectedRange(line), std::optional(Accessibility::TextRange{6, 5}));
        QCOMPARE(m_accessibility->selectedText(line), std::optional(QStringLiteral("brave")));
        QCOMPARE(m_accessibility->valueText(line), std::optional(QStringLiteral("hello brave world")));
        QCOMPARE(m_accessibility->isEditable(line), std::optional(true));
        const QJsonObject state = m_editor.state();
        const QRectF lineFrame = rectOf(state.value(QStringLiteral("lineFrame")));
        const std::optional<QRectF> frame = m_accessibility->frame(line);
        QVERIFY(frame);
        QVERIFY2(std::abs(frame->left() - lineFrame.left()) <= 1 && std::abs(frame->top() - lineFrame.top()) <= 1,
                 qPrintable(QStringLiteral("%1,%2 against %3,%4").arg(frame->left()).arg(frame->top()).arg(lineFrame.left()).arg(lineFrame.top())));

        // The caret before "brave", and at the end of the text.
        for (const int position : {6, 17}) {
            const QRectF caret = rectOf(m_editor.caret(QStringLiteral("line"), position).value(QStringLiteral("caret")));
            const std::optional<QRectF> bounds = m_accessibility->caretBounds(line, position);
            QVERIFY(bounds);
            QCOMPARE(bounds->width(), 0.0);
            // Qt's line edit reports its characters without its text margin
            // of a few pixels.
            QVERIFY2(std::abs(bounds->left() - caret.center().x()) <= 5,
                     qPrintable(QStringLiteral("caret %1: %2 against %3").arg(position).arg(bounds->left()).arg(caret.center().x())));
            QVERIFY(bounds->top() >= lineFrame.top() && bounds->bottom() <= lineFrame.bottom());
        }

        // The selected text after a character beyond the Basic Multilingual
        // Plane. (Qt 6.4's bridge counts its positions in UTF-16 units where
        // AT-SPI counts code points, so only the text is compared here.)
        m_editor.set(QStringLiteral("line"), QStringLiteral("\U0001F600 brave"));
        m_editor.select(QStringLiteral("line"), 3, 5);
        QTRY_COMPARE(m_accessibility->selectedText(line), std::optional(QStringLiteral("brave")));

        // The text area's second line.
        m_editor.set(QStringLiteral("area"), QStringLiteral("first line\nsecond line"));
        m_editor.focus(QStringLiteral("area"));
        const QRectF areaCaret = rectOf(m_editor.caret(QStringLiteral("area"), 14).value(QStringLiteral("caret")));
        const Platform::AccessibleElementRef area = focusedElement(m_editor, QStringLiteral("area"));
        QVERIFY(area);
        QCOMPARE(m_accessibility->role(area), std::optional(Accessibility::Role::text));
        QCOMPARE(m_accessibility->selectedRange(area), std::optional(Accessibility::TextRange{14, 0}));
        const std::optional<QRectF> bounds = m_accessibility->caretBounds(area, 14);
        QVERIFY(bounds);
        QVERIFY(std::abs(bounds->left() - areaCaret.center().x()) <= 2);
        QVERIFY(std::abs(bounds->center().y() - areaCaret.center().y()) <= 3);
    }

    void aDictatedTextLandsAndTheClipboardComesBack()
    {
        bringToFront(m_editor);
        setUsersClipboard(m_editor);
        m_editor.set(QStringLiteral("line"), QStringLiteral("hello brave world"));
        m_editor.focus(QStringLiteral("line"));
        m_editor.select(QStringLiteral("line"), 6, 5);
        QVERIFY(focusedElement(m_editor, QStringLiteral("line")));

        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(m_desktop, false);
        QVERIFY(target);
        QCOMPARE(target->pid, m_editor.pid());
        QVERIFY(target->selection);
        QCOMPARE(target->selection->text, QStringLiteral("brave"));
        QVERIFY(target->selectionIsEditable);
        const std::optional<DictationPasteTarget::PastePlan> plan = QCoro::waitFor(target->prepare(QStringLiteral("…")));
        QVERIFY(plan && plan->canPaste);
        // Our own reads are no paste; the editor's read of the text is.
        const quint64 readsBefore = m_pasteboard.readsByOthers();
        QVERIFY(m_pasteboard.text());
        QCOMPARE(m_pasteboard.readsByOthers(), readsBefore);
        QVERIFY(QCoro::waitFor(target->commit(QStringLiteral("bold"), *plan, false, false)));
        QVERIFY(m_pasteboard.readsByOthers() > readsBefore);
        QTRY_COMPARE(m_editor.state().value(QStringLiteral("line")).toString(), QStringLiteral("hello bold world"));
        QCOMPARE(readClipboard(m_editor), clipboardItems(usersClipboard));

        // Into the text area, at its caret.
        m_editor.set(QStringLiteral("area"), QStringLiteral("first line\n"));
        m_editor.focus(QStringLiteral("area"));
        m_editor.caret(QStringLiteral("area"), 11);
        QVERIFY(focusedElement(m_editor, QStringLiteral("area")));
        const std::optional<DictationPasteTarget> areaTarget = DictationPasteTarget::capture(m_desktop, false);
        QVERIFY(areaTarget && !areaTarget->selection);
        const auto areaPlan = QCoro::waitFor(areaTarget->prepare(QStringLiteral("…")));
        QVERIFY(areaPlan && areaPlan->canPaste);
        QVERIFY(QCoro::waitFor(areaTarget->commit(QStringLiteral("dictated text"), *areaPlan, false, true)));
        QTRY_COMPARE(m_editor.state().value(QStringLiteral("area")).toString(), QStringLiteral("first line\ndictated text"));
        QCOMPARE(readClipboard(m_editor), clipboardItems(usersClipboard));
    }

    void aChangedSelectionIsNotReplaced()
    {
        bringToFront(m_editor);
        setUsersClipboard(m_editor);
        m_editor.set(QStringLiteral("line"), QStringLiteral("hello brave world"));
        m_editor.focus(QStringLiteral("line"));
        m_editor.select(QStringLiteral("line"), 6, 5);
        QVERIFY(focusedElement(m_editor, QStringLiteral("line")));
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(m_desktop, false);
        QVERIFY(target && target->selection);
        const auto plan = QCoro::waitFor(target->prepare(QStringLiteral("…")));
        QVERIFY(plan);
        // The user selects other text before the dictation ends.
        m_editor.set(QStringLiteral("line"), QStringLiteral("hello there world"));
        m_editor.select(QStringLiteral("line"), 12, 5);
        QVERIFY(!QCoro::waitFor(target->commit(QStringLiteral("bold"), *plan, false, false)));
        QCOMPARE(m_editor.state().value(QStringLiteral("line")).toString(), QStringLiteral("hello there world"));
        QCOMPARE(readClipboard(m_editor), clipboardItems(usersClipboard));
    }

    void aTerminalGetsItsPasteAndNoLineBreak()
    {
        bringToFront(m_terminal);
        setUsersClipboard(m_terminal);
        m_terminal.set(QStringLiteral("area"), QStringLiteral("$ "));
        m_terminal.focus(QStringLiteral("area"));
        m_terminal.caret(QStringLiteral("area"), 2);
        QVERIFY(focusedElement(m_terminal, QStringLiteral("area")));
        const std::optional<Platform::DesktopApplication> front = m_windows.frontmostApplication();
        QVERIFY(front);
        QCOMPARE(front->pid, m_terminal.pid());
        QCOMPARE(front->windowClass, QStringLiteral("xterm"));
        QCOMPARE(front->identity, QStringLiteral("xterm"));
        // Named from its desktop entry.
        QCOMPARE(front->name, QStringLiteral("Test Terminal"));
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(m_desktop, false);
        QVERIFY(target);
        const auto plan = QCoro::waitFor(target->prepare(QStringLiteral("…")));
        QVERIFY(plan && plan->canPaste);
        QVERIFY(QCoro::waitFor(target->commit(QStringLiteral("echo hi\n"), *plan, false, true)));
        QTRY_COMPARE(m_terminal.state().value(QStringLiteral("controlShiftV")).toInt(), 1);
        const QJsonObject state = m_terminal.state();
        QCOMPARE(state.value(QStringLiteral("controlV")).toInt(), 0);
        QCOMPARE(state.value(QStringLiteral("area")).toString(), QStringLiteral("$ echo hi"));
        QCOMPARE(readClipboard(m_terminal), clipboardItems(usersClipboard));
    }

    void theCaretPillFollowsTheCaret()
    {
        bringToFront(m_editor);
        m_editor.move(200, 200);
        m_editor.set(QStringLiteral("line"), QStringLiteral("hello brave world"));
        m_editor.focus(QStringLiteral("line"));
        m_editor.caret(QStringLiteral("line"), 17);
        QVERIFY(focusedElement(m_editor, QStringLiteral("line")));

        CaretPillController pill({m_clock, *m_locator, m_windows, m_displays});
        QVERIFY(pill.show(m_editor.pid(), QString()));
        QVERIFY(QTest::qWaitForWindowExposed(pill.window()));
        pill.update(QStringLiteral("and the pill shows what you say"));
        QTRY_VERIFY(pill.lastAnchor() && pill.lastAnchor()->isCaret);
        QRectF caret = pill.lastAnchor()->rect;
        QRectF frame = *pill.pillFrame();
        // Below the caret, centred on it.
        QVERIFY2(frame.top() >= caret.bottom() + CaretPillPlacement::caretGap - 1,
                 qPrintable(QStringLiteral("pill at %1, caret bottom %2").arg(frame.top()).arg(caret.bottom())));
        QVERIFY(std::abs(frame.center().x() - caret.left()) <= 1);
        QTest::qWait(200); // two frames of the follower, and the window drawn
        QVERIFY(!Testing::QmlRenderHarness::savePng(grabScreen(frame.toRect().adjusted(-240, -80, 240, 60)),
                                           QStringLiteral("caret-pill-below")).isEmpty());

        // The pill lets clicks through: one on it reaches the text area below.
        const QPoint centre = frame.center().toPoint();
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(centre.x()),
                                                      QString::number(centre.y()), QStringLiteral("click"),
                                                      QStringLiteral("1")});
        QTRY_COMPARE(m_editor.state().value(QStringLiteral("focus")).toString(), QStringLiteral("area"));
        m_editor.focus(QStringLiteral("line"));
        m_editor.caret(QStringLiteral("line"), 17);

        // Moved near the bottom of the screen, the pill goes above the caret.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        m_editor.move(200, screen.bottom() - 60);
        QTRY_VERIFY_WITH_TIMEOUT(pill.lastAnchor() && pill.lastAnchor()->isCaret && pill.lastAnchor()->rect.top() > screen.bottom() - 60, 5000);
        caret = pill.lastAnchor()->rect;
        frame = *pill.pillFrame();
        QVERIFY2(frame.bottom() <= caret.top() - CaretPillPlacement::caretGap + 1,
                 qPrintable(QStringLiteral("pill bottom %1, caret top %2").arg(frame.bottom()).arg(caret.top())));
        QTest::qWait(200);
        QVERIFY(!Testing::QmlRenderHarness::savePng(grabScreen(frame.toRect().adjusted(-240, -60, 240, 80)),
                                           QStringLiteral("caret-pill-above")).isEmpty());

        // The caret moves back to the start: the pill follows.
        const double before = frame.center().x();
        m_editor.caret(QStringLiteral("line"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(pill.pillFrame() && pill.pillFrame()->center().x() < before - 50, 5000);

        // Working: the light sweeps and the pill stays put.
        pill.setWorking();
        QTest::qWait(300);
        QVERIFY(!Testing::QmlRenderHarness::savePng(grabScreen(pill.pillFrame()->toRect().adjusted(-40, -30, 40, 30)),
                                           QStringLiteral("caret-pill-working")).isEmpty());
        QVERIFY(pill.show(m_editor.pid(), QStringLiteral("and the pill shows what you say")));

        // Another window comes to the front: the pill goes.
        bringToFront(m_terminal);
        QTRY_VERIFY_WITH_TIMEOUT(!pill.isShown(), 5000);
    }

    // While the dictation key is down Tessaline holds the keyboard (its
    // passive grab of the Menu key is active), and the application in front
    // loses the focus as the accessibility bus sees it. The pill, placed once
    // that has happened, goes to the caret and stays there for the whole hold.
    void theCaretPillStaysAtTheCaretWhileTheKeyIsHeld_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("line edit") << QStringLiteral("line");
        QTest::newRow("text area") << QStringLiteral("area");
    }

    void theCaretPillStaysAtTheCaretWhileTheKeyIsHeld()
    {
        QFETCH(QString, field);
        bringToFront(m_editor);
        m_editor.move(200, 200);
        m_editor.set(field, QStringLiteral("hello brave world"));
        m_editor.focus(field);
        const QRectF caret = rectOf(m_editor.caret(field, 6).value(QStringLiteral("caret")));
        QVERIFY(focusedElement(m_editor, field));

        Platform::X11KeyGrab grab;
        grab.setHeld(Platform::ModifierKey::menu);
        QVERIFY(grab.held().testFlag(Platform::ModifierKey::menu));
        HeldKey held(QStringLiteral("Menu"));
        QVERIFY(held.isDown());
        QTRY_VERIFY2_WITH_TIMEOUT(!m_editor.state().value(QStringLiteral("active")).toBool(),
                                  "the editor kept the focus: the hold did not take the keyboard", 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_accessibility->focusedElement(m_editor.pid()), 5000);
        CaretPillController pill({m_clock, *m_locator, m_windows, m_displays});
        QVERIFY(pill.show(m_editor.pid(), QStringLiteral("and the pill shows what you say")));
        // Twenty turns of the follower.
        const auto hold = 20 * std::chrono::duration_cast<std::chrono::milliseconds>(CaretPillController::followInterval);
        QElapsedTimer holding;
        holding.start();
        QStringList away;
        while (holding.elapsed() < hold.count()) {
            QTest::qWait(50);
            const std::optional<CaretLocator::Anchor> anchor = pill.lastAnchor();
            const std::optional<QRectF> frame = pill.pillFrame();
            const bool atCaret = anchor && anchor->isCaret && frame
                && std::abs(frame->center().x() - caret.center().x()) <= 5 && frame->top() >= caret.bottom();
            if (!atCaret)
                away << QStringLiteral("%1 ms: %2").arg(holding.elapsed()).arg(
                    frame ? QStringLiteral("pill at %1,%2%3").arg(frame->x()).arg(frame->y()).arg(
                                anchor && anchor->isFallback ? QStringLiteral(" (a stand-in)") : QString())
                          : QStringLiteral("no pill"));
        }
        QVERIFY2(away.isEmpty(), qPrintable(QStringLiteral("caret at %1,%2; ").arg(caret.center().x()).arg(caret.bottom())
                                            + away.join(QStringLiteral("; "))));
    }

private:
    // A key pressed with xdotool and let go when the object goes, so a
    // failing check never leaves it down.
    class HeldKey
    {
    public:
        explicit HeldKey(QString key) : m_key(std::move(key))
        {
            m_down = QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), m_key}) == 0;
        }
        ~HeldKey() { QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), m_key}); }
        [[nodiscard]] bool isDown() const { return m_down; }

    private:
        QString m_key;
        bool m_down = false;
    };

    void bringToFront(Peer &peer)
    {
        m_windows.activateApplication(peer.pid());
        QTRY_VERIFY_WITH_TIMEOUT(m_windows.frontmostApplication()
                                     && m_windows.frontmostApplication()->pid == peer.pid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(peer.state().value(QStringLiteral("active")).toBool(), 10000);
    }

    // The peer's focused element once its focus (on `field`, "line" or
    // "area") has reached the bus: the element whose frame is the field's.
    Platform::AccessibleElementRef focusedElement(Peer &peer, const QString &field)
    {
        const QRectF expected = rectOf(peer.state().value(field + QStringLiteral("Frame")));
        Platform::AccessibleElementRef element;
        const bool found = QTest::qWaitFor([&] {
            element = m_accessibility->focusedElement(peer.pid());
            const std::optional<QRectF> frame = element ? m_accessibility->frame(element) : std::nullopt;
            return frame && std::abs(frame->left() - expected.left()) <= 1 && std::abs(frame->top() - expected.top()) <= 1;
        }, 10000);
        return found ? element : nullptr;
    }

    void setUsersClipboard(Peer &peer)
    {
        peer.send({{QStringLiteral("do"), QStringLiteral("setClipboard")}, {QStringLiteral("items"), clipboardItems(usersClipboard)}});
        QTRY_VERIFY_WITH_TIMEOUT(m_pasteboard.text() == std::optional(QStringLiteral("mine")), 5000);
    }

    QJsonArray readClipboard(Peer &peer)
    {
        return peer.send({{QStringLiteral("do"), QStringLiteral("readClipboard")}}).value(QStringLiteral("items")).toArray();
    }

    Testing::AccessibilityBus m_bus;
    SystemClock m_clock;
    Preferences m_defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Testing::CalendarFolder m_calendars;
    Platform::DesktopPrivacyAccess m_privacy{
        m_defaults, std::make_shared<Platform::IcsCalendarStore>(m_calendars.path(), m_defaults, m_clock)};
    std::unique_ptr<Platform::AtspiAccessibility> m_accessibility;
    Platform::QtPasteboard m_pasteboard;
    Platform::XTestSyntheticKeys m_keys;
    Platform::X11DesktopWindows m_windows;
    Platform::QtDisplayProbe m_displays{m_clock};
    std::shared_ptr<DictationPasteTarget::Desktop> m_desktop;
    std::unique_ptr<CaretLocator> m_locator;
    Peer m_editor;
    Peer m_terminal;
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    DictationDesktopTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "DictationDesktopTest.moc"
