// The selection watcher over scripted input and window changes, with the
// selection readings the test hands it, on a manual clock.
#include "FakeDesktopWindows.h"
#include "FakeGlobalInput.h"
#include "ManualClock.h"
#include "Tessaline/Features/Selection/SelectionWatcher.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>

using namespace Tessaline;
using Reading = SelectionWatcher::Reading;

namespace {

constexpr qint64 ownPid = 100;
constexpr qint64 editorPid = 200;

Platform::DesktopApplication application(qint64 pid)
{
    Platform::DesktopApplication app;
    app.pid = pid;
    app.name = QStringLiteral("App %1").arg(pid);
    return app;
}

struct Published
{
    std::optional<SelectedText> selection;
    bool offer = false;
};

struct Fixture
{
    Testing::ManualClock clock;
    Testing::FakeGlobalInput input;
    Testing::FakeDesktopWindows windows;
    bool trusted = true;
    Reading next{Reading::Kind::selected,
                 SelectedText{QUuid(), QStringLiteral("brave"), QStringLiteral("Editor"), true, std::nullopt, nullptr},
                 editorPid};
    int reads = 0;
    QList<Published> published;
    SelectionWatcher watcher{SelectionWatcher::Services{
        .clock = clock,
        .input = input,
        .windows = windows,
        .ownPid = ownPid,
        .isTrusted = [this] { return trusted; },
        .read =
            [this] {
                ++reads;
                return next;
            },
    }};
    std::uint64_t time = 10000;

    Fixture()
    {
        windows.frontmost = application(editorPid);
        watcher.onChange = [this](const std::optional<SelectedText> &selection, bool offer) {
            published << Published{selection, offer};
        };
        watcher.start();
        // Long after any application switch.
        clock.advance(seconds(10));
    }

    // A click that stays where it went down, or a drag of `distance`.
    void click(QPointF at, double distance = 0)
    {
        time += 1000;
        input.leftPress(at, time);
        input.leftRelease(at + QPointF(distance, 0), time + 50);
    }
    void doubleClick(QPointF at)
    {
        time += 1000;
        input.leftPress(at, time);
        input.leftRelease(at, time + 30);
        input.leftPress(at + QPointF(1, 1), time + 100);
        input.leftRelease(at + QPointF(1, 1), time + 130);
    }
    void settle() { clock.advance(seconds(0.3)); }
    void switchTo(qint64 pid)
    {
        windows.frontmost = application(pid);
        Q_EMIT windows.activeSpaceChanged();
    }
    void setText(const QString &text) { next.selection->text = text; }
};

} // namespace

class SelectionWatcherTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(QGuiApplication::styleHints()->mouseDoubleClickInterval() >= 200); }

    // Only the last gesture of a burst reads, 0.12 s after the release.
    void aReleaseReadsOnceAfterItsDelay()
    {
        Fixture f;
        f.click({10, 10});
        f.click({12, 10});
        f.clock.advance(seconds(0.11));
        QCOMPARE(f.reads, 0);
        f.clock.advance(seconds(0.02));
        QCOMPARE(f.reads, 1);
        QCOMPARE(f.published.size(), 1);
        QCOMPARE(f.published[0].selection->text, QStringLiteral("brave"));
        QVERIFY(f.published[0].offer);
    }

    // An unchanged selection comes again only after a gesture that clearly
    // selects: several clicks, a drag beyond 3 points, Shift held, Ctrl+A.
    void anUnchangedSelectionNeedsADeliberateGesture_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("republished");
        QTest::newRow("plain click") << "click" << false;
        QTest::newRow("drag of 3 points") << "drag3" << false;
        QTest::newRow("drag of 3.01 points") << "drag301" << true;
        QTest::newRow("double click") << "double" << true;
        QTest::newRow("shift click") << "shift" << true;
        QTest::newRow("ctrl+a") << "ctrlA" << true;
        QTest::newRow("ctrl+other key") << "ctrlB" << false;
        QTest::newRow("shift+arrow") << "shiftArrow" << true;
    }
    void anUnchangedSelectionNeedsADeliberateGesture()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, republished);
        Fixture f;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 1);
        const QUuid first = f.published[0].selection->id;
        using Platform::ModifierKey;
        if (gesture == QLatin1String("click")) {
            f.click({10, 10});
        } else if (gesture == QLatin1String("drag3")) {
            f.click({10, 10}, 3);
        } else if (gesture == QLatin1String("drag301")) {
            f.click({10, 10}, 3.01);
        } else if (gesture == QLatin1String("double")) {
            f.doubleClick({10, 10});
        } else if (gesture == QLatin1String("shift")) {
            f.input.pressModifier(ModifierKey::leftShift, f.time);
            f.click({10, 10});
            f.input.held = {};
        } else {
            f.input.held = gesture == QLatin1String("shiftArrow") ? Platform::ModifierKeys(ModifierKey::rightShift)
                                                                   : Platform::ModifierKeys(ModifierKey::leftControl);
            f.input.releaseKey(gesture == QLatin1String("ctrlA") ? Qt::Key_A
                               : gesture == QLatin1String("ctrlB") ? Qt::Key_B
                                                                     : Qt::Key_Left);
            f.input.held = {};
        }
        f.settle();
        QCOMPARE(f.reads, 2);
        QCOMPARE(f.published.size(), republished ? 2 : 1);
        if (republished) {
            QVERIFY(f.published[1].selection->id != first);
            QVERIFY(f.published[1].offer);
        }
    }

    // A changed text, editability or process is published after any click.
    void aChangedSelectionIsPublished()
    {
        Fixture f;
        f.click({10, 10});
        f.settle();
        f.setText(QStringLiteral("world"));
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 2);
        QCOMPARE(f.published[1].selection->text, QStringLiteral("world"));
        f.next.selection->isEditable = false;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 3);
        f.next.pid = 300;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 4);
    }

    // Another application in front: no selection at once, then its
    // selection after 0.12 s without an offer; a gesture within 0.4 s of
    // the switch offers nothing either. Our own window coming to the front
    // changes nothing.
    void anApplicationSwitch()
    {
        Fixture f;
        f.click({10, 10});
        f.settle();
        f.switchTo(300);
        QCOMPARE(f.published.size(), 2);
        QVERIFY(!f.published[1].selection);
        f.next.pid = 300;
        f.clock.advance(seconds(0.12));
        QCOMPARE(f.published.size(), 3);
        QVERIFY(f.published[2].selection);
        QVERIFY(!f.published[2].offer);
        f.setText(QStringLiteral("another"));
        f.doubleClick({10, 10});
        f.clock.advance(seconds(0.12));
        QCOMPARE(f.published.size(), 4);
        QVERIFY(!f.published[3].offer);
        f.clock.advance(seconds(0.5));
        f.doubleClick({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 5);
        QVERIFY(f.published[4].offer);

        const int reads = f.reads;
        f.switchTo(ownPid);
        f.settle();
        QCOMPARE(f.published.size(), 5);
        QCOMPARE(f.reads, reads);
    }

    // Unreadable keeps what was published; nothing selected clears it; a
    // watcher switched off clears it at the next gesture; stop() clears it.
    void readingsThatSelectNothing()
    {
        Fixture f;
        f.click({10, 10});
        f.settle();
        f.next.kind = Reading::Kind::unreadable;
        f.doubleClick({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 1);
        QVERIFY(f.watcher.current());
        f.next.kind = Reading::Kind::nothingSelected;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 2);
        QVERIFY(!f.published[1].selection);
        QVERIFY(!f.published[1].offer);

        f.next.kind = Reading::Kind::selected;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 3);
        bool enabled = false;
        f.watcher.isEnabled = [&enabled] { return enabled; };
        const int reads = f.reads;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.reads, reads);
        QCOMPARE(f.published.size(), 4);
        QVERIFY(!f.published[3].selection);

        enabled = true;
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 5);
        f.watcher.stop();
        QCOMPARE(f.published.size(), 6);
        QVERIFY(!f.published[5].selection);
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.published.size(), 6);
    }

    // Without accessibility the watcher does not start; it starts when
    // asked again once it is granted.
    void itStartsOnlyWhenTrusted()
    {
        Fixture f;
        f.watcher.stop();
        f.trusted = false;
        f.watcher.start();
        QVERIFY(!f.watcher.isStarted());
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.reads, 0);
        f.trusted = true;
        f.watcher.start();
        f.click({10, 10});
        f.settle();
        QCOMPARE(f.reads, 1);
    }
};

QTEST_MAIN(SelectionWatcherTest)
#include "SelectionWatcherTest.moc"
