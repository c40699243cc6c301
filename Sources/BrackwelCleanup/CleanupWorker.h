#pragma once

#include "LanguageModel/ChatSession.h"
#include "LanguageModel/ModelContainer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

// The clean-up worker BrackwelCleanup: loads the local model of a directory
// once, then rewrites dictated text, one JSON line in and one JSON line out,
// for the application that started it.
//
// Its targets are built with QT_NO_EMIT, since `emit` is the worker's writer
// here and not Qt's keyword.
namespace Tessaline::CleanupWorker {

// One line the application writes: {"id": …, "text": …}. Further keys are ignored.
struct Request
{
    QString id;
    QString text;

    // The request a line (without its line feed) holds; nothing when the line
    // is not strictly JSON (RFC 8259) or not an object with string values
    // under both keys. Bytes that are not UTF-8 are read as U+FFFD first, one
    // for each maximal invalid subpart.
    static std::optional<Request> decode(QByteArrayView line);
};

// One line the worker writes. Absent fields are left out of the object.
struct Reply
{
    std::optional<QString> id;
    std::optional<QString> text;
    std::optional<QString> error;
    std::optional<bool> ready;

    // Compact JSON in ASCII only: every other character, U+2028 and U+2029
    // among them, is written as \uXXXX (astral ones as surrogate pairs), so
    // that no reply can be split by a reader that ends lines at Unicode
    // separators. No line feed.
    [[nodiscard]] QByteArray encoded() const;
};

// The sentences the worker writes.
inline constexpr std::string_view missingDirectoryError = "A local model directory is required.";
inline constexpr std::string_view loadFailedError = "Couldn't load the local cleanup model.";
inline constexpr std::string_view generationFailedError = "Local cleanup couldn't finish.";

// What every session is told to do: its system message.
extern const std::string_view instructions;

// The worked examples every session starts with, as its history: 15 pairs of
// a user message and the assistant's answer. A fresh list on every call.
[[nodiscard]] std::vector<LanguageModel::ChatMessage> examples();

inline constexpr int warmUpTokens = 24;
// The longest request line read (without its line end): a longer one is
// dropped as it arrives, up to its line feed, and gets no reply, like any
// line that is not a request.
inline constexpr std::size_t maximumRequestLine = std::size_t(16) << 20;
inline constexpr std::string_view warmUpPrompt = "<dictation>this is a warm up sentence</dictation>";

// User-perceived characters (extended grapheme clusters): a letter with a
// combining accent, or an emoji of several code points, counts once.
[[nodiscard]] qsizetype characterCount(QStringView text);
// The most new tokens a request may take: 96 below 64 characters,
// otherwise half the characters (rounded down) plus 64, at most 4096.
[[nodiscard]] int tokenBudget(QStringView text);

// The prompt for a request's text: the text between <dictation> tags.
[[nodiscard]] QString prompt(const QString &text);

// A session with the instructions, a fresh copy of the examples, greedy
// decoding, no nucleus cut, 512 prompt tokens per step and "enable_thinking"
// false, that generates at most `maxNewTokens`.
[[nodiscard]] LanguageModel::ChatSession openSession(std::shared_ptr<LanguageModel::ModelContainer> container,
                                                     int maxNewTokens);

// Writes one reply and a line feed to standard output in a single write;
// when that fails nothing is reported.
void emit(const Reply &reply);

// The program: arguments as main() has them; reads standard input to its
// end. Returns when the worker is done; the process then exits with status 0.
void main(int argc, char **argv);

} // namespace Tessaline::CleanupWorker
