// The small local tools: the remembered facts, the focus timer and
// generated pictures. None of them shows a widget.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Features/FocusTimer/FocusTimerManager.h"
#include "Tessaline/Features/ImageGeneration/ImageGenerating.h"
#include "Tessaline/Features/Memory/MemoryStore.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <algorithm>
#include <chrono>

namespace Tessaline {

namespace {

using R = ToolRegistry;

QString rememberResult(const QPointer<MemoryStore> &memory, const QByteArray &arguments)
{
    const auto fact = R::stringField(arguments, QStringLiteral("fact"));
    if (!fact)
        return QStringLiteral("Missing fact.");
    if (memory)
        memory->remember(*fact);
    return QStringLiteral("Remembered.");
}

QString forgetResult(const QPointer<MemoryStore> &memory, const QByteArray &arguments)
{
    const auto matching = R::stringField(arguments, QStringLiteral("matching"));
    if (!matching)
        return QStringLiteral("Missing text to match.");
    const int forgotten = memory ? memory->forget(*matching) : 0;
    if (forgotten < 1)
        return QStringLiteral("No stored facts matched.");
    return QStringLiteral("Forgot %1 fact(s).").arg(forgotten);
}

QString startTimerResult(const QPointer<FocusTimerManager> &timer, const QByteArray &arguments)
{
    const qint64 asked = R::intField(arguments, QStringLiteral("minutes")).value_or(25);
    const QString label = R::stringField(arguments, QStringLiteral("label")).value_or(FocusTimerManager::defaultLabel);
    // The timer clamps to its own range; the 64-bit value is brought within
    // it first so that no conversion overflows.
    const int minutes = int(std::clamp<qint64>(asked, FocusTimerManager::shortestRound, FocusTimerManager::longestRound));
    if (!timer)
        return QStringLiteral("There was no timer running.");
    timer->start(minutes, label);
    const auto took = std::chrono::duration_cast<std::chrono::minutes>(timer->total()).count();
    return QStringLiteral("Started a %1-minute %2 timer. It shows in the notch.")
        .arg(QString::number(took), timer->label());
}

QString cancelTimerResult(const QPointer<FocusTimerManager> &timer)
{
    const bool active = timer && timer->isActive();
    if (timer)
        timer->cancel();
    return active ? QStringLiteral("Timer cancelled.") : QStringLiteral("There was no timer running.");
}

QString timerStatusResult(const QPointer<FocusTimerManager> &timer)
{
    return timer ? timer->statusDescription() : QStringLiteral("No focus timer is running.");
}

QCoro::Task<QString> imageCall(std::shared_ptr<ImageGenerating> images, QByteArray arguments, ToolContext context)
{
    const auto prompt = R::stringField(arguments, QStringLiteral("prompt"));
    if (!prompt)
        co_return QStringLiteral("Missing prompt.");
    const auto style = R::stringField(arguments, QStringLiteral("style"));
    if (!images)
        co_return QStringLiteral("Image generation failed: ") + describe(ImageGenFailure(ImageGenError::unavailable()));
    const std::expected<QByteArray, ImageGenFailure> image = co_await images->generate(*prompt, style);
    if (!image)
        co_return QStringLiteral("Image generation failed: ") + describe(image.error());
    context.emit(AgentEvent::imageGenerated(*image));
    co_return QStringLiteral("Image generated and shown to the user. Add at most one short sentence about it.");
}

} // namespace

ToolSpec ToolRegistry::rememberFact(MemoryStore &memory)
{
    return ToolHandling::bundledTool(QStringLiteral("remember_fact"), QStringLiteral("Saving to memory…"),
                              [memory = QPointer(&memory)](QByteArray arguments, ToolContext) {
                                  return ToolHandling::ready(rememberResult(memory, arguments));
                              });
}

ToolSpec ToolRegistry::forgetFact(MemoryStore &memory)
{
    return ToolHandling::bundledTool(QStringLiteral("forget_fact"), QStringLiteral("Updating memory…"),
                              [memory = QPointer(&memory)](QByteArray arguments, ToolContext) {
                                  return ToolHandling::ready(forgetResult(memory, arguments));
                              });
}

ToolSpec ToolRegistry::startFocusTimer(FocusTimerManager &timer)
{
    return ToolHandling::bundledTool(QStringLiteral("start_focus_timer"), QStringLiteral("Starting the timer…"),
                              [timer = QPointer(&timer)](QByteArray arguments, ToolContext) {
                                  return ToolHandling::ready(startTimerResult(timer, arguments));
                              });
}

ToolSpec ToolRegistry::cancelFocusTimer(FocusTimerManager &timer)
{
    return ToolHandling::bundledTool(QStringLiteral("cancel_focus_timer"), QStringLiteral("Stopping the timer…"),
                              [timer = QPointer(&timer)](QByteArray, ToolContext) {
                                  return ToolHandling::ready(cancelTimerResult(timer));
                              });
}

ToolSpec ToolRegistry::focusTimerStatus(FocusTimerManager &timer)
{
    return ToolHandling::bundledTool(QStringLiteral("get_focus_timer_status"), QStringLiteral("Checking the timer…"),
                              [timer = QPointer(&timer)](QByteArray, ToolContext) {
                                  return ToolHandling::ready(timerStatusResult(timer));
                              });
}

ToolSpec ToolRegistry::generateImage(std::shared_ptr<ImageGenerating> images)
{
    return ToolHandling::bundledTool(QStringLiteral("generate_image"), QStringLiteral("Generating an image…"),
                              [images](QByteArray arguments, ToolContext context) {
                                  return imageCall(images, std::move(arguments), std::move(context));
                              });
}

} // namespace Tessaline
