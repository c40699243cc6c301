#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <expected>
#include <functional>

namespace Tessaline {

class AuthStore;

// What the compose agent wrote from a meeting's transcript.
struct MeetingNotesDraft
{
    QString title;
    QString summary;
    QStringList decisions;
    QStringList actionItems;
    QStringList keyDates;
    friend bool operator==(const MeetingNotesDraft &, const MeetingNotesDraft &) = default;
};

// A failed write or question: the user-facing sentence, or the caller's
// cancellation.
struct MeetingWriterError
{
    QString message;
    bool cancelled = false;
    friend bool operator==(const MeetingWriterError &, const MeetingWriterError &) = default;
};

// Meeting notes and answers through the backend's compose agent: fixed
// instructions with the meeting's text, one compose call after another, the
// reply parsed into a draft. Stateless; main thread. Characters are counted
// as user-perceived characters throughout.
namespace MeetingNotesWriter {

// The compose function: an instruction and the material ("selected_text")
// in, the written text or the sentence of its failure out.
using Compose = std::function<QCoro::Task<std::expected<QString, QString>>(QString instruction, QString selectedText,
                                                                           CancellationHandle cancel)>;

inline constexpr qsizetype materialLimit = 45000;
inline constexpr qsizetype vocabularyTermLimit = 100;
inline constexpr qsizetype vocabularyTextLimit = 2000;
inline constexpr qsizetype questionLimit = 1000;
inline constexpr double catchUpWindow = 600;
inline constexpr Duration composeTimeout = std::chrono::seconds(90);

extern const QString notesInstructionText;
extern const QString vocabularyAddition;
extern const QString condenseInstruction;
extern const QString askInstruction;
extern const QString catchUpInstruction;
inline const QString nothingSaidYet = QStringLiteral("(Nothing has been said yet.)");
inline const QString nothingNew = QStringLiteral("Nothing new has been said in the last few minutes.");

// The compose agent with the standard writing style and a 90-second limit,
// under the account of `auth`.
[[nodiscard]] Compose compose(QPointer<AuthStore> auth);

// The notes instruction with the first 100 non-blank terms, joined and cut
// to 2,000 characters.
[[nodiscard]] QString notesInstruction(const QStringList &vocabulary);
// Whole lines, at most `limit` characters a chunk; a longer line is cut.
[[nodiscard]] QStringList chunks(const QString &text, qsizetype limit);
// The headed reply as a draft; text before any heading becomes the summary
// when no summary section exists.
[[nodiscard]] MeetingNotesDraft parse(const QString &reply);

[[nodiscard]] QCoro::Task<std::expected<MeetingNotesDraft, MeetingWriterError>>
write(QString transcript, QStringList vocabulary, Compose compose, CancellationHandle cancel = {});
[[nodiscard]] QCoro::Task<std::expected<QString, MeetingWriterError>> ask(QString question, MeetingNote note,
                                                                          Compose compose,
                                                                          CancellationHandle cancel = {});
[[nodiscard]] QCoro::Task<std::expected<QString, MeetingWriterError>>
whatDidIMiss(MeetingNote note, QDateTime now, Compose compose, CancellationHandle cancel = {});

} // namespace MeetingNotesWriter

} // namespace Tessaline
