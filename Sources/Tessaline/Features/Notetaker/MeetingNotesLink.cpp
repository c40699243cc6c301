#include "Tessaline/Features/Notetaker/MeetingNotesLink.h"

namespace Tessaline {

std::function<void(const QUuid &)> &MeetingNotesLink::open()
{
    static std::function<void(const QUuid &)> hook;
    return hook;
}

QUrl MeetingNotesLink::link(const QUuid &note)
{
    return QUrl(scheme + QLatin1Char(':') + note.toString(QUuid::WithoutBraces).toUpper());
}

std::optional<QUuid> MeetingNotesLink::id(const QUrl &link)
{
    if (link.scheme() != scheme)
        return std::nullopt;
    // Everything after "tessaline-meeting:", exactly as written.
    const QString text = link.toString().mid(scheme.size() + 1);
    // Only the plain 36-character form: braces and other spellings QUuid
    // would take are not ids of our links.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid note = QUuid::fromString(text);
    // fromString gives the nil id for what it cannot read.
    if (note.isNull() && text != QUuid().toString(QUuid::WithoutBraces))
        return std::nullopt;
    return note;
}

bool MeetingNotesLink::handle(const QUrl &link)
{
    if (link.scheme() != scheme)
        return false;
    const std::optional<QUuid> note = id(link);
    if (note && open())
        open()(*note);
    return true;
}

} // namespace Tessaline
