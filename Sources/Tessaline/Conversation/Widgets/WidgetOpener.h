#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace Tessaline {

// Where the widgets send what the user opens: a link or a file goes to the
// desktop's default application (QDesktopServices), and a file that must
// not be launched is shown selected in the file manager
// ("org.freedesktop.FileManager1" ShowItems, else its folder opened). One
// for the process, replaceable (tests stand in for the desktop). Main thread.
namespace WidgetOpener {

using Open = std::function<bool(const QUrl &)>;
using Reveal = std::function<void(const QString &path)>;

// Hands the link to the desktop; its answer is the opener's.
bool open(const QUrl &link);
// Shows the file in the file manager.
void reveal(const QString &path);

// Replaces the opener or the revealer; an empty function puts the desktop's
// back.
void setOpener(Open opener);
void setRevealer(Reveal revealer);

} // namespace WidgetOpener

} // namespace Tessaline
