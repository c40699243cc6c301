// The card view under Xvfb, bound to a card engine fed through its own
// methods: the live meeting card with its transcript, the catch-up answer
// and the end of the recording by mouse; the week-ahead card's steps, its
// pages and its pill. Screenshots go to the test artifacts. The motion
// checks move the animations frame by frame (AnimationClock).
#include "AnimationClock.h"
#include "ManualClock.h"
#include "QmlRenderHarness.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Kit/ProactiveAccent.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

class ScriptedRecorder final : public MeetingRecorder
{
public:
    ScriptedRecorder() : MeetingRecorder(Services{}) {}
    std::expected<void, QString> start() override
    {
        m_capturesSystemAudio = false;
        return {};
    }
    void stop() override {}
};

// Every item of the name below `root`, through the visual tree (a
// repeater's rows are not its children as objects).
QList<QQuickItem *> named(QQuickItem *root, const char *name)
{
    QList<QQuickItem *> found;
    for (QQuickItem *child : root->childItems()) {
        if (child->objectName() == QLatin1String(name))
            found << child;
        found << named(child, name);
    }
    return found;
}

QQuickItem *find(QQuickItem *root, const char *name)
{
    const QList<QQuickItem *> found = named(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

QPoint centreOf(QQuickItem *item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

const char *const card = R"(
import QtQuick
import Tessaline.Proactive
Rectangle {
    width: 444; height: 360; color: "black"
    ProactivePromptWidget { anchors.fill: parent; proactive: cards }
}
)";

// A card engine at 09:00 UTC on Monday 2 March 2026, in en_US, whose cards
// may show.
struct MondayEngine
{
    ManualClock clock;
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::unique_ptr<ProactiveCoordinator> cards;

    MondayEngine()
    {
        clock.setWallNow(QDateTime(QDate(2026, 3, 2), QTime(9, 0), QTimeZone::utc()));
        ProactiveCoordinator::Services engine;
        engine.clock = &clock;
        engine.defaults = &defaults;
        engine.calendar = [] { return CalendarDates(QLocale(QStringLiteral("en_US")), QTimeZone::utc()); };
        cards = std::make_unique<ProactiveCoordinator>(std::move(engine), nullptr);
        cards->isAvailable = [] { return true; };
    }
};

} // namespace

class ProactiveCardsRenderTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { AnimationClock::drawOnTheGuiThread(); }

private Q_SLOTS:
    void theLiveMeetingCard()
    {
        AnimationClock animations;
        ManualClock clock;
        clock.setWallNow(QDateTime(QDate(2026, 3, 2), QTime(10, 0), QTimeZone::utc()));
        Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
        ScriptedRecorder *recorder = nullptr;
        int segment = 0;
        Notetaker::Services services;
        services.defaults = &defaults;
        services.makeRecorder = [&recorder]() -> std::unique_ptr<MeetingRecorder> {
            auto made = std::make_unique<ScriptedRecorder>();
            recorder = made.get();
            return made;
        };
        services.transcribe = [&segment](std::vector<float> samples) -> QCoro::Task<std::expected<QString, QString>> {
            if (samples.empty())
                co_return QString();
            ++segment;
            co_return QStringLiteral("Line %1 of a long meeting where everyone keeps talking about the quarterly numbers")
                .arg(segment);
        };
        services.compose = [](QString, QString, CancellationHandle) -> QCoro::Task<std::expected<QString, QString>> {
            co_return QStringLiteral("Ann said the budget is approved; Bob owns the launch checklist.");
        };
        Notetaker notetaker(clock, services);
        ProactiveCoordinator::Services engine;
        engine.clock = &clock;
        engine.defaults = &defaults;
        ProactiveCoordinator cards(std::move(engine), nullptr);
        cards.setNotetaker(&notetaker);
        QCoro::waitFor(notetaker.start(std::nullopt, QStringLiteral("Weekly")));
        cards.presentNotetakerLive(false);

        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("cards"), &cards);
        QVERIFY2(harness.loadSource(card), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QVERIFY(find(root, "notetakerLiveCard")->isVisible());
        QVERIFY(!find(root, "askAboutMeeting") || find(root, "askAboutMeeting")->isVisible());

        // Five lines spoken: the card shows the last three.
        for (int i = 0; i < 5; ++i) {
            recorder->microphone().append(std::vector<float>(1600, 0.2f));
            clock.advance(15s);
        }
        QCOMPARE(notetaker.note()->lines.size(), 5);
        QCOMPARE(cards.liveTranscript().size(), 3);
        QVERIFY(cards.liveTranscript().last().toMap().value("text").toString().startsWith(QLatin1String("Line 5")));
        QCOMPARE(cards.notetakerConsent(),
                 QStringLiteral("Let everyone know you\u2019re taking notes. Only your microphone is recorded."));
        // The card's parts have faded in.
        for (const char *part : {"proactiveHeader", "proactiveContent", "proactiveFooter"})
            QVERIFY2(animations.runUntil([&] { return find(root, part)->opacity() == 1.0; }, 3s), part);
        const QImage live = harness.grab();
        QVERIFY(!QmlRenderHarness::savePng(live, QStringLiteral("notetaker-live-card")).isNull());
        // The recording dot is red at the header's right (at the bright end
        // of its breathing, which takes 1.8 s).
        const auto redDot = [](const QImage &frame) {
            for (int x = 300; x < 444; ++x)
                for (int y = 10; y < 45; ++y) {
                    const QColor c = frame.pixelColor(x, y);
                    if (c.red() > 180 && c.green() < 120 && c.blue() < 120)
                        return true;
                }
            return false;
        };
        QVERIFY(animations.runUntil([&] { return redDot(harness.grab()); }, 4s));
        // The running time is set in digits of equal width: 01:15 and 01:20
        // (a narrow "1" and "5" against a "2" and "0") take the same room.
        QQuickItem *time = find(root, "elapsedTime");
        QVERIFY(time && time->isVisible());
        QVERIFY(animations.runUntil([&] { return time->property("text").toString() == QLatin1String("01:15"); }, 3s));
        const double before = time->width();
        clock.advance(5s);
        QVERIFY(animations.runUntil([&] { return time->property("text").toString() == QLatin1String("01:20"); }, 3s));
        QVERIFY(before > 20);
        QCOMPARE(time->width(), before);

        // What did I miss: the answer takes the transcript's place.
        QQuickItem *catchUp = find(root, "catchUp");
        QVERIFY(catchUp && catchUp->isVisible());
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(catchUp));
        QVERIFY(animations.runUntil([&] { return notetaker.hasAnswer(); }, 3s));
        // The footer's controls are made again for the answer.
        QVERIFY(animations.runUntil(
            [&] {
                return (catchUp = find(root, "catchUp"))
                       && catchUp->property("title").toString() == QLatin1String("Transcript");
            },
            3s));
        QVERIFY(animations.runUntil([&] { return find(root, "notetakerAnswer")->opacity() == 1.0; }, 3s));
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("notetaker-live-answer")).isNull());
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(catchUp));
        QVERIFY(animations.runUntil([&] { return !notetaker.hasAnswer(); }, 3s));

        // End recording stops the notetaker and lets the card go.
        QQuickItem *end = find(root, "endRecording");
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(end));
        QVERIFY(animations.runUntil([&] { return !cards.hasCard(); }, 3s));
        QVERIFY(notetaker.phase() != Notetaker::Phase::recording);
    }

    void theWeekAheadCard()
    {
        AnimationClock animations;
        MondayEngine engine;
        ManualClock &clock = engine.clock;
        ProactiveCoordinator &cards = *engine.cards;
        cards.presentWeekAheadPreview();
        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("cards"), &cards);
        QVERIFY2(harness.loadSource(card), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        // A step that is done shows its check mark, which bounces once.
        clock.advance(1200ms);
        double largestCheck = 0;
        animations.run(600ms, [&] {
            for (QQuickItem *check : named(root, "weekAheadCheck"))
                if (check->parentItem()->isVisible())
                    largestCheck = std::max(largestCheck, check->scale());
        });
        QVERIFY2(largestCheck > 1.05, qPrintable(QString::number(largestCheck)));
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("week-ahead-steps")).isNull());

        clock.advance(3s);
        QVERIFY(cards.weekAheadBrief());
        // The overlap halo swells and fades after half a second.
        double widestHalo = 0;
        animations.run(2500ms, [&] {
            for (QQuickItem *halo : named(root, "weekAheadHalo"))
                if (halo->parentItem()->isVisible() && halo->opacity() > 0)
                    widestHalo = std::max(widestHalo, halo->scale());
        });
        QVERIFY2(widestHalo > 1.5, qPrintable(QString::number(widestHalo)));
        const QImage meetings = harness.grab();
        QVERIFY(!QmlRenderHarness::savePng(meetings, QStringLiteral("week-ahead-meetings")).isNull());
        const QList<QQuickItem *> titles = named(root, "weekAheadTitle");
        const auto visibleTitle = [&titles] {
            for (QQuickItem *t : titles)
                if (t->isVisible() && t->opacity() > 0 && !t->property("text").toString().isEmpty()
                    && t->property("text").toString() != QLatin1String("Getting your week ready"))
                    return t->property("text").toString();
            return QString();
        };
        const auto titleBecomes = [&](const QString &title) {
            (void)animations.runUntil([&] { return visibleTitle() == title; }, 3s);
            return visibleTitle();
        };
        QCOMPARE(titleBecomes(QStringLiteral("6 meetings this week")), QStringLiteral("6 meetings this week"));
        QCOMPARE(named(root, "weekAheadDot").size(), 2);
        QCOMPARE(named(root, "weekAheadEvent").size(), 4);
        QQuickItem *pill = find(root, "weekAheadPill");
        QCOMPARE(pill->childItems().first()->property("text").toString(), QStringLiteral("Next"));

        // Where the wide page dot is drawn: the middle of its bright pixels.
        QQuickItem *dots = find(root, "weekAheadDots");
        QVERIFY(dots);
        const auto wideDotAt = [&harness, dots] {
            const QImage frame = harness.grab();
            const QRectF area = dots->mapRectToScene(QRectF(0, 0, dots->width() + 4, dots->height()));
            double sum = 0;
            int count = 0;
            for (int x = int(area.left()); x < int(area.right()); ++x)
                for (int y = int(area.top()); y < int(area.bottom()); ++y)
                    if (qGray(frame.pixel(x, y)) > 200) {
                        sum += x;
                        ++count;
                    }
            return count > 0 ? sum / count : -1.0;
        };
        const double firstDot = wideDotAt();
        QVERIFY(firstDot > 0);

        // The page turns: the list leaves over the leading edge and the new
        // one comes in from the trailing edge while the wide dot slides over.
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(pill));
        QQuickItem *meetingsPage = find(root, "weekAheadMeetingsPage");
        QQuickItem *mailPage = find(root, "weekAheadMailPage");
        QList<double> dotPath;
        bool leftToLeading = false;
        bool cameFromTrailing = false;
        animations.run(700ms, [&] {
            if (meetingsPage->isVisible() && meetingsPage->mapToScene(QPointF(0, 0)).x() < -1)
                leftToLeading = true;
            if (mailPage->isVisible() && mailPage->mapToScene(QPointF(0, 0)).x() > 40)
                cameFromTrailing = true;
            dotPath << wideDotAt();
        });
        QVERIFY(leftToLeading);
        QVERIFY(cameFromTrailing);
        const double secondDot = wideDotAt();
        QVERIFY2(secondDot > firstDot + 5, qPrintable(QStringLiteral("%1 to %2").arg(firstDot).arg(secondDot)));
        const qsizetype between = std::count_if(dotPath.begin(), dotPath.end(), [firstDot, secondDot](double x) {
            return x > firstDot + 1.5 && x < secondDot - 1.5;
        });
        QVERIFY2(between >= 1, "the wide dot jumped");
        QCOMPARE(titleBecomes(QStringLiteral("2 emails worth a reply")), QStringLiteral("2 emails worth a reply"));
        QCOMPARE(pill->childItems().first()->property("text").toString(), QStringLiteral("Got it"));

        // The first dot turns back: the meetings come in from the leading edge.
        animations.run(400ms);
        QList<QQuickItem *> pageDots = named(root, "weekAheadDot");
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(pageDots.first()));
        bool cameFromLeading = false;
        animations.run(500ms, [&] {
            if (meetingsPage->isVisible() && meetingsPage->mapToScene(QPointF(0, 0)).x() < -1
                && meetingsPage->opacity() > 0)
                cameFromLeading = true;
        });
        QVERIFY(cameFromLeading);
        QCOMPARE(titleBecomes(QStringLiteral("6 meetings this week")), QStringLiteral("6 meetings this week"));

        // Return is the pill's, wherever the keyboard is in the window.
        harness.view()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(harness.view()));
        root->forceActiveFocus();
        QTest::keyClick(harness.view(), Qt::Key_Return);
        QCOMPARE(titleBecomes(QStringLiteral("2 emails worth a reply")), QStringLiteral("2 emails worth a reply"));
        QCOMPARE(pill->childItems().first()->property("text").toString(), QStringLiteral("Got it"));
        animations.run(600ms);
        QVERIFY(!QmlRenderHarness::savePng(harness.grab(), QStringLiteral("week-ahead-mail")).isNull());
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(pill));
        QVERIFY(animations.runUntil([&] { return !cards.hasCard(); }, 2s));
        QVERIFY(!cards.weekAheadBrief());
    }

    // A new accent cross-fades the backdrop's colours; the glow keeps its
    // rise.
    void aNewAccentCrossFadesTheBackdrop()
    {
        AnimationClock animations;
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Kit
import Tessaline.Proactive
Rectangle {
    width: 300; height: 200; color: "black"
    property var accent: ProactiveAccents.ProactiveAccent.blue
    ProactiveCardBackdrop { objectName: "backdrop"; anchors.fill: parent; accent: parent.accent }
}
)"),
                 qPrintable(harness.errors()));
        QObject *root = harness.rootObject();
        auto *backdrop = find(qobject_cast<QQuickItem *>(root), "backdrop");
        QVERIFY(backdrop);
        QVERIFY(animations.runUntil([backdrop] { return backdrop->property("rise").toDouble() > 0.999; }, 5s));
        // Red less blue of the bright band at the bottom: below zero for
        // blue, above for yellow.
        const auto warmth = [&harness] {
            const QImage frame = harness.grab();
            const QColor c = frame.pixelColor(frame.width() / 2, frame.height() - 3);
            return c.red() - c.blue();
        };
        const int blue = warmth();
        QVERIFY2(blue < -60, qPrintable(QString::number(blue)));
        QVERIFY(root->setProperty("accent", QVariant::fromValue(ProactiveAccent::yellow)));
        QTRY_COMPARE(backdrop->property("accent").value<ProactiveAccent>(), ProactiveAccent::yellow);
        QList<int> seen;
        bool keptItsRise = true;
        animations.run(700ms, [&] {
            seen << warmth();
            keptItsRise = keptItsRise && backdrop->property("rise").toDouble() > 0.999;
        });
        QVERIFY(keptItsRise);
        const int yellow = warmth();
        QVERIFY2(yellow > 60, qPrintable(QString::number(yellow)));
        // Colours between the two were drawn on the way.
        const qsizetype between = std::count_if(seen.begin(), seen.end(), [blue, yellow](int w) {
            return w > blue + 25 && w < yellow - 25;
        });
        QVERIFY2(between >= 2, qPrintable(QString::number(between)));
    }

    // Under reduce motion (this test again in a child process with the
    // setting on): the result only fades in, the draft still slides, the
    // week-ahead pages only fade, rows arrive without a rise, the halo
    // stands still and the check mark does not bounce.
    void underReduceMotion()
    {
        if (qEnvironmentVariable("TESSALINE_REDUCE_MOTION") != QLatin1String("1")) {
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
            child.setProcessEnvironment(environment);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("underReduceMotion")});
            QVERIFY(child.waitForFinished(60000));
            QCOMPARE(child.exitCode(), 0);
            return;
        }
        AnimationClock animations;
        MondayEngine engine;
        ManualClock &clock = engine.clock;
        ProactiveCoordinator &cards = *engine.cards;
        QmlRenderHarness harness;
        harness.setContextObject(QStringLiteral("cards"), &cards);
        QVERIFY2(harness.loadSource(card), qPrintable(harness.errors()));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());

        // A card's result fades in where it stands; the draft still rises.
        ProactiveCandidate nudge;
        nudge.id = QStringLiteral("nudge:1");
        nudge.kind = ProactiveKind::nudge;
        nudge.source = QStringLiteral("Gmail");
        nudge.title = QStringLiteral("No reply from Wren yet");
        nudge.expires = clock.wallNow().addSecs(3600);
        cards.present(nudge);
        animations.run(400ms);
        cards.setResult(QStringLiteral("Wren has the notes."));
        QQuickItem *result = nullptr;
        for (QQuickItem *slot : named(root, "proactiveContentSlot"))
            if (slot->property("identity").toString() == QLatin1String("result"))
                result = slot;
        QVERIFY(result);
        QCOMPARE(result->property("slide").toDouble(), 0.0);
        QVERIFY(animations.runUntil([result] { return result->opacity() == 1.0; }, 3s));
        EmailComposePayload draft;
        draft.to = {QStringLiteral("wren@example.com")};
        draft.body = QStringLiteral("Here are the notes.");
        draft.isReply = true;
        cards.setReplyDraft(draft);
        QVERIFY(find(root, "proactiveDraft")->property("slide").toDouble() > 0);
        cards.dismiss(false);
        QVERIFY(animations.runUntil([&] { return !cards.hasCard(); }, 3s));

        // The week ahead.
        cards.presentWeekAheadPreview();
        clock.advance(1200ms);
        double largestCheck = 0;
        animations.run(500ms, [&] {
            for (QQuickItem *check : named(root, "weekAheadCheck"))
                largestCheck = std::max(largestCheck, check->scale());
        });
        QCOMPARE(largestCheck, 1.0);
        clock.advance(3s);
        QVERIFY(cards.weekAheadBrief());
        bool rose = false;
        double widestHalo = 1;
        animations.run(1200ms, [&] {
            for (QQuickItem *row : named(root, "weekAheadEvent"))
                rose = rose || row->mapToScene(QPointF(0, 0)).y() != row->parentItem()->mapToScene(QPointF(0, row->y())).y();
            for (QQuickItem *halo : named(root, "weekAheadHalo"))
                widestHalo = std::max(widestHalo, halo->scale());
        });
        QVERIFY(!rose);
        QCOMPARE(widestHalo, 1.0);
        QQuickItem *mailPage = find(root, "weekAheadMailPage");
        QQuickItem *pill = find(root, "weekAheadPill");
        QTest::mouseClick(harness.view(), Qt::LeftButton, {}, centreOf(pill));
        bool slid = false;
        animations.run(400ms, [&] {
            slid = slid || (mailPage->isVisible() && mailPage->mapToScene(QPointF(0, 0)).x() != mailPage->parentItem()->mapToScene(QPointF(0, 0)).x());
        });
        QVERIFY(!slid);
        QVERIFY(animations.runUntil([mailPage] { return mailPage->isVisible() && mailPage->opacity() == 1.0; }, 3s));
    }
};

QTEST_MAIN(ProactiveCardsRenderTest)
#include "ProactiveCardsRenderTest.moc"
