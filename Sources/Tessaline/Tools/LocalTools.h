#pragma once

#include <QPointer>

#include <memory>

class QObject;

namespace Tessaline {

class Clock;
class FileIndex;
class ImageGenerating;
class ToolRegistry;
class WeatherService;

// The local tools wired into a conversation's registry once, where the
// conversation is made, with the services that live as long as the
// application; the focus timer and the remembered facts come with each turn
// (`ToolTurn`).
namespace LocalTools {

struct Services
{
    Clock &clock;
    // The conversation the tiles and the file list report to (a
    // WidgetConversation).
    QPointer<QObject> conversation;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<ImageGenerating> images;
    // The file tools are left unwired without an index.
    FileIndex *files = nullptr;
};

// The chart, layout, memory, focus-timer, image and file tools.
void wire(ToolRegistry &registry, const Services &services);

} // namespace LocalTools

} // namespace Tessaline
