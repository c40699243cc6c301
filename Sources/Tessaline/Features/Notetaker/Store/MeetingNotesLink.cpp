#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"

#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

namespace Tessaline {

namespace {

// The text of a link as written. QUrl lower-cases the scheme it parses, so
// the scheme is compared here on the text itself.
bool hasScheme(const QString &text)
{
    return text.startsWith(MeetingNotesLink::scheme + QLatin1Char(':'));
}

} // namespace

std::function<void(const QUuid &)> &MeetingNotesLink::open()
{
    static std::function<void(const QUuid &)> hook;
    return hook;
}

QUrl MeetingNotesLink::link(const QUuid &note)
{
    return QUrl(scheme + QLatin1Char(':') + MeetingNote::idText(note));
}

std::optional<QUuid> MeetingNotesLink::id(const QString &text)
{
    if (!hasScheme(text))
        return std::nullopt;
    // Everything after "tessaline-meeting:", exactly as written: only the
    // plain 36-character form is an id of our links.
    return MeetingNote::readID(text.mid(scheme.size() + 1));
}

std::optional<QUuid> MeetingNotesLink::id(const QUrl &link)
{
    return id(link.toString());
}

bool MeetingNotesLink::handle(const QString &text)
{
    if (!hasScheme(text))
        return false;
    const std::optional<QUuid> note = id(text);
    if (note && open())
        open()(*note);
    return true;
}

bool MeetingNotesLink::handle(const QUrl &link)
{
    return handle(link.toString());
}

} // namespace Tessaline
