// The screen tools: "read_screen" grabs the real (Xvfb) screen, sends a picture
// no longer than 1200 on its long edge with the question or the gathering
// prompt, and shows the highlights as one event; the turn's gate lets one
// read (or one guide) through; failures end the read with their sentence.
#include "ManualClock.h"
#include "TaskProbe.h"
#include "ToolCall.h"

#include "FakePrivacyAccess.h"
#include "Platform/Linux/QtDisplayProbe.h"
#include "Platform/Linux/X11ScreenCapture.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QCursor>
#include <QImage>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// The vision service's side of a read: what it was sent, what it answers.
struct Vision
{
    QByteArray png;
    QString question;
    bool gathering = false;
    int asked = 0;
    std::expected<ScreenAnalysis, QString> answer;

    static QCoro::Task<std::expected<ScreenAnalysis, QString>> reply(std::expected<ScreenAnalysis, QString> answer)
    {
        co_return answer;
    }
};

struct Fixture
{
    ManualClock clock;
    Vision vision;
    // The application's capture of the real screen, screen recording granted.
    Platform::QtDisplayProbe displays{clock};
    FakePrivacyAccess privacy;
    Platform::X11ScreenCapture screen;
    ScreenCaptureService capture{{screen, displays, privacy, [] { return QPointF(QCursor::pos()); }, {}}};
    ToolRegistry::ScreenServices services =
        ToolRegistry::ScreenServices::standard(nullptr, &clock, [this] { return &capture; });

    Fixture()
    {
        privacy.statuses[Platform::PrivacyAccess::Kind::screenRecording] = Platform::PrivacyAccess::Status::granted;
        services.analyze = [this](QByteArray png, QString question, AuthStore *, bool gathering) {
            vision.png = png;
            vision.question = question;
            vision.gathering = gathering;
            ++vision.asked;
            return Vision::reply(vision.answer);
        };
    }

    // One call, the settle pause passed on the manual clock.
    ToolCall run(const ToolSpec &tool, const QJsonObject &arguments, ToolContext context = {})
    {
        ToolCall call;
        context.emit = [&call](AgentEvent event) { call.events << std::move(event); };
        TaskProbe<QString> probe(tool.handler(QJsonDocument(arguments).toJson(QJsonDocument::Compact), context));
        QTest::qWait(20);
        clock.advance(std::chrono::milliseconds(140));
        if (!QTest::qWaitFor([&] { return probe.isDone(); }, 10000))
            qFatal("the screen tool did not answer");
        call.text = probe.value();
        return call;
    }
};

QStringList kinds(const QList<AgentEvent> &events)
{
    QStringList names;
    for (const AgentEvent &event : events) {
        if (const auto *reading = event.as<AgentEvent::ScreenReadingActive>())
            names << (reading->active ? QStringLiteral("reading") : QStringLiteral("done"));
        else if (const auto *answer = event.as<AgentEvent::FinalAnswer>())
            names << QStringLiteral("answer: ") + answer->text;
        else if (event.as<AgentEvent::HighlightRegion>())
            names << QStringLiteral("highlight");
        else if (event.as<AgentEvent::RequestAutoClose>())
            names << QStringLiteral("close");
        else if (event.as<AgentEvent::GuideCancelled>())
            names << QStringLiteral("cancelled");
        else if (const auto *finished = event.as<AgentEvent::GuideFinished>())
            names << QStringLiteral("finished: ") + finished->text;
        else
            names << QStringLiteral("other");
    }
    return names;
}

} // namespace

class ScreenToolsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void aReadSendsTheScreenAndShowsTheHighlights()
    {
        Fixture f;
        f.vision.answer = ScreenAnalysis{QStringLiteral("A spreadsheet."),
                                         {{QRectF(0.1, 0.2, 0.3, 0.1), QStringLiteral("Total"), std::nullopt},
                                          {QRectF(0.5, 0.5, 0.1, 0.1), std::nullopt, 2}}};
        const auto gate = std::make_shared<ScreenToolGate>(ScreenAccessIntent::read);
        const ToolSpec tool = ToolRegistry::readScreen(f.services, gate);
        QVERIFY(QStringList({"Let me see…", "Taking a peek…", "Getting the picture…"}).contains(tool.activityLabel));
        const ToolCall read = f.run(tool, {{"question", "what is this?"}});
        QCOMPARE(read.text, QStringLiteral("A spreadsheet."));
        QCOMPARE(kinds(read.events), (QStringList{"reading", "highlight", "answer: A spreadsheet.", "done"}));
        const auto *highlight = read.events.at(1).as<AgentEvent::HighlightRegion>();
        QCOMPARE(highlight->highlight.regions.size(), 2);
        QCOMPARE(highlight->highlight.regions.at(0).label, std::optional<QString>(QStringLiteral("Total")));
        QCOMPARE(highlight->highlight.regions.at(1).step, std::optional<int>(2));
        QCOMPARE(highlight->highlight.displayFrame, QRectF(0, 0, 1920, 1080));

        // The Xvfb screen, scaled to a long edge of 1200.
        QCOMPARE(f.vision.question, QStringLiteral("what is this?"));
        QVERIFY(!f.vision.gathering);
        const QImage sent = QImage::fromData(f.vision.png);
        QCOMPARE(sent.size(), QSize(1200, 675));

        // The gate lets one read through per turn.
        const ToolCall again = f.run(tool, {{"question", "and this?"}});
        QCOMPARE(again.text, QStringLiteral("Screen reading isn't available for this request, or it was already used. "
                                            "Use the existing context or ask whether the user wants on-screen help."));
        QVERIFY(again.events.isEmpty());
        QCOMPARE(f.vision.asked, 1);
        const ToolCall guided = f.run(ToolRegistry::readScreen(f.services, std::make_shared<ScreenToolGate>(ScreenAccessIntent::guide)),
                                      {{"question", "what is this?"}});
        QVERIFY(guided.events.isEmpty());
    }

    void aReadForATaskTranscribesTheScreen()
    {
        Fixture f;
        f.vision.answer = ScreenAnalysis{QStringLiteral("Invoice 42, $1,200."), {}};
        const ToolCall read = f.run(ToolRegistry::readScreen(f.services, std::make_shared<ScreenToolGate>(ScreenAccessIntent::read)),
                                    {{"next_step", "  draft a reply  "}});
        QVERIFY(f.vision.gathering);
        QVERIFY(f.vision.question.startsWith(
            QStringLiteral("Report exactly what is on screen that bears on this task: draft a reply\nThe user asked: What am I looking at?\n")));
        QCOMPARE(read.text, QStringLiteral("Here is what is on the user's screen:\n\nInvoice 42, $1,200.\n\nYou have NOT "
                                           "answered the user yet. Now do what you set out to do — draft a reply — "
                                           "using this, calling any other tools you need. Do not describe the screen "
                                           "back to them; they can see it."));
        // No final answer, and no highlight without highlights.
        QCOMPARE(kinds(read.events), (QStringList{"reading", "done"}));
    }

    void aFailedReadEndsWithItsSentence_data()
    {
        QTest::addColumn<bool>("captures");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("text");
        QTest::newRow("vision error") << true << true << "I couldn't read the screen just now (not signed in).";
        QTest::newRow("no capture") << false << true << "I couldn't capture your screen just then — try asking again.";
        QTest::newRow("no permission")
            << false << false
            << "I need Screen Recording permission to see your screen. Tessaline needs an X11 session: log out and "
               "choose an Xorg session at the login screen, then ask again.";
    }

    void aFailedReadEndsWithItsSentence()
    {
        QFETCH(bool, captures);
        QFETCH(bool, granted);
        QFETCH(QString, text);
        Fixture f;
        f.vision.answer = std::unexpected(QStringLiteral("not signed in"));
        if (!captures)
            f.services.capture = [](int) -> QCoro::Task<std::optional<ScreenCapture>> {
                co_return std::nullopt;
            };
        f.services.screenRecordingGranted = [granted] { return granted; };
        const ToolCall read = f.run(ToolRegistry::readScreen(f.services, std::make_shared<ScreenToolGate>(ScreenAccessIntent::read)),
                                    {{"question", "what is this?"}});
        QCOMPARE(read.text, text);
        QCOMPARE(kinds(read.events), (QStringList{"reading", "answer: " + text, "done"}));
    }

    void theGuideRunsOncePerTurn()
    {
        Fixture f;
        const auto gate = std::make_shared<ScreenToolGate>(ScreenAccessIntent::guide);
        const ToolSpec tool = ToolRegistry::guideScreenTask(f.services, gate);
        const ToolCall empty = f.run(ToolRegistry::guideScreenTask(f.services, std::make_shared<ScreenToolGate>(ScreenAccessIntent::guide)),
                                     {{"goal", ""}});
        QCOMPARE(empty.text, QStringLiteral("Tell me what task to guide."));
        QVERIFY(empty.events.isEmpty());

        // Cancelled before the guide starts.
        ToolContext cancelled;
        cancelled.isCancelled = [] { return true; };
        const ToolCall stopped = f.run(ToolRegistry::guideScreenTask(f.services, std::make_shared<ScreenToolGate>(ScreenAccessIntent::guide)),
                                       {{"goal", "add a border"}}, cancelled);
        QCOMPARE(stopped.text, QStringLiteral("Guide cancelled."));
        QCOMPARE(kinds(stopped.events), (QStringList{"close", "reading", "cancelled", "done"}));

        const ToolCall guided = f.run(tool, {{"goal", "add a border"}});
        QCOMPARE(kinds(guided.events),
                 (QStringList{"close", "reading", "finished: " + guided.text, "done"}));
        const ToolCall again = f.run(tool, {{"goal", "add a border"}});
        QCOMPARE(again.text, QStringLiteral("On-screen guidance wasn't requested, or a screen session already ran. Use "
                                            "connected-app actions or the existing result; offer guidance only for a "
                                            "new explicit request."));
        QVERIFY(again.events.isEmpty());
    }
};

QTEST_MAIN(ScreenToolsTest)
#include "ScreenToolsTest.moc"
