// The real proactive card view on the test's X server, bound to a
// coordinator fed through its own methods: each kind drawn as an offer,
// while loading, with its result and with a reply draft (screenshots in the
// test artifacts), the countdown ring shrinking from the top, the pointer
// over the card holding the countdown, and clicks (xdotool) on the primary,
// close, copy and mail buttons reaching the engine.
#include "ManualClock.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"

#include "Platform/Linux/IcsCalendarStore.h"
#include "Platform/Linux/QtPasteboard.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Proactive/ProactiveCardView.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_ProactivePlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

const QByteArray cardSource = R"(
import QtQuick
import Tessaline.Proactive
Rectangle {
    width: 480
    height: 560
    color: "black"
    ProactivePromptWidget { anchors.fill: parent; proactive: coordinator }
}
)";

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

ProactiveMail mail(const QString &id, const QString &sender, const QString &subject)
{
    ProactiveMail m;
    m.id = id;
    m.threadID = id;
    m.sender = sender;
    m.subject = subject;
    return m;
}

ProactiveCandidate card(ProactiveKind kind)
{
    ProactiveCandidate c;
    c.id = QUuid::createUuid().toString();
    c.kind = kind;
    c.source = QStringLiteral("Work calendar");
    c.title = QStringLiteral("Kite design review");
    c.detail = QStringLiteral("Starts in 5 minutes. Prepare a brief?");
    c.expires = QDateTime::currentDateTimeUtc().addSecs(3600);
    if (kind == ProactiveKind::meeting) {
        ProactiveEvent e;
        e.id = QStringLiteral("e1");
        e.title = c.title;
        e.attendees = {QStringLiteral("Orla"), QStringLiteral("Teodor")};
        e.joinURL = QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"));
        c.events = {e};
    }
    if (kind == ProactiveKind::email) {
        c.source = QStringLiteral("Gmail");
        c.mails = {mail(QStringLiteral("m1"), QStringLiteral("Orla <orla@example.com>"), QStringLiteral("Lantern demo")),
                   mail(QStringLiteral("m2"), QStringLiteral("Teodor <teo@example.com>"), QStringLiteral("Kite budget"))};
    }
    if (kind == ProactiveKind::selection) {
        c.source = QStringLiteral("Rewrite");
        c.title = QStringLiteral("Summary");
        c.detail.clear();
    }
    if (kind == ProactiveKind::nudge) {
        c.source = QStringLiteral("Gmail");
        c.title = QStringLiteral("No reply from Wren yet");
        c.detail = QStringLiteral("Kite prototype feedback \u00B7 sent 4 days ago");
    }
    return c;
}

struct Fixture
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    RecordingAnalyticsSink *sink = new RecordingAnalyticsSink;
    std::shared_ptr<RecordingAnalyticsSink::Log> log = sink->log;
    ProductAnalytics analytics{defaults, clock, ProductAnalytics::Services{}, std::unique_ptr<AnalyticsSink>(sink)};
    Platform::QtPasteboard pasteboard;
    std::unique_ptr<ProactiveCoordinator> cards;
    QList<QUrl> opened;
    QmlRenderHarness harness;
    QTemporaryDir calendars;

    // With `localCalendar`, the local calendar store is allowed and on.
    explicit Fixture(bool localCalendar = false)
    {
        ProactiveCoordinator::Services services;
        services.clock = &clock;
        services.defaults = &defaults;
        if (localCalendar) {
            defaults.setBool(Platform::IcsCalendarStore::accessGrantedKey, true);
            services.calendarStore = std::make_shared<Platform::IcsCalendarStore>(calendars.path(), defaults, clock);
        }
        services.analytics = &analytics;
        services.calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), QTimeZone::utc()); };
        cards = std::make_unique<ProactiveCoordinator>(std::move(services), nullptr);
        cards->isAvailable = [] { return true; };
        cards->canPresent = [] { return true; };
        cards->openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        cards->pasteboard = &pasteboard;
        harness.setContextObject(QStringLiteral("coordinator"), cards.get());
    }

    bool load()
    {
        if (!harness.loadSource(cardSource))
            return false;
        return QTest::qWaitForWindowExposed(harness.view());
    }

    // The item of the name in the drawn tree (the footer's buttons come
    // from loaders, so QObject children do not reach them).
    QQuickItem *item(const QString &name) const
    {
        // From the window's content item: menus sit in its overlay.
        QList<QQuickItem *> pending{harness.view()->contentItem()};
        QQuickItem *hidden = nullptr;
        while (!pending.isEmpty()) {
            QQuickItem *at = pending.takeFirst();
            if (!at)
                continue;
            if (at->objectName() == name) {
                if (at->isVisible())
                    return at;
                hidden = hidden ? hidden : at;
            }
            pending << at->childItems();
        }
        return hidden;
    }
    // Where an item's point is on the screen.
    QPoint onScreen(QQuickItem *target, QPointF at) const
    {
        return harness.view()->mapToGlobal(target->mapToScene(at).toPoint());
    }
    bool click(const QString &name)
    {
        QQuickItem *target = item(name);
        if (!target || !target->isVisible())
            return false;
        const QPoint at = onScreen(target, QPointF(target->width() / 2, target->height() / 2));
        return xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
    }
    // Let the card's parts reveal.
    void settle() { QTest::qWait(700); }

    QStringList outcomes() const
    {
        QStringList list;
        for (const auto &call : log->tracked())
            list << call.text + QLatin1Char(':') + call.properties.value("outcome").toString()
                        + call.properties.value("action").toString();
        return list;
    }
};

