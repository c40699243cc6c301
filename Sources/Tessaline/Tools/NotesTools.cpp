// The notes tools: find and read notes, and propose a new note or an
// addition on a card, which writes only when the user presses its button.
// Ids, queries, titles and folder names go to the notes service as data.
#include "Tessaline/Tools/ToolRegistry.h"

#include "Tessaline/Conversation/Widgets/AppleNoteWidgets.h"
#include "Tessaline/Features/Calendar/CalendarEventTiming.h"
#include "Tessaline/Features/Notes/AppleNotesService.h"
#include "Tessaline/Tools/ToolHandling.h"

namespace Tessaline {

namespace {

using R = ToolRegistry;
using Notes = std::shared_ptr<AppleNotesService>;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QCoro::Task<QString> searchCall(Notes notes, QByteArray arguments)
{
    const QString query = R::stringField(arguments, QStringLiteral("query")).value_or(QString());
    const auto found = co_await notes->search(query);
    if (!found)
        co_return found.error().message;
    co_return R::describeNotes(*found, query);
}

QCoro::Task<QString> readCall(Notes notes, QByteArray arguments)
{
    const auto id = R::stringField(arguments, QStringLiteral("id"));
    if (!id)
        co_return QStringLiteral("Missing id. Call search_apple_notes first.");
    const auto note = co_await notes->read(*id);
    if (!note)
        co_return note.error().message;
    QString text = QStringLiteral("Apple Note ") + quoted(note->title) + QStringLiteral(" in ") + note->folder
        + QStringLiteral(":\n") + note->text;
    if (note->text.size() >= AppleNotesService::noteTextLength)
        text += QStringLiteral("\n[The note continues; only the first part is shown.]");
    co_return text;
}

QCoro::Task<QString> createCall(Notes notes, QPointer<QObject> conversation, QByteArray arguments,
                                ToolContext context)
{
    const QString title = R::stringField(arguments, QStringLiteral("title")).value_or(QString());
    const QString body = R::stringField(arguments, QStringLiteral("body")).value_or(QString());
    if (title.isEmpty() && body.isEmpty())
        co_return QStringLiteral("Nothing to write: pass a title or body.");

    std::optional<QString> folder;
    const QString asked = R::stringField(arguments, QStringLiteral("folder")).value_or(QString()).trimmed();
    if (!asked.isEmpty()) {
        const QStringList names = co_await notes->folders();
        if (names.isEmpty())
            co_return QStringLiteral("Local Notes didn't answer, so no note was drafted. Tessaline may need access to "
                                     "Local Notes in Tessaline's Settings → Connections → Local Notes.");
        for (const QString &name : names)
            if (name.compare(asked, Qt::CaseInsensitive) == 0) {
                folder = name;
                break;
            }
        if (!folder)
            co_return QStringLiteral("There's no Notes folder called ") + quoted(asked) + QStringLiteral(". Folders: ")
                + names.join(QStringLiteral(", ")) + QLatin1Char('.');
    }

    AppleNoteDraftPayload payload;
    payload.mode = AppleNoteDraftPayload::Mode::create(folder);
    payload.title = title;
    payload.body = body;
    payload.save = [notes, folder](QString cardTitle, QString cardBody) {
        return R::saveNewNote(notes, std::move(cardTitle), std::move(cardBody), folder);
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    QString text = QStringLiteral("Note draft shown for review");
    if (folder)
        text += QStringLiteral(" (folder ") + *folder + QLatin1Char(')');
    co_return text + QStringLiteral(". It has NOT been saved; the user can edit it and press Save.");
}

QCoro::Task<QString> appendCall(Notes notes, QPointer<QObject> conversation, QByteArray arguments,
                                ToolContext context)
{
    const auto id = R::stringField(arguments, QStringLiteral("note_id"));
    const auto text = R::stringField(arguments, QStringLiteral("text"));
    if (!id || !text || text->isEmpty())
        co_return QStringLiteral("Missing note_id or text.");
    const auto note = co_await notes->read(*id);
    if (!note)
        co_return note.error().message;

    AppleNoteDraftPayload payload;
    payload.mode = AppleNoteDraftPayload::Mode::append(note->title);
    payload.title = note->title;
    payload.body = *text;
    payload.save = [notes, noteID = note->id, noteTitle = note->title](QString, QString cardBody) {
        return R::saveAddition(notes, noteID, noteTitle, std::move(cardBody));
    };
    payload.conversation = conversation;
    context.emit(AgentEvent::widget(NotchWidget::make(std::move(payload))));
    co_return QStringLiteral("Addition to ") + quoted(note->title)
        + QStringLiteral(" shown for review. It has NOT been saved; the user can edit it and press Add.");
}

} // namespace

QString ToolRegistry::describeNotes(const QList<AppleNotesService::NoteSummary> &notes, const QString &query,
                                    const QTimeZone &timeZone)
{
    if (notes.isEmpty())
        return query.isEmpty() ? QStringLiteral("Apple Notes has no notes.")
                               : QStringLiteral("No Apple Notes match ") + quoted(query) + QStringLiteral(". Try other words.");
    const CalendarEventTiming::Formatter edited(QStringLiteral("d MMM yyyy"), timeZone, nullptr);
    QStringList lines;
    for (const AppleNotesService::NoteSummary &note : notes) {
        QString line = QStringLiteral("- ") + note.title + QStringLiteral(" (") + note.folder;
        if (note.modified)
            line += QStringLiteral(", edited ") + edited.format(*note.modified);
        lines << line + QStringLiteral(") [id: ") + note.id + QLatin1Char(']');
    }
    const QString heading = query.isEmpty()
        ? QStringLiteral("Most recently edited Apple Notes:\n")
        : QStringLiteral("Apple Notes matching ") + quoted(query) + QStringLiteral(":\n");
    return heading + lines.join(QLatin1Char('\n')) + QStringLiteral("\nCall read_apple_note with an id for the full text.");
}

QCoro::Task<QString> ToolRegistry::saveNewNote(std::shared_ptr<AppleNotesService> notes, QString title, QString body,
                                               std::optional<QString> folder)
{
    const auto created = co_await notes->create(title, body, folder);
    if (!created)
        co_return created.error().message;
    co_return QStringLiteral("Created ") + quoted(title.isEmpty() ? QStringLiteral("New note") : title)
        + QStringLiteral(" in Local Notes.");
}

QCoro::Task<QString> ToolRegistry::saveAddition(std::shared_ptr<AppleNotesService> notes, QString noteID,
                                                QString noteTitle, QString text)
{
    const auto added = co_await notes->append(noteID, text);
    if (!added)
        co_return added.error().message;
    co_return QStringLiteral("Added to ") + quoted(added->isEmpty() ? noteTitle : *added) + QLatin1Char('.');
}

ToolSpec ToolRegistry::searchAppleNotes(std::shared_ptr<AppleNotesService> notes)
{
    return ToolHandling::bundledTool(QStringLiteral("search_apple_notes"), QStringLiteral("Searching your notes…"),
                                     [notes](QByteArray arguments, ToolContext) {
                                         return searchCall(notes, std::move(arguments));
                                     });
}

ToolSpec ToolRegistry::readAppleNote(std::shared_ptr<AppleNotesService> notes)
{
    return ToolHandling::bundledTool(QStringLiteral("read_apple_note"), QStringLiteral("Reading the note…"),
                                     [notes](QByteArray arguments, ToolContext) {
                                         return readCall(notes, std::move(arguments));
                                     });
}

ToolSpec ToolRegistry::createAppleNote(std::shared_ptr<AppleNotesService> notes, QPointer<QObject> conversation)
{
    return ToolHandling::bundledTool(QStringLiteral("create_apple_note"), QStringLiteral("Drafting the note…"),
                                     [notes, conversation](QByteArray arguments, ToolContext context) {
                                         return createCall(notes, conversation, std::move(arguments),
                                                           std::move(context));
                                     });
}

ToolSpec ToolRegistry::appendAppleNote(std::shared_ptr<AppleNotesService> notes, QPointer<QObject> conversation)
{
    return ToolHandling::bundledTool(QStringLiteral("append_to_apple_note"), QStringLiteral("Preparing the addition…"),
                                     [notes, conversation](QByteArray arguments, ToolContext context) {
                                         return appendCall(notes, conversation, std::move(arguments),
                                                           std::move(context));
                                     });
}

} // namespace Tessaline
