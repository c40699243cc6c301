#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace Tessaline {

// The links of stored meeting notes: "tessaline-meeting:" followed by the
// note's id (no "//"). They are resolved inside the application; the scheme
// is not registered with the desktop. Main thread.
namespace MeetingNotesLink {

inline const QString scheme = QStringLiteral("tessaline-meeting");

// Shows the note of an id; set once at launch by the application delegate,
// empty until then.
[[nodiscard]] std::function<void(const QUuid &)> &open();

// The link of a note.
[[nodiscard]] QUrl link(const QUuid &note);
// The note id a meeting-note link names; nothing for any other link, or
// when the text after the scheme is no id.
[[nodiscard]] std::optional<QUuid> id(const QString &text);
[[nodiscard]] std::optional<QUuid> id(const QUrl &link);
// True for every link of the meeting-note scheme, whether or not a note
// opens: its note goes to `open()` when the id reads and the hook is set.
// False for any other link (and one without a scheme).
// The scheme is compared exactly on the text as written; a QUrl has it
// lower-cased already.
bool handle(const QString &text);
bool handle(const QUrl &link);

} // namespace MeetingNotesLink

} // namespace Tessaline
