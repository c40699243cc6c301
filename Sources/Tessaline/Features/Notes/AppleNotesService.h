#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notes/ScriptRunner.h"

#include <QChar>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>
#include <optional>

namespace Tessaline {

// The user's local notes for the assistant: find, read, create and extend
// notes and list their folders. Every operation runs the notes program
// (`tessaline-notes`, which keeps the notebook folder) through the runner,
// with the user's text only ever as its arguments or, for a note's body,
// on its standard input (as long as the note is), and reads its output:
// records separated by U+001E, fields by U+001F, dates as seconds since
// 1970. Operations answer with a value or an AppleNotesFailure (folders()
// with a plain list); the service keeps nothing between calls. Main thread.
class AppleNotesService
{
public:
    // Runs one operation of the notes program with its arguments and what
    // goes to its standard input (a note's body) within a time limit; gives
    // the program's output or its failure.
    using Runner = std::function<QCoro::Task<std::expected<QString, AppleNotesFailure>>(
        QString operation, QStringList arguments, QByteArray input, Duration limit)>;

    // One search hit.
    struct NoteSummary
    {
        QString id;
        // "Untitled" when the note's name is empty.
        QString title;
        QString folder;
        std::optional<QDateTime> modified;
        friend bool operator==(const NoteSummary &, const NoteSummary &) = default;
    };

    // One note in full; its text is cut to 20,000 characters.
    struct Note
    {
        QString id;
        QString title;
        QString folder;
        std::optional<QDateTime> modified;
        QString text;
        friend bool operator==(const Note &, const Note &) = default;
    };

    static constexpr QChar record = QChar(0x1E);
    static constexpr QChar field = QChar(0x1F);
    static constexpr int searchLimit = 20;
    static constexpr qsizetype noteTextLength = 20000;

    // The notes program beside the application, in libexec/tessaline.
    [[nodiscard]] static QString notesProgram();
    // Runs the notes program at `program` through the script runner, with
    // the environment it needs (home, data folder, locale, path) and no more.
    [[nodiscard]] static Runner programRunner(Clock &clock, QString program = notesProgram());

    explicit AppleNotesService(Clock &clock);
    explicit AppleNotesService(Runner run);

    // Succeeds when the notes can be used.
    [[nodiscard]] QCoro::Task<std::expected<void, AppleNotesFailure>> checkAccess();
    // The 20 most recently changed of the notes whose name or text holds the
    // query (all notes for a blank one), newest first.
    [[nodiscard]] QCoro::Task<std::expected<QList<NoteSummary>, AppleNotesFailure>> search(QString query);
    [[nodiscard]] QCoro::Task<std::expected<Note, AppleNotesFailure>> read(QString id);
    // The folder names, each once ignoring case; empty when the notes do not
    // answer.
    [[nodiscard]] QCoro::Task<QStringList> folders();
    // A new note in the folder named (the default one when absent); gives its id.
    [[nodiscard]] QCoro::Task<std::expected<QString, AppleNotesFailure>> create(QString title, QString body,
                                                                                std::optional<QString> folder);
    // Adds the text to the end of the note; gives the note's name.
    [[nodiscard]] QCoro::Task<std::expected<QString, AppleNotesFailure>> append(QString id, QString text);

    // The output readers and the body builders.
    [[nodiscard]] static QList<NoteSummary> parseSummaries(const QString &output);
    [[nodiscard]] static std::optional<Note> parseNote(const QString &output);
    [[nodiscard]] static std::optional<QDateTime> parseDate(const QString &text);
    [[nodiscard]] static QString htmlParagraphs(const QString &text);
    [[nodiscard]] static QString html(const QString &title, const QString &body);
    [[nodiscard]] static QString escaped(const QString &text);

private:
    Runner m_run;
};

} // namespace Tessaline