// How bright a pixel is, 0 to 255.
int brightness(QRgb pixel)
{
    return std::max({qRed(pixel), qGreen(pixel), qBlue(pixel)});
}

// The rows of `frame` within `area` (scene points) that hold a pixel
// brighter than `threshold`.
QList<int> inkRows(const QImage &frame, QRectF area, int threshold)
{
    const double ratio = frame.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect() & frame.rect();
    QList<int> rows;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (brightness(frame.pixel(x, y)) > threshold) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

// The first row of each band of inked rows.
QList<int> bandStarts(const QList<int> &rows)
{
    QList<int> starts;
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (i == 0 || rows.at(i) != rows.at(i - 1) + 1)
            starts << rows.at(i);
    return starts;
}

// The rightmost column of `frame` within `area` with a pixel brighter than
// `threshold`; -1 for none.
int rightmostInk(const QImage &frame, QRectF area, int threshold)
{
    const double ratio = frame.devicePixelRatio();
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect() & frame.rect();
    for (int x = pixels.right(); x >= pixels.left(); --x)
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            if (brightness(frame.pixel(x, y)) > threshold)
                return x;
    return -1;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

} // namespace

class ProactiveCardViewTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every test starts with the pointer away from the card.
    void init() { QVERIFY(xdotool({"mousemove", "1900", "1000"})); }

    void eachKindInEachState_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("meeting") << int(ProactiveKind::meeting);
        QTest::newRow("email") << int(ProactiveKind::email);
        QTest::newRow("nudge") << int(ProactiveKind::nudge);
        QTest::newRow("selection") << int(ProactiveKind::selection);
    }

    void eachKindInEachState()
    {
        QFETCH(int, kind);
        const auto k = ProactiveKind(kind);
        const QString name = ProactiveKinds::rawValue(k);
        Fixture f;
        QVERIFY2(f.load(), qPrintable(f.harness.errors()));
        f.cards->present(card(k));
        f.settle();
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-card-") + name + QStringLiteral("-offer"));
        QQuickItem *footer = f.item(QStringLiteral("proactiveFooter"));
        QVERIFY(footer && footer->isVisible());
        QVERIFY(f.item(QStringLiteral("proactiveButton_primary")));

        f.cards->setLoading(true);
        QTRY_VERIFY(f.item(QStringLiteral("proactiveLoading"))->isVisible());
        QVERIFY(!footer->isVisible());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-card-") + name + QStringLiteral("-loading"));

        f.cards->setLoading(false);
        f.cards->setResult(QStringLiteral("Bring the mockups; Orla decides on the budget, Teodor on the date."));
        f.settle();
        QVERIFY(!f.item(QStringLiteral("proactiveButton_primary")));
        QCOMPARE(footer->isVisible(), k != ProactiveKind::meeting);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-card-") + name + QStringLiteral("-result"));

        EmailComposePayload draft;
        draft.to = {QStringLiteral("orla@example.com")};
        draft.subject = QStringLiteral("Re: Lantern demo");
        draft.body = QStringLiteral("Thursday works for me.");
        draft.isReply = true;
        draft.sendEnabled = false;
        f.cards->setReplyDraft(draft);
        // The draft rises into place as it fades in.
        QQuickItem *draftGroup = f.item(QStringLiteral("proactiveDraft"));
        QVERIFY(draftGroup);
        QVERIFY(draftGroup->property("slide").toDouble() > 0);
        f.settle();
        QTRY_COMPARE(draftGroup->property("slide").toDouble(), 0.0);
        QVERIFY(f.item(QStringLiteral("proactiveBack"))->isVisible());
        // Back is drawn on the notch's glass.
        QVERIFY(findItem(f.item(QStringLiteral("proactiveBack")), QStringLiteral("glassFront")));
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-card-") + name + QStringLiteral("-draft"));
        // Back to the result.
        QVERIFY(f.click(QStringLiteral("proactiveBack")));
        QTRY_VERIFY(!f.cards->replyDraft());
    }

    // A meeting of the local calendar wears the desktop calendar
    // application's icon; where there is none (as here), the card's calendar
    // symbol on the translucent badge rather than a blank white tile.
    void aLocalCalendarCardWithoutTheApplicationsIconShowsItsSymbol()
    {
        Fixture f(true);
        QVERIFY(f.cards->calendarAccessGranted());
        ProactiveCardView view;
        view.setCoordinator(f.cards.get());
        f.cards->present(card(ProactiveKind::meeting));
        QCOMPARE(view.badge(), QStringLiteral("symbol"));
        QCOMPARE(view.headerSymbol(), QStringLiteral("calendar"));
    }

    void theRingCountsDownFromTheTopAndHoldsUnderThePointer()
    {
        Fixture f;
        QVERIFY(f.load());
        f.cards->present(card(ProactiveKind::nudge));
        f.settle();
        QQuickItem *close = f.item(QStringLiteral("proactiveClose"));
        QVERIFY(close);
        const auto ringAt = [&f, close](QPointF point) {
            const QImage frame = f.harness.grab();
            const QPointF scene = close->mapToScene(point) * frame.devicePixelRatio();
            return brightness(frame.pixel(scene.toPoint()));
        };
        // Full: the ring passes the top, the left and the bottom of the button.
        const QPointF left(0.9, 14), bottom(14, 27.1), top(14, 0.9);
        QVERIFY2(ringAt(left) > 80, qPrintable(QString::number(ringAt(left))));
        QVERIFY(ringAt(bottom) > 80);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-ring-full"));
        // Past the first quarter the left (the last quarter) is gone, the
        // bottom still drawn; the top stays.
        f.cards->setHovered(false);
        const double duration = f.cards->remaining();
        f.clock.advance(std::chrono::milliseconds(qint64(duration * 1000 * 0.4)));
        QTRY_VERIFY(f.cards->progress() < 0.65);
        QTest::qWait(300);
        QVERIFY2(ringAt(left) < 60, qPrintable(QString::number(ringAt(left))));
        QVERIFY(ringAt(bottom) > 80);
        QVERIFY(ringAt(top) > 80);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-ring-shrunk"));

        // The pointer over the card holds the countdown.
        const QPoint inside = f.onScreen(f.item(QStringLiteral("proactiveFooter")), QPointF(5, 5));
        QVERIFY(xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y())}));
        QTRY_VERIFY(f.cards->hovered());
        const double held = f.cards->remaining();
        f.clock.advance(3s);
        QCOMPARE(f.cards->remaining(), held);
        QVERIFY(xdotool({"mousemove", "1900", "1000"}));
        QTRY_VERIFY(!f.cards->hovered());
        f.clock.advance(1s);
        QTRY_VERIFY(f.cards->remaining() < held);
    }

    void clicksReachTheEngine()
    {
        Fixture f;
        QVERIFY(f.load());

        // A meeting's join button opens its link and closes the card.
        f.cards->present(card(ProactiveKind::meeting));
        f.settle();
        QVERIFY(f.click(QStringLiteral("proactiveButton_join")));
        QTRY_VERIFY(!f.cards->hasCard());
        QCOMPARE(f.opened, QList<QUrl>{QUrl(QStringLiteral("https://meet.google.com/abc-defg-hij"))});

        // The close button dismisses.
        f.cards->present(card(ProactiveKind::nudge));
        f.settle();
        QVERIFY(f.click(QStringLiteral("proactiveClose")));
        QTRY_VERIFY(!f.cards->hasCard());
        QVERIFY(f.outcomes().contains(QStringLiteral("Proactive Prompt:dismissed")));

        // The primary button performs the card's action: a preview mail
        // card shows its summary at once.
        ProactiveCandidate preview = card(ProactiveKind::email);
        preview.preview = true;
        f.cards->present(preview);
        f.settle();
        QVERIFY(f.click(QStringLiteral("proactiveButton_primary")));
        QTRY_VERIFY(f.cards->result().has_value());

        // With two mails the open button asks which one, at the pointer.
        f.settle();
        QVERIFY(f.click(QStringLiteral("proactiveButton_openMail")));
        QObject *menu = f.harness.rootObject()->findChild<QObject *>(QStringLiteral("proactiveMailPicker"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->property("opened").toBool());
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-mail-picker"));
        QTRY_VERIFY(f.item(QStringLiteral("proactiveMailItem1")));
        QCOMPARE(f.item(QStringLiteral("proactiveMailItem1"))->property("text").toString(),
                 QStringLiteral("Teodor \u2014 Kite budget"));
        QTest::qWait(300);
        // The pick is reported as the mail card's outcome (the analytics
        // schema keeps no "open" outcome: the event carries its feature).
        const auto mailEvents = [&f] { return f.outcomes().count(QStringLiteral("Proactive Prompt:")); };
        const qsizetype before = mailEvents();
        QVERIFY(f.click(QStringLiteral("proactiveMailItem1")));
        QTRY_COMPARE(mailEvents(), before + 1);
        QTRY_VERIFY(!menu->property("opened").toBool());
    }

    void copyPutsTheResultOnTheClipboard()
    {
        Fixture f;
        QVERIFY(f.load());
        f.cards->presentResult(card(ProactiveKind::selection), QStringLiteral("A shorter, kinder note."));
        f.settle();
        QPointer<QQuickItem> copy = f.item(QStringLiteral("proactiveButton_copy"));
        QVERIFY(copy);
        QVERIFY(f.click(QStringLiteral("proactiveButton_copy")));
        // The same button swaps its page for the check mark: the page
        // fades out while the mark grows in.
        QTRY_COMPARE(copy ? copy->property("symbol").toString() : QString(), QStringLiteral("checkmark"));
        QVERIFY(copy);
        QQuickItem *leaving = findItem(copy, QStringLiteral("buttonSymbolLeaving"));
        QQuickItem *symbol = findItem(copy, QStringLiteral("buttonSymbol"));
        QVERIFY(leaving && symbol);
        QVERIFY2(leaving->opacity() > 0 || symbol->scale() < 1, "the swap is not animated");
        QTRY_COMPARE(symbol->scale(), 1.0);
        QTRY_COMPARE(leaving->opacity(), 0.0);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A shorter, kinder note."));
        QTRY_VERIFY(f.outcomes().contains(QStringLiteral("Result Action Used:copy")));
        f.settle();
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("proactive-selection-copied"));
    }

    // The summary's lines are a line height and 3 points apart.
    void theSummaryKeepsThreePointsBetweenLines()
    {
        Fixture f;
        QVERIFY(f.load());
        f.cards->presentResult(card(ProactiveKind::selection), QStringLiteral("Hold the line ").repeated(30).trimmed());
        f.settle();
        QQuickItem *summary = f.item(QStringLiteral("proactiveSummary"));
        QVERIFY(summary);
        const QImage frame = f.harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("proactive-summary-lines"));
        // The shown part of the summary, clear of the close button.
        QRectF area = sceneRect(summary) & sceneRect(summary->parentItem()->parentItem());
        area.setWidth(area.width() * 0.6);
        const QList<int> starts = bandStarts(inkRows(frame, area, 100));
        QVERIFY2(starts.size() >= 3, qPrintable(QString::number(starts.size())));
        const double line = QFontMetricsF(summary->property("font").value<QFont>()).height() * frame.devicePixelRatio();
        for (qsizetype i = 1; i < starts.size(); ++i) {
            const int pitch = starts.at(i) - starts.at(i - 1);
            QVERIFY2(pitch >= line + 2 && pitch <= line + 4,
                     qPrintable(QStringLiteral("lines %1 apart, a line is %2").arg(pitch).arg(line)));
        }
    }

    // The result takes the prompt's place rising 6 points as it fades in.
    void thePromptGivesWayToTheResultWithASlide()
    {
        Fixture f;
        QVERIFY(f.load());
        f.cards->present(card(ProactiveKind::nudge));
        f.settle();
        QQuickItem *group = f.item(QStringLiteral("proactiveContent"));
        QVERIFY(group);
        const auto slotOf = [group](const QString &identity) -> QQuickItem * {
            for (QQuickItem *child : group->childItems())
                if (child->objectName() == QLatin1String("proactiveContentSlot")
                    && child->property("identity").toString() == identity)
                    return child;
            return nullptr;
        };
        QQuickItem *prompt = slotOf(QStringLiteral("prompt"));
        QVERIFY(prompt);
        QCOMPARE(prompt->property("slide").toDouble(), 0.0);

        f.cards->setResult(QStringLiteral("Wren asked for the prototype notes on Monday and has not heard back. "
                                          "A short nudge with the notes attached would close the loop before "
                                          "Thursday's review, and the budget line can wait for the call."));
        QQuickItem *result = slotOf(QStringLiteral("result"));
        QVERIFY(result);
        QCOMPARE(result->property("slide").toDouble(), 6.0);
        // Half faded in, it is still on its way up.
        QTRY_VERIFY(result->opacity() >= 0.4);
        const double before = result->property("slide").toDouble();
        const QImage moving = f.harness.grab();
        const double after = result->property("slide").toDouble();
        QVERIFY2(before > 1 && before < 6, qPrintable(QString::number(before)));
        // The prompt sinks as it leaves.
        bool sank = false;
        QTRY_VERIFY((sank = sank || (prompt->opacity() > 0 && prompt->property("slide").toDouble() > 0),
                     !prompt->isVisible()));
        QVERIFY(sank);
        QTRY_COMPARE(result->property("slide").toDouble(), 0.0);
        const QImage settled = f.harness.grab();
        QmlRenderHarness::savePng(moving, QStringLiteral("proactive-result-sliding"));
        // The result's last line, below where the prompt ended, was drawn
        // lower by the slide.
        QRectF area = sceneRect(group);
        area.setHeight(area.height() + 8);
        const QList<int> movingRows = inkRows(moving, area, 12);
        const QList<int> settledRows = inkRows(settled, area, 12);
        QVERIFY(!movingRows.isEmpty() && !settledRows.isEmpty());
        const int shift = movingRows.last() - settledRows.last();
        QVERIFY2(shift >= after - 2 && shift <= before + 2,
                 qPrintable(QStringLiteral("drawn %1 lower, slide %2 to %3").arg(shift).arg(before).arg(after)));
        QVERIFY(shift >= 1);
    }

    // The agenda's times have digits of one width, so the times line up.
    void agendaTimesHaveDigitsOfOneWidth()
    {
        Fixture f;
        QVERIFY(f.load());
        const QDateTime today(QDate(2026, 3, 2), QTime(0, 0), QTimeZone::utc());
        f.clock.setWallNow(today.addSecs(7 * 3600));
        ProactiveCandidate morning = card(ProactiveKind::morning);
        morning.source = QStringLiteral("Tessaline");
        morning.preview = true;
        ProactiveEvent first;
        first.id = QStringLiteral("a");
        first.title = QStringLiteral("Stand-up");
        first.start = today.addSecs(10 * 3600);
        first.end = first.start.addSecs(1800);
        ProactiveEvent second = first;
        second.id = QStringLiteral("b");
        second.title = QStringLiteral("Review");
        second.start = today.addSecs(11 * 3600 + 11 * 60);
        second.end = second.start.addSecs(1800);
        morning.events = {first, second};
        f.cards->present(morning);
        f.settle();
        f.cards->performAction();
        QTRY_VERIFY_WITH_TIMEOUT((f.clock.advance(200ms), f.cards->agenda().size() == 2), 10000);
        f.settle();
        QList<QQuickItem *> times;
        QList<QQuickItem *> pending{f.harness.view()->contentItem()};
        while (!pending.isEmpty()) {
            QQuickItem *at = pending.takeFirst();
            if (at->objectName() == QLatin1String("proactiveAgendaTime") && at->isVisible())
                times << at;
            pending << at->childItems();
        }
        QCOMPARE(times.size(), 2);
        QVERIFY(times.at(0)->property("text").toString().startsWith(QLatin1String("10:00")));
        QVERIFY(times.at(1)->property("text").toString().startsWith(QLatin1String("11:11")));
        const QImage frame = f.harness.grab();
        QmlRenderHarness::savePng(frame, QStringLiteral("proactive-agenda-times"));
        const int ends[] = {rightmostInk(frame, sceneRect(times.at(0)), 90), rightmostInk(frame, sceneRect(times.at(1)), 90)};
        QVERIFY(ends[0] > 0 && ends[1] > 0);
        QVERIFY2(std::abs(ends[0] - ends[1]) <= 1, qPrintable(QStringLiteral("%1 and %2").arg(ends[0]).arg(ends[1])));
    }
};

QTEST_MAIN(ProactiveCardViewTest)
#include "ProactiveCardViewTest.moc"
