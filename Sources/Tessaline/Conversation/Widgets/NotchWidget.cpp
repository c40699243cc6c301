#include "Tessaline/Conversation/Widgets/NotchWidget.h"

namespace Tessaline {

QString WidgetIcon::name() const
{
    switch (mark) {
    case Mark::symbol: return QStringLiteral("symbol");
    case Mark::gmail: return QStringLiteral("gmail");
    case Mark::googleCalendar: return QStringLiteral("googleCalendar");
    case Mark::googleDrive: return QStringLiteral("googleDrive");
    case Mark::googleDocs: return QStringLiteral("googleDocs");
    case Mark::googleSheets: return QStringLiteral("googleSheets");
    case Mark::google: return QStringLiteral("google");
    case Mark::slack: return QStringLiteral("slack");
    case Mark::notion: return QStringLiteral("notion");
    case Mark::todoist: return QStringLiteral("todoist");
    case Mark::linear: return QStringLiteral("linear");
    case Mark::github: return QStringLiteral("github");
    case Mark::finder: return QStringLiteral("finder");
    case Mark::obsidian: return QStringLiteral("obsidian");
    case Mark::appleNotes: return QStringLiteral("appleNotes");
    case Mark::appleCalendar: return QStringLiteral("appleCalendar");
    }
    return {};
}

QString WidgetStatus::kindName() const
{
    switch (kind) {
    case Kind::working: return QStringLiteral("working");
    case Kind::done: return QStringLiteral("done");
    case Kind::failed: return QStringLiteral("failed");
    case Kind::idle: return QStringLiteral("idle");
    }
    return {};
}

} // namespace Tessaline
