// The guided task on fakes (capture, the guidance replies, targeting over a
// scripted element tree, the voice, the input hub) on a manual clock: every
// outcome sentence, the clicks that do and do not advance, the settle, the
// step limit without one more request, Escape during a request, and a
// typing step that advances only on the exact value.
#include "FakeAccessibility.h"
#include "FakeGlobalInput.h"
#include "ManualClock.h"
#include "TaskProbe.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"

#include <QTest>

#include <deque>

using namespace Tessaline;
using Testing::FakeAccessibility;
using Result = GuidedTaskController::Result;
using Reply = std::expected<ControlStep, ScreenControl::Failure>;

namespace {

const QRectF display(0, 0, 1000, 800);

ControlStep click(const QRectF &global, const QString &label = QStringLiteral("Save"))
{
    ControlStep step;
    step.status = ControlStep::Status::proceed;
    step.normalizedRect = ScreenTargeting::normalizedRect(global, display);
    step.label = label;
    return step;
}

ControlStep ending(ControlStep::Status status, const QString &note = {})
{
    ControlStep step;
    step.status = status;
    step.note = note;
    return step;
}

struct Fixture
{
    Testing::ManualClock clock;
    Testing::FakeGlobalInput input;
    FakeAccessibility accessibility;
    bool captures = true;
    bool screenRecording = true;
    bool inputMonitoring = true;
    int offers = 0;
    // Answered in order; when empty, the request waits until one is added.
    std::deque<Reply> replies;
    QList<QStringList> histories;
    QStringList spoken;
    int stops = 0;
    QList<QRectF> overlays;
    int overlayHides = 0;
    GuidedTaskController controller;

    Fixture()
    {
        auto services = std::make_unique<GuidedTaskController::Services>(GuidedTaskController::Services{
            .clock = clock,
            .input = input,
            .accessibility = accessibility,
            .targeting = std::make_shared<ScreenTargeting>(ScreenTargeting::Services{
                accessibility, [] { return true; }, [](QPointF) { return std::optional<qint64>(7); },
                [] { return QList<QRectF>{display}; }}),
        });
        services->capture = [this](int, std::optional<quint32>) -> QCoro::Task<std::optional<ScreenCapture>> {
            if (!captures)
                co_return std::nullopt;
            co_return ScreenCapture{QByteArrayLiteral("jpeg"), display, display, 1};
        };
        services->screenRecordingGranted = [this] { return screenRecording; };
        services->inputMonitoringGranted = [this] { return inputMonitoring; };
        services->offerInputMonitoring = [this] { ++offers; };
        services->nextStep = [this](QByteArray, QString, QStringList history, QList<ControlPlanItem>,
                                    std::optional<int>, AuthStore *) -> QCoro::Task<Reply> {
            histories << history;
            while (replies.empty())
                co_await clock.sleep(std::chrono::milliseconds(5));
            Reply reply = replies.front();
            replies.pop_front();
            co_return reply;
        };
        services->speak = [this](const QString &text, AuthStore *) { spoken << text; };
        services->stopSpeaking = [this] { ++stops; };
        services->showOverlay = [this](const QRectF &frame) { overlays << frame; };
        services->hideOverlay = [this] { ++overlayHides; };
        controller.configure(std::move(services));
    }

    void advance(Duration by) { clock.advance(by); }
    void run(Testing::TaskProbe<Result> &probe)
    {
        for (int i = 0; i < 400 && !probe.isDone(); ++i)
            clock.advance(std::chrono::milliseconds(25));
    }
};

} // namespace

class GuidedTaskControllerTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void outcomes_data()
    {
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("done with a note") << 0 << "All saved.";
        QTest::newRow("done without a note") << 1 << "You're done.";
        QTest::newRow("blocked without a note") << 2 << "I can't see the next control yet. Open it, then start the guide again.";
        QTest::newRow("no rectangle") << 3 << "I couldn't locate the next control.";
        QTest::newRow("typing without a text") << 4 << "Tell me what to enter in this field.";
        QTest::newRow("the capture failed") << 5 << "I couldn't read the screen.";
        QTest::newRow("no screen recording") << 6 << "Enable Screen Recording for Tessaline, then start the guide again.";
        QTest::newRow("the request failed") << 7 << "The guide paused: on-screen guidance isn't available right now.";
        QTest::newRow("typing into an unverified field")
            << 8 << "I couldn't verify the Name input. Click inside it, then start the guide again.";
    }
    void outcomes()
    {
        QFETCH(int, situation);
        QFETCH(QString, message);
        Fixture f;
        ControlStep proceed = click(QRectF(100, 100, 80, 30));
        switch (situation) {
        case 0: f.replies.push_back(ending(ControlStep::Status::done, QStringLiteral("All saved."))); break;
        case 1: f.replies.push_back(ending(ControlStep::Status::done)); break;
        case 2: f.replies.push_back(ending(ControlStep::Status::blocked)); break;
        case 3: proceed.normalizedRect.reset(); f.replies.push_back(proceed); break;
        case 4: proceed.kind = ControlStep::Kind::typeText; proceed.text = QStringLiteral("  "); f.replies.push_back(proceed); break;
        case 5: f.captures = false; break;
        case 6: f.captures = false; f.screenRecording = false; break;
        case 7: f.replies.push_back(std::unexpected(ScreenControl::ControlError::http(503, {}))); break;
        case 8:
            proceed.kind = ControlStep::Kind::typeText;
            proceed.text = QStringLiteral("Ada");
            proceed.label = QStringLiteral("  Name ");
            f.replies.push_back(proceed);
            break;
        }
        Testing::TaskProbe<Result> probe(f.controller.run(QStringLiteral("save it"), nullptr));
        f.run(probe);
        QVERIFY(probe.isDone());
        QCOMPARE(probe.value().message, message);
        QVERIFY(!probe.value().cancelled);
        // The closing sentence is the guide's last word, and nothing stops it.
        QCOMPARE(f.spoken.last(), message);
        QCOMPARE(f.stops, 0);
        QVERIFY(!f.controller.isRunning());
        QCOMPARE(f.controller.state().phase, GuideState::Phase::finished);
    }

    void refusalsBeforeATask()
    {
        Fixture f;
        f.inputMonitoring = false;
        Testing::TaskProbe<Result> refused(f.controller.run(QStringLiteral("g"), nullptr));
        QVERIFY(refused.isDone());
        QCOMPARE(refused.value().message,
                 QStringLiteral("Enable Input Monitoring for Tessaline in System Settings, then start the guide again."));
        QCOMPARE(f.offers, 1);
        f.inputMonitoring = true;
        Testing::TaskProbe<Result> first(f.controller.run(QStringLiteral("g"), nullptr));
        f.advance(std::chrono::milliseconds(50));
        Testing::TaskProbe<Result> second(f.controller.run(QStringLiteral("g"), nullptr));
        QVERIFY(second.isDone());
        QCOMPARE(second.value().message, QStringLiteral("The current on-screen guide is already active."));
        QVERIFY(f.controller.isRunning());
        f.replies.push_back(ending(ControlStep::Status::done));
        f.run(first);
        QCOMPARE(first.value().message, QStringLiteral("You're done."));
    }

    // Clicks advance only inside the highlighted frame, its top and left
    // edges included, its bottom and right ones not; the next request comes
    // after the settle and carries the history.
    void clicksOnTheTarget()
    {
        Fixture f;
        const QRectF frame(100, 100, 80, 30);
        f.replies.push_back(click(frame));
        Testing::TaskProbe<Result> probe(f.controller.run(QStringLiteral("save it"), nullptr));
        f.advance(std::chrono::milliseconds(50));
        QCOMPARE(f.controller.state().phase, GuideState::Phase::targeting);
        QCOMPARE(f.spoken.last(), QStringLiteral("Click Save."));
        QCOMPARE(f.overlays, QList<QRectF>{display});
        for (const QPointF outside : {QPointF(140, 130), QPointF(180, 110), QPointF(90, 110)}) {
            f.input.press(outside);
            f.advance(std::chrono::milliseconds(50));
            QCOMPARE(f.controller.state().phase, GuideState::Phase::targeting);
        }
        f.input.press(QPointF(100, 100));
        f.advance(std::chrono::milliseconds(30));
        QCOMPARE(f.controller.state().phase, GuideState::Phase::thinking);
        QCOMPARE(f.histories.size(), 1);
        f.advance(std::chrono::milliseconds(700));
        QCOMPARE(f.histories.size(), 1);
        f.advance(std::chrono::milliseconds(150));
        QCOMPARE(f.histories.size(), 2);
        QCOMPARE(f.histories[1], QStringList{QStringLiteral("User clicked Save")});
        f.replies.push_back(ending(ControlStep::Status::done));
        f.run(probe);
        QCOMPARE(probe.value().completedSteps, 1);
        QCOMPARE(f.overlayHides, 1);
    }

    void theStepLimit()
    {
        Fixture f;
        const QRectF frame(100, 100, 80, 30);
        for (int i = 0; i < 19; ++i)
            f.replies.push_back(click(frame, QStringLiteral("   ")));
        Testing::TaskProbe<Result> probe(f.controller.run(QStringLiteral("loop"), nullptr));
        for (int i = 0; i < 18 && !probe.isDone(); ++i) {
            f.advance(std::chrono::milliseconds(50));
            f.input.press(QPointF(120, 110));
            f.advance(std::chrono::seconds(1));
        }
        QVERIFY(probe.isDone());
        QCOMPARE(probe.value().message, QStringLiteral("The guide reached its step limit."));
        QCOMPARE(probe.value().completedSteps, 18);
        QCOMPARE(f.histories.size(), 18);
        QCOMPARE(f.histories.last().last(), QStringLiteral("User clicked the highlighted control"));
        QCOMPARE(f.spoken.first(), QStringLiteral("Click the highlighted control."));
    }

    void escapeDuringARequest_data()
    {
        QTest::addColumn<int>("done");
        QTest::addColumn<QString>("message");
        QTest::newRow("none done") << 0 << "Guide cancelled.";
        QTest::newRow("one done") << 1 << "Guide cancelled after 1 step.";
        QTest::newRow("two done") << 2 << "Guide cancelled after 2 steps.";
    }
    void escapeDuringARequest()
    {
        QFETCH(int, done);
        QFETCH(QString, message);
        Fixture f;
        Testing::TaskProbe<Result> probe(f.controller.run(QStringLiteral("g"), nullptr));
        for (int i = 0; i < done; ++i) {
            f.replies.push_back(click(QRectF(100, 100, 80, 30)));
            f.advance(std::chrono::milliseconds(50));
            f.input.press(QPointF(120, 110));
            f.advance(std::chrono::seconds(1));
        }
        QCOMPARE(f.histories.size(), done + 1);
        f.input.pressKey(Qt::Key_Escape);
        QCOMPARE(f.stops, 1);
        f.replies.push_back(ending(ControlStep::Status::done));
        f.run(probe);
        QVERIFY(probe.isDone());
        QVERIFY(probe.value().cancelled);
        QCOMPARE(probe.value().message, message);
        QVERIFY(!f.spoken.contains(QStringLiteral("You're done.")));
    }

    // A typing step: clicks never advance it, a prefix of the text does not,
    // the exact text does.
    void aTypingStepWaitsForTheExactText()
    {
        Fixture f;
        auto field = FakeAccessibility::textField(QString());
        field->frame = QRectF(100, 100, 200, 24);
        field->name = QStringLiteral("Name");
        auto window = FakeAccessibility::element();
        window->role = Platform::Accessibility::Role::other;
        window->editable = false;
        window->frame = display;
        window->regions << std::pair{QRectF(100, 100, 200, 24), field};
        field->parent = window;
        f.accessibility.atPoint.insert(7, window);
        ControlStep type = click(QRectF(100, 100, 200, 24), QStringLiteral("Name"));
        type.kind = ControlStep::Kind::typeText;
        type.text = QStringLiteral("Ada Lovelace");
        f.replies.push_back(type);
        Testing::TaskProbe<Result> probe(f.controller.run(QStringLiteral("fill the form"), nullptr));
        f.advance(std::chrono::milliseconds(50));
        QCOMPARE(f.spoken.last(), QStringLiteral("Fill Name."));
        f.input.press(QPointF(150, 110));
        f.advance(std::chrono::milliseconds(50));
        QCOMPARE(f.controller.state().phase, GuideState::Phase::targeting);
        field->text = QStringLiteral("Ada");
        f.advance(std::chrono::milliseconds(50));
        QCOMPARE(f.controller.state().phase, GuideState::Phase::targeting);
        field->text = QStringLiteral("Ada Lovelace");
        f.advance(std::chrono::milliseconds(30));
        QCOMPARE(f.controller.state().phase, GuideState::Phase::thinking);
        f.replies.push_back(ending(ControlStep::Status::done));
        f.run(probe);
        QCOMPARE(f.histories.last(), QStringList{QStringLiteral("User entered the requested text in Name")});
    }
};

QTEST_MAIN(GuidedTaskControllerTest)
#include "GuidedTaskControllerTest.moc"
