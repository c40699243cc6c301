// The meeting tools: find the meetings the notetaker recorded, as a result
// list whose rows open the note in the settings window, and read one in
// full. The notes come from the provider afresh on every call.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/DocumentWidgets.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesSearch.h"
#include "Tessaline/Tools/ToolHandling.h"

#include <algorithm>

namespace Tessaline {

namespace {

using R = ToolRegistry;

QDateTime wallNow(const QPointer<Clock> &clock)
{
    return ToolHandling::now(clock).wall;
}

QCoro::Task<QString> searchCall(ToolRegistry::MeetingNotesProvider provider, QPointer<Clock> clock,
                                QPointer<QObject> conversation, QByteArray arguments, ToolContext context)
{
    const QString query = R::stringField(arguments, QStringLiteral("query")).value_or(QString()).trimmed();
    const std::optional<qint64> asked = R::intField(arguments, QStringLiteral("limit"));
    const qsizetype limit = asked ? qsizetype(std::clamp<qint64>(*asked, 1, 20)) : 8;
    auto pending = provider();
    const QList<MeetingNote> notes = co_await pending;
    const QList<MeetingNotesSearch::Match> matches = MeetingNotesSearch::search(notes, query, limit, 6);
    const QDateTime now = wallNow(clock);

    DriveResultsPayload payload;
    payload.heading = query.isEmpty() ? QStringLiteral("Your meetings")
                                      : QStringLiteral("Meetings about \u201C") + query + QStringLiteral("\u201D");
    for (const MeetingNotesSearch::Match &match : matches) {
        const QString id = MeetingNote::idText(match.note.id);
        payload.files.append({id, match.note.title, match.note.app, R::obsidianDate(match.note.startedAt, now),
                              MeetingNotesLink::scheme + QLatin1Char(':') + id,
                              WidgetIcon::symbol(QStringLiteral("waveform"))});
    }
    payload.icon = WidgetIcon::symbol(QStringLiteral("waveform"));
    payload.noun = QStringLiteral("meeting");
    payload.handleLink = [](const QUrl &link) { return MeetingNotesLink::handle(link); };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return MeetingNotesSearch::describe(matches, query, now);
}

QCoro::Task<QString> readCall(ToolRegistry::MeetingNotesProvider provider, QPointer<Clock> clock, QByteArray arguments)
{
    auto pending = provider();
    QList<MeetingNote> notes = co_await pending;
    std::ranges::stable_sort(notes, [](const MeetingNote &a, const MeetingNote &b) { return a.startedAt > b.startedAt; });
    const QString id = R::stringField(arguments, QStringLiteral("id")).value_or(QStringLiteral("latest")).trimmed();

    std::optional<MeetingNote> note;
    if (id.isEmpty() || id.toLower() == QLatin1String("latest")) {
        if (!notes.isEmpty())
            note = notes.first();
    } else if (const std::optional<QUuid> uuid = MeetingNote::readID(id)) {
        const auto found = std::ranges::find(notes, *uuid, &MeetingNote::id);
        if (found != notes.end())
            note = *found;
    }
    if (!note)
        co_return notes.isEmpty() ? QStringLiteral("No meetings have been recorded yet.")
                                  : QStringLiteral("No meeting has that id. Call search_meeting_notes to find it.");
    co_return MeetingNotesSearch::fullText(*note, MeetingNotesSearch::readLimit, wallNow(clock));
}

} // namespace

ToolSpec ToolRegistry::searchMeetingNotes(MeetingNotesProvider notes, QPointer<Clock> clock,
                                          QPointer<QObject> conversation)
{
    return ToolHandling::bundledTool(
        QStringLiteral("search_meeting_notes"), QStringLiteral("Looking through your meetings\u2026"),
        [notes = std::move(notes), clock, conversation](QByteArray arguments, ToolContext context) {
            return searchCall(notes, clock, conversation, std::move(arguments), std::move(context));
        });
}

ToolSpec ToolRegistry::readMeetingNotes(MeetingNotesProvider notes, QPointer<Clock> clock)
{
    return ToolHandling::bundledTool(QStringLiteral("read_meeting_notes"), QStringLiteral("Reading the meeting\u2026"),
                                     [notes = std::move(notes), clock](QByteArray arguments, ToolContext) {
                                         return readCall(notes, clock, std::move(arguments));
                                     });
}

} // namespace Tessaline
