#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace Tessaline {

// The word-by-word reveal of an answer. The answer's text is inline
// Markdown (emphasis, strong emphasis, code spans, strike-through, links);
// its plain text is cut into tokens, each a word with the white space after
// it, and a head counted in tokens shows the words behind it: those five or
// more behind fully, the last five partly, the rest not at all. Hidden words
// are drawn transparent, so the text keeps its final line breaks while it is
// revealed. Pure functions; callable from any thread.
namespace ResponseReveal {

// The inline styles a character of the plain text carries.
enum Intent : std::uint8_t {
    emphasized = 1 << 0,
    stronglyEmphasized = 1 << 1,
    code = 1 << 2,
    strikethrough = 1 << 3,
};
// A set of `Intent` flags; 0 is "no inline style".
using Intents = std::uint8_t;

struct Styled
{
    QString plain;
    // One entry per UTF-16 unit of `plain`.
    QList<Intents> intents;
};

// The plain text of inline Markdown with the styles of each character:
// CommonMark's inline rules for emphasis, strong emphasis, code spans and
// backslash escapes, "~~" for strike-through, links and images reduced to
// their text, autolinks to their address. White space is kept exactly as
// written; marks that open nothing (or close nothing) stay as literal
// characters. Never fails.
[[nodiscard]] Styled styles(const QString &text);

// The plain text cut into tokens: a word with the white space that follows
// it; a text that begins with white space has that white space alone as its
// first token. Joined, the tokens give the text back.
[[nodiscard]] QStringList tokens(const QString &plain);

// How much of token `index` shows at `head`: 0 at and after the head, 1 five
// or more tokens behind it, in between (head − index) / 5 rounded to the
// nearest hundredth (halves away from zero). A head that is not a number
// shows nothing.
[[nodiscard]] double opacity(int index, double head);

// One stretch of the revealed text with one opacity and one style.
struct Run
{
    QString text;
    double opacity = 0;
    Intents intents = 0;
    // The run's colour: the base colour with its alpha times `opacity`.
    QColor color;

    friend bool operator==(const Run &, const Run &) = default;
};

// The revealed answer at `head` in `color`: the plain text in order, in
// maximal runs of equal opacity and style.
[[nodiscard]] QList<Run> attributed(const QString &text, double head, const QColor &color);

// The number of words of the answer's plain text (maximal runs of
// non-white-space).
[[nodiscard]] int wordCount(const QString &text);

} // namespace ResponseReveal

} // namespace Tessaline
