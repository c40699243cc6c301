#include "Tessaline/Conversation/Widgets/WidgetOpener.h"

#include "Platform/Linux/FreedesktopFileManager.h"

#include <QDesktopServices>

namespace Tessaline {

namespace {

WidgetOpener::Open &opener()
{
    static WidgetOpener::Open current;
    return current;
}

WidgetOpener::Reveal &revealer()
{
    static WidgetOpener::Reveal current;
    return current;
}

} // namespace

bool WidgetOpener::open(const QUrl &link)
{
    if (opener())
        return opener()(link);
    return QDesktopServices::openUrl(link);
}

void WidgetOpener::reveal(const QString &path)
{
    if (revealer()) {
        revealer()(path);
        return;
    }
    // Without a file manager on the bus the folder opens, through the opener.
    static Platform::FreedesktopFileManager fileManager([](const QUrl &folder) { WidgetOpener::open(folder); });
    fileManager.reveal(path);
}

void WidgetOpener::setOpener(Open replacement)
{
    opener() = std::move(replacement);
}

void WidgetOpener::setRevealer(Reveal replacement)
{
    revealer() = std::move(replacement);
}

} // namespace Tessaline
