#include "Tessaline/Tools/LocalTools.h"

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Tools/ToolRegistry.h"

namespace Tessaline::LocalTools {

void wire(ToolRegistry &registry, const Services &services)
{
    const QPointer<Clock> clock(&services.clock);
    // A tool whose service is gone is offered without a definition, which
    // leaves it out of the turn.
    const auto drawing = [&registry, clock](const QString &name, ToolSpec (*build)(Clock &)) {
        registry.add(name, [clock, build](const ToolTurn &) { return clock ? build(*clock) : ToolSpec(); });
    };
    drawing(QStringLiteral("show_chart"), &ToolRegistry::showChart);
    drawing(QStringLiteral("show_bars"), &ToolRegistry::showBars);
    drawing(QStringLiteral("show_pie"), &ToolRegistry::showPie);
    drawing(QStringLiteral("show_progress"), &ToolRegistry::showProgress);
    drawing(QStringLiteral("show_score"), &ToolRegistry::showScore);
    drawing(QStringLiteral("show_table"), &ToolRegistry::showTable);
    drawing(QStringLiteral("show_steps"), &ToolRegistry::showSteps);
    drawing(QStringLiteral("show_calendar_grid"), &ToolRegistry::showCalendarGrid);
    registry.add(QStringLiteral("show_tiles"), [conversation = services.conversation](const ToolTurn &) {
        return ToolRegistry::showTiles(conversation);
    });
    registry.add(QStringLiteral("show_weather"), [clock, weather = services.weather](const ToolTurn &) {
        return clock ? ToolRegistry::showWeather(*clock, weather) : ToolSpec();
    });

    registry.add(QStringLiteral("remember_fact"), [](const ToolTurn &turn) {
        return turn.memory ? ToolRegistry::rememberFact(*turn.memory) : ToolSpec();
    });
    registry.add(QStringLiteral("forget_fact"), [](const ToolTurn &turn) {
        return turn.memory ? ToolRegistry::forgetFact(*turn.memory) : ToolSpec();
    });
    registry.add(QStringLiteral("start_focus_timer"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::startFocusTimer(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("cancel_focus_timer"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::cancelFocusTimer(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("get_focus_timer_status"), [](const ToolTurn &turn) {
        return turn.focusTimer ? ToolRegistry::focusTimerStatus(*turn.focusTimer) : ToolSpec();
    });
    registry.add(QStringLiteral("generate_image"), [images = services.images](const ToolTurn &) {
        return ToolRegistry::generateImage(images);
    });

    if (!services.files)
        return;
    registry.add(QStringLiteral("find_files"),
                 [files = QPointer(services.files), clock, conversation = services.conversation](const ToolTurn &) {
                     return files && clock ? ToolRegistry::findFiles(*files, *clock, conversation) : ToolSpec();
                 });
    registry.add(QStringLiteral("attach_file"), [files = QPointer(services.files)](const ToolTurn &) {
        return files ? ToolRegistry::attachFile(*files) : ToolSpec();
    });
}

} // namespace Tessaline::LocalTools
