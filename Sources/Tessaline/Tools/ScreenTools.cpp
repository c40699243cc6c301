// The screen tools: one read of the screen through the vision service, with
// what it points at highlighted, and one on-screen guide. Each turn may use
// the screen once, and only as its question asked (the turn's gate).
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/StepWidgets.h"
#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <QPointer>
#include <QRandomGenerator>

#include <chrono>

namespace Tessaline {

namespace {

using R = ToolRegistry;
using namespace std::chrono_literals;

constexpr int longEdge = 1200;
constexpr Duration settle = std::chrono::milliseconds(140);

QString gatheringPrompt(const QString &nextStep, const QString &question)
{
    return QStringLiteral("Report exactly what is on screen that bears on this task: ") + nextStep
        + QStringLiteral("\nThe user asked: ") + question
        + QStringLiteral("\nQuote any numbers, prices, currencies, names, email addresses, URLs and labels VERBATIM, "
                         "exactly as they appear. Do not attempt the task itself and do not convert, calculate or "
                         "rewrite anything — only report what is visible. If something needed is not on screen, say "
                         "so plainly.");
}

// Ends a read: the text as the final answer (unless `answers` is false),
// the screen no longer read, the text as the result.
QString finishRead(const ToolContext &context, const QString &text, bool answers = true)
{
    if (answers)
        context.emit(AgentEvent::finalAnswer(text));
    context.emit(AgentEvent::screenReadingActive(false));
    return text;
}

QCoro::Task<void> settlePause(QPointer<Clock> clock)
{
    if (clock)
        co_await clock->sleep(settle);
}

QCoro::Task<QString> readCall(R::ScreenServices services, std::shared_ptr<ScreenToolGate> gate, QByteArray arguments,
                              ToolContext context)
{
    if (!gate || !gate->claim(ScreenAccessIntent::read))
        co_return QStringLiteral("Screen reading isn't available for this request, or it was already used. Use the "
                                 "existing context or ask whether the user wants on-screen help.");
    const QString question = R::stringField(arguments, QStringLiteral("question")).value_or(QStringLiteral("What am I looking at?"));
    const QString nextStep = R::stringField(arguments, QStringLiteral("next_step")).value_or(QString()).trimmed();
    const bool gathering = !nextStep.isEmpty();
    const QString prompt = gathering ? gatheringPrompt(nextStep, question) : question;

    context.emit(AgentEvent::screenReadingActive(true));
    co_await settlePause(services.clock);

    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    std::optional<ScreenCapture> shot;
    if (services.capture)
        shot = co_await services.capture(longEdge);
    if (!shot) {
        const bool granted = !services.screenRecordingGranted || services.screenRecordingGranted();
        co_return finishRead(context,
                             granted ? QStringLiteral("I couldn't capture your screen just then — try asking again.")
                                     : QStringLiteral("I need Screen Recording permission to see your screen. "
                                                      "Tessaline needs an X11 session: log out and choose an Xorg "
                                                      "session at the login screen, then ask again."));
    }
    std::expected<ScreenAnalysis, QString> analysis = std::unexpected(QStringLiteral("screen help is not available"));
    if (services.analyze)
        analysis = co_await services.analyze(shot->pngData, prompt, services.auth, gathering);
    if (!analysis)
        co_return finishRead(context, QStringLiteral("I couldn't read the screen just now (") + analysis.error()
                                          + QStringLiteral(")."));
    if (!analysis->highlights.isEmpty()) {
        ScreenHighlight highlight;
        for (const ScreenAnalysis::Highlight &h : analysis->highlights)
            highlight.regions << ScreenHighlight::Region{h.normalizedRect, h.label, h.step};
        highlight.displayFrame = shot->displayFrame;
        highlight.displayBounds = shot->displayBounds;
        context.emit(AgentEvent::highlightRegion(std::move(highlight)));
    }
    if (gathering)
        co_return finishRead(context,
                             QStringLiteral("Here is what is on the user's screen:\n\n") + analysis->answer
                                 + QStringLiteral("\n\nYou have NOT answered the user yet. Now do what you set out to "
                                                  "do — ")
                                 + nextStep
                                 + QStringLiteral(" — using this, calling any other tools you need. Do not describe "
                                                  "the screen back to them; they can see it."),
                             false);
    co_return finishRead(context, analysis->answer);
}

} // namespace

QCoro::Task<QString> ToolRegistry::guideCall(ScreenServices services, std::shared_ptr<ScreenToolGate> gate,
                                             QByteArray arguments, ToolContext context)
{
    if (!gate || !gate->claim(ScreenAccessIntent::guide))
        co_return QStringLiteral("On-screen guidance wasn't requested, or a screen session already ran. Use "
                                 "connected-app actions or the existing result; offer guidance only for a new "
                                 "explicit request.");
    const auto goal = stringField(arguments, QStringLiteral("goal"));
    if (!goal || goal->isEmpty())
        co_return QStringLiteral("Tell me what task to guide.");

    context.emit(AgentEvent::requestAutoClose());
    context.emit(AgentEvent::screenReadingActive(true));
    co_await settlePause(services.clock);
    if (context.cancelled()) {
        context.emit(AgentEvent::guideCancelled());
        context.emit(AgentEvent::screenReadingActive(false));
        co_return QStringLiteral("Guide cancelled.");
    }

    const GuidedTaskController::Result result = co_await GuidedTaskController::shared().run(*goal, services.auth);
    if (result.cancelled) {
        context.emit(AgentEvent::guideCancelled());
        context.emit(AgentEvent::screenReadingActive(false));
        co_return result.message;
    }
    if (result.plan.size() >= 2) {
        StepsPayload steps;
        steps.title = *goal;
        steps.subtitle = result.message;
        for (const ControlPlanItem &item : result.plan)
            steps.steps << StepsPayload::Step{QUuid::createUuid(), item.title, item.text};
        if (result.completedSteps < result.plan.size())
            steps.current = result.completedSteps + 1;
        steps.createdAt = ToolHandling::now(services.clock);
        context.emit(AgentEvent::widget(NotchWidget::make(std::move(steps))));
    }
    context.emit(AgentEvent::guideFinished(result.message));
    context.emit(AgentEvent::screenReadingActive(false));
    co_return result.message;
}

ToolSpec ToolRegistry::readScreen(ScreenServices services, std::shared_ptr<ScreenToolGate> gate)
{
    static const QStringList labels{QStringLiteral("Let me see…"), QStringLiteral("Taking a peek…"),
                                    QStringLiteral("Getting the picture…")};
    const QString label = labels.at(QRandomGenerator::global()->bounded(int(labels.size())));
    return ToolHandling::bundledTool(QStringLiteral("read_screen"), label,
                                     [services = std::move(services), gate](QByteArray arguments, ToolContext context) {
                                         return readCall(services, gate, std::move(arguments), std::move(context));
                                     });
}

ToolSpec ToolRegistry::guideScreenTask(ScreenServices services, std::shared_ptr<ScreenToolGate> gate)
{
    return ToolHandling::bundledTool(QStringLiteral("guide_screen_task"), QStringLiteral("Preparing your guide…"),
                                     [services = std::move(services), gate](QByteArray arguments, ToolContext context) {
                                         return guideCall(services, gate, std::move(arguments), std::move(context));
                                     });
}

namespace {

QCoro::Task<std::optional<ScreenCapture>> captureThrough(std::function<ScreenCaptureService *()> service,
                                                         int maxLongEdge)
{
    ScreenCaptureService *capture = service ? service() : nullptr;
    if (!capture)
        co_return std::nullopt;
    auto shot = co_await capture->capture(maxLongEdge);
    co_return shot;
}

} // namespace

ToolRegistry::ScreenServices ToolRegistry::ScreenServices::standard(AuthStore *auth, Clock *clock,
                                                                    std::function<ScreenCaptureService *()> capture)
{
    ScreenServices services;
    services.auth = auth;
    services.clock = clock;
    services.capture = [capture = std::move(capture)](int maxLongEdge) { return captureThrough(capture, maxLongEdge); };
    services.analyze = &ScreenVision::analyzeDescribed;
    // Every X11 session may read its screen.
    services.screenRecordingGranted = [] { return true; };
    return services;
}

} // namespace Tessaline
