// A tool call's arguments from anywhere: every reader and every display
// tool on them, never a crash; a tool shows at most one widget and always
// answers; a number read back from its result text is the same number.
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Tools/ToolRegistry.h"
#include "FuzzSupport.h"

#include <QCoreApplication>

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstdint>
#include <cstdlib>

using Tessaline::ToolRegistry;

namespace {

void checkNumberText(double value)
{
    if (!std::isfinite(value))
        return;
    bool ok = false;
    const double back = ToolRegistry::numberText(value).toDouble(&ok);
    if (!ok || back != value)
        std::abort();
}

} // namespace

// The display tools are coroutines waited for in an event loop, which needs
// an application.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Tessaline::Fuzz::silenceLogging();
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray arguments(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonObject object = ToolRegistry::argumentObject(arguments);
    for (const QString &key : object.keys()) {
        (void)ToolRegistry::stringField(arguments, key);
        (void)ToolRegistry::intField(arguments, key);
        (void)ToolRegistry::stringsField(arguments, key);
        (void)ToolRegistry::webURL(ToolRegistry::stringField(arguments, key));
        if (const auto number = ToolRegistry::doubleField(arguments, key)) {
            checkNumberText(*number);
            (void)ToolRegistry::roundedText(*number);
        }
        for (const double number : ToolRegistry::doublesField(arguments, key))
            checkNumberText(number);
    }
    // The text itself, as a numeric text and as a web address.
    if (const auto number = ToolRegistry::numericText(QString::fromUtf8(arguments)))
        checkNumberText(*number);
    (void)ToolRegistry::webURL(QString::fromUtf8(arguments));

    static Tessaline::SystemClock clock;
    const QList<Tessaline::ToolSpec> tools{
        ToolRegistry::showChart(clock),   ToolRegistry::showBars(clock),         ToolRegistry::showPie(clock),
        ToolRegistry::showProgress(clock), ToolRegistry::showScore(clock),       ToolRegistry::showTable(clock),
        ToolRegistry::showTiles(nullptr),  ToolRegistry::showSteps(clock),       ToolRegistry::showCalendarGrid(clock)};
    for (const Tessaline::ToolSpec &tool : tools) {
        int shown = 0;
        Tessaline::ToolContext context;
        context.emit = [&shown](Tessaline::AgentEvent event) {
            if (event.kind() != Tessaline::AgentEvent::Case::widget)
                std::abort();
            ++shown;
        };
        context.attachImage = [](QString, QString) { std::abort(); };
        const QString text = QCoro::waitFor(tool.handler(arguments, context));
        if (text.isEmpty() || shown > 1)
            std::abort();
    }
    return 0;
}
