#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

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

// The styles of an answer that grows at its end, always equal to styles()
// of the whole text so far, at the cost of the text after the last sealed
// point. A boundary after white space is settled when nothing before it is
// left open (no code span, bracket, link address, autolink or emphasis
// opener that later text could still close): no later text can restyle what
// lies before it. Where something is left open the boundary is sealed
// instead: what the part before it left open is kept, and the text after it
// is read alone until some later text may close it, when all the open text
// is read again. A long answer therefore costs little per appended piece,
// also when it leaves a mark open early on.
class StyledStream
{
public:
    // What an append changed: the plain text and its styles from `from` on
    // are now `tail` (everything before `from` stays as it was).
    struct Change
    {
        qsizetype from = 0;
        Styled tail;
    };

    // What a text leaves open that later text could close: the lengths of
    // its code spans' opening runs, whether a "[" pairs with nothing yet,
    // where the "(" of a link address and the "<" of an autolink that reach
    // the end are (-1 for none), the marks of its emphasis openers.
    struct Unclosed
    {
        std::vector<qsizetype> codeLengths;
        bool brackets = false;
        qsizetype addressAt = -1;
        qsizetype autolinkAt = -1;
        QString marks;
    };

    void clear();
    [[nodiscard]] Change append(const QString &added);

    // The characters of the text appended so far.
    [[nodiscard]] qsizetype length() const { return m_settledRaw + m_sealed.size() + m_rest.size(); }
    // The characters of its plain text.
    [[nodiscard]] qsizetype plainLength() const
    {
        return m_settledPlain + m_sealedStyled.plain.size() + m_restStyled.plain.size();
    }
    // The plain characters that no later append can change.
    [[nodiscard]] qsizetype settledPlainLength() const { return m_settledPlain; }
    // wordCount() of the text so far.
    [[nodiscard]] int wordCount() const;
    // How many characters the last append read (the text after the sealed
    // point, or all the open text).
    [[nodiscard]] qsizetype lastReadLength() const { return m_lastRead; }

private:
    void seal(qsizetype earliestOpen);
    bool seal(qsizetype cut, qsizetype &earliestOpen);
    // The last plain character before the rest (none at the start).
    [[nodiscard]] QChar lastSealedCharacter() const;

    // The sealed text with its styles, its words and what it leaves open;
    // the text after it and its styles.
    QString m_sealed;
    Styled m_sealedStyled;
    int m_sealedWords = 0;
    Unclosed m_sealedOpen;
    QString m_rest;
    Styled m_restStyled;
    qsizetype m_settledRaw = 0;
    qsizetype m_settledPlain = 0;
    int m_settledWords = 0;
    QChar m_lastSettled;
    qsizetype m_lastRead = 0;
};

} // namespace ResponseReveal

} // namespace Tessaline
