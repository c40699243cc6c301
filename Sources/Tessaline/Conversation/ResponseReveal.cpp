#include "Tessaline/Conversation/ResponseReveal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace Tessaline::ResponseReveal {

namespace {

// A piece of parsed inline text: literal text with its styles, or a run of
// emphasis marks that may still open or close a span.
struct Piece
{
    QString text;
    Intents intents = 0;
    // A delimiter run ('*', '_' or '~'): `count` marks are left of the
    // `length` written.
    QChar mark;
    int count = 0;
    int length = 0;
    // Where the run starts in the text.
    qsizetype at = 0;
    bool canOpen = false;
    bool canClose = false;

    [[nodiscard]] bool isDelimiter() const { return !mark.isNull(); }
};

bool isUnicodeWhitespace(QChar c)
{
    return c.category() == QChar::Separator_Space || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

bool isAsciiPunctuation(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) || (u >= 0x7B && u <= 0x7E);
}

// Where the reading of a text found constructs that the text after it could
// still complete (a code span, a bracket, a link's address, an autolink or
// an emphasis opener left open): the earliest such position, and what could
// complete each.
struct OpenEnds : StyledStream::Unclosed
{
    qsizetype earliest = -1;
    // What in the text could close something text before it left open: a
    // "]" that pairs with no "[" of its own, the marks of emphasis closers
    // that found no opener.
    bool closingBracket = false;
    QString closingMarks;

    void note(qsizetype at)
    {
        if (earliest < 0 || at < earliest)
            earliest = at;
    }
    void code(qsizetype at, qsizetype length)
    {
        note(at);
        if (std::ranges::find(codeLengths, length) == codeLengths.end())
            codeLengths.push_back(length);
    }
    void bracket(qsizetype at)
    {
        note(at);
        brackets = true;
    }
    void address(qsizetype open, qsizetype parenthesis)
    {
        note(open);
        addressAt = std::max(addressAt, parenthesis);
    }
    void autolink(qsizetype at)
    {
        note(at);
        autolinkAt = std::max(autolinkAt, at);
    }
    void opener(qsizetype at, QChar mark)
    {
        note(at);
        if (!marks.contains(mark))
            marks += mark;
    }
};

Styled stylesAt(const QString &text, int depth, OpenEnds *open = nullptr);

// Links within links are read this deep; deeper brackets stay text.
constexpr int maximumLinkDepth = 16;
// A link destination or an autolink longer than this is none.
constexpr qsizetype maximumAddressLength = 2048;

// The reader of one text, left to right, into pieces. Every search it makes
// is prepared in one pass over the text, so that no text of unmatched marks
// costs more than a few passes.
class InlineParser
{
    struct BacktickRun
    {
        qsizetype start;
        qsizetype length;
        qsizetype closing;
    };

public:
    InlineParser(const QString &text, int depth, OpenEnds *open = nullptr)
        : m_text(text), m_depth(depth), m_open(open)
    {
        findBacktickRuns();
        findBrackets();
    }

    std::vector<Piece> parse()
    {
        while (m_at < m_text.size()) {
            const QChar c = m_text.at(m_at);
            if (c == u'\\')
                backslash();
            else if (c == u'`')
                codeSpan();
            else if (c == u'*' || c == u'_' || c == u'~')
                delimiterRun(c);
            else if (c == u'!' && m_at + 1 < m_text.size() && m_text.at(m_at + 1) == u'[' && link(m_at + 1))
                continue;
            else if (c == u'[' && link(m_at))
                continue;
            else if (c == u'<' && autolink())
                continue;
            else
                ordinaryText();
        }
        return std::move(m_pieces);
    }

private:
    // Whether a character may start something: what is not one of these
    // is plain text, however it is surrounded.
    static bool mayStartSomething(QChar c)
    {
        switch (c.unicode()) {
        case u'\\':
        case u'`':
        case u'*':
        case u'_':
        case u'~':
        case u'!':
        case u'[':
        case u'<':
            return true;
        default:
            return false;
        }
    }

    // The character at the reading position, which starts nothing here, and
    // the characters after it that start nothing either, as plain text.
    void ordinaryText()
    {
        qsizetype end = m_at + 1;
        while (end < m_text.size() && !mayStartSomething(m_text.at(end)))
            ++end;
        literal(QStringView(m_text).mid(m_at, end - m_at), 0);
        m_at = end;
    }

    void literal(QStringView text, Intents intents)
    {
        if (!m_pieces.empty() && !m_pieces.back().isDelimiter() && m_pieces.back().intents == intents) {
            m_pieces.back().text += text;
            return;
        }
        Piece piece;
        piece.text = text.toString();
        piece.intents = intents;
        m_pieces.push_back(std::move(piece));
    }

    void backslash()
    {
        if (m_at + 1 < m_text.size()) {
            const QChar next = m_text.at(m_at + 1);
            if (isAsciiPunctuation(next)) {
                literal(QString(next), 0);
                m_at += 2;
                return;
            }
            if (next == u'\n') {
                // A hard line break.
                literal(QStringLiteral("\n"), 0);
                m_at += 2;
                return;
            }
        }
        literal(QStringLiteral("\\"), 0);
        ++m_at;
    }

    [[nodiscard]] qsizetype runLength(qsizetype at, QChar mark) const
    {
        qsizetype end = at;
        while (end < m_text.size() && m_text.at(end) == mark)
            ++end;
        return end - at;
    }

    // The backtick runs of the text and, for each, the next run of the same
    // length (the one that closes a code span it opens).
    void findBacktickRuns()
    {
        for (qsizetype at = 0; at < m_text.size();) {
            if (m_text.at(at) == u'\\') {
                at += 2;
                continue;
            }
            if (m_text.at(at) != u'`') {
                ++at;
                continue;
            }
            const qsizetype length = runLength(at, u'`');
            m_runIndex.emplace(at, m_runs.size());
            m_runs.push_back({at, length, -1});
            at += length;
        }
        std::map<qsizetype, qsizetype> nextOfLength;
        for (qsizetype i = qsizetype(m_runs.size()) - 1; i >= 0; --i) {
            const auto found = nextOfLength.find(m_runs[i].length);
            m_runs[i].closing = found == nextOfLength.end() ? -1 : found->second;
            nextOfLength[m_runs[i].length] = i;
        }
    }

    // The run that closes the code span opened at `at`, if any.
    [[nodiscard]] const BacktickRun *closingRun(qsizetype at) const
    {
        const auto found = m_runIndex.find(at);
        if (found == m_runIndex.end() || m_runs[found->second].closing < 0)
            return nullptr;
        return &m_runs[m_runs[found->second].closing];
    }

    // Pairs every "[" with its "]", skipping escapes and code spans.
    void findBrackets()
    {
        std::vector<qsizetype> open;
        for (qsizetype at = 0; at < m_text.size(); ++at) {
            const QChar c = m_text.at(at);
            if (c == u'\\') {
                ++at;
            } else if (c == u'`') {
                const qsizetype length = runLength(at, u'`');
                const BacktickRun *closing = closingRun(at);
                if (!closing && m_open)
                    m_open->code(at, length);
                at = closing ? closing->start + closing->length - 1 : at + length - 1;
            } else if (c == u'[') {
                open.push_back(at);
            } else if (c == u']' && !open.empty()) {
                m_closingBracket.emplace(open.back(), at);
                open.pop_back();
            } else if (c == u']' && m_open) {
                // Text before this one could have a "[" for it.
                m_open->closingBracket = true;
            }
        }
        if (!open.empty() && m_open)
            m_open->bracket(open.front());
    }

    void codeSpan()
    {
        const qsizetype length = runLength(m_at, u'`');
        if (const BacktickRun *closing = closingRun(m_at)) {
            QString content = m_text.mid(m_at + length, closing->start - m_at - length);
            const bool allSpaces = std::ranges::all_of(content, [](QChar c) { return c == u' '; });
            if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !allSpaces)
                content = content.mid(1, content.size() - 2);
            literal(content, code);
            m_at = closing->start + closing->length;
            return;
        }
        if (m_open)
            m_open->code(m_at, length);
        literal(QString(length, u'`'), 0);
        m_at += length;
    }

    void delimiterRun(QChar mark)
    {
        const qsizetype length = runLength(m_at, mark);
        if (mark == u'~' && length != 2) {
            literal(QString(length, mark), 0);
            m_at += length;
            return;
        }
        // Flanking, with the start and end of the text counting as white space.
        const QChar before = m_at > 0 ? m_text.at(m_at - 1) : QChar(u' ');
        const QChar after = m_at + length < m_text.size() ? m_text.at(m_at + length) : QChar(u' ');
        const bool leftFlanking = !isUnicodeWhitespace(after)
            && (!isPunctuation(after) || isUnicodeWhitespace(before) || isPunctuation(before));
        const bool rightFlanking = !isUnicodeWhitespace(before)
            && (!isPunctuation(before) || isUnicodeWhitespace(after) || isPunctuation(after));
        Piece piece;
        piece.mark = mark;
        piece.count = int(length);
        piece.length = int(length);
        piece.at = m_at;
        if (mark == u'_') {
            piece.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
            piece.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
        } else {
            piece.canOpen = leftFlanking;
            piece.canClose = rightFlanking;
        }
        m_pieces.push_back(std::move(piece));
        m_at += length;
    }

    // The end (one past the closing parenthesis) of an inline destination
    // and title starting at the opening parenthesis, or nothing.
    // `reachedEnd` tells whether the search stopped at the text's end, where
    // more text could still close it.
    [[nodiscard]] std::optional<qsizetype> destinationEnd(qsizetype open, bool &reachedEnd) const
    {
        reachedEnd = open >= m_text.size();
        if (open >= m_text.size() || m_text.at(open) != u'(')
            return std::nullopt;
        int depth = 0;
        QChar quote;
        const qsizetype end = std::min(m_text.size(), open + maximumAddressLength);
        for (qsizetype at = open; at < end; ++at) {
            const QChar c = m_text.at(at);
            if (c == u'\\') {
                ++at;
                continue;
            }
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'"' || c == u'\'') {
                quote = c;
            } else if (c == u'(') {
                ++depth;
            } else if (c == u')') {
                if (--depth == 0)
                    return at + 1;
            } else if (c == u'\n' && at + 1 < m_text.size() && m_text.at(at + 1) == u'\n') {
                // A blank line ends every inline construct.
                return std::nullopt;
            }
        }
        reachedEnd = end == m_text.size() && open + maximumAddressLength > m_text.size();
        return std::nullopt;
    }

    // A link or image whose text opens at `open`: its text, styled, in place
    // of the whole construct. False when it is none.
    bool link(qsizetype open)
    {
        if (m_depth >= maximumLinkDepth)
            return false;
        const auto close = m_closingBracket.find(open);
        if (close == m_closingBracket.end())
            return false;
        bool reachedEnd = false;
        const std::optional<qsizetype> end = destinationEnd(close->second + 1, reachedEnd);
        if (!end) {
            if (reachedEnd && m_open)
                m_open->address(open, close->second + 1);
            return false;
        }
        const Styled inner = stylesAt(m_text.mid(open + 1, close->second - open - 1), m_depth + 1);
        for (qsizetype i = 0; i < inner.plain.size();) {
            qsizetype same = i + 1;
            while (same < inner.plain.size() && inner.intents.at(same) == inner.intents.at(i))
                ++same;
            literal(QStringView(inner.plain).mid(i, same - i), inner.intents.at(i));
            i = same;
        }
        m_at = *end;
        return true;
    }

    // "<scheme:address>" or "<name@host>": the address alone.
    bool autolink()
    {
        qsizetype close = -1;
        const qsizetype end = std::min(m_text.size(), m_at + 1 + maximumAddressLength);
        for (qsizetype at = m_at + 1; at < end && close < 0; ++at) {
            if (m_text.at(at) == u'>')
                close = at;
        }
        if (close < 0) {
            if (end == m_text.size() && m_at + 1 + maximumAddressLength > m_text.size() && m_open)
                m_open->autolink(m_at);
            return false;
        }
        const QString inner = m_text.mid(m_at + 1, close - m_at - 1);
        if (inner.isEmpty() || std::ranges::any_of(inner, [](QChar c) { return c.isSpace() || c == u'<'; }))
            return false;
        const qsizetype colon = inner.indexOf(u':');
        bool scheme = colon >= 2 && colon <= 32 && inner.at(0).isLetter() && inner.at(0).unicode() < 0x80;
        for (qsizetype i = 1; scheme && i < colon; ++i) {
            const QChar c = inner.at(i);
            scheme = c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'+' || c == u'.' || c == u'-');
        }
        const bool email = !scheme && inner.count(u'@') == 1 && !inner.startsWith(u'@') && !inner.endsWith(u'@');
        if (!scheme && !email)
            return false;
        literal(inner, 0);
        m_at = close + 1;
        return true;
    }

    const QString &m_text;
    int m_depth;
    OpenEnds *m_open;
    qsizetype m_at = 0;
    std::vector<Piece> m_pieces;
    std::vector<BacktickRun> m_runs;
    std::map<qsizetype, std::size_t> m_runIndex;
    std::map<qsizetype, qsizetype> m_closingBracket;
};

// Matches openers with closers (CommonMark's emphasis procedure) and gives
// every piece between a match its style.
void processEmphasis(std::vector<Piece> &pieces, OpenEnds *openEnds = nullptr)
{
    const int n = int(pieces.size());
    // The delimiters as a doubly linked list over the pieces' indices.
    std::vector<int> previous(n, -1), next(n, -1);
    std::vector<char> listed(n, 0);
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (!pieces[i].isDelimiter())
            continue;
        listed[i] = 1;
        previous[i] = last;
        if (last >= 0)
            next[last] = i;
        last = i;
    }
    const auto unlink = [&](int i) {
        listed[i] = 0;
        if (previous[i] >= 0)
            next[previous[i]] = next[i];
        if (next[i] >= 0)
            previous[next[i]] = previous[i];
        previous[i] = next[i] = -1;
    };

    // Styled stretches, applied in one sweep at the end: +1 at the first
    // piece, −1 after the last, per style.
    std::array<std::vector<int>, 4> edges;
    for (auto &edge : edges)
        edge.assign(n + 1, 0);
    const auto styleBetween = [&](int opener, int closer, int styleIndex) {
        if (closer - opener < 2)
            return;
        ++edges[styleIndex][opener + 1];
        --edges[styleIndex][closer];
    };

    // Where the search for an opener of a closer of this kind may stop.
    std::map<std::tuple<char16_t, bool, int>, int> openersBottom;
    int current = -1;
    for (int i = 0; i < n; ++i) {
        if (pieces[i].isDelimiter()) {
            current = i;
            break;
        }
    }
    while (current >= 0) {
        Piece &closer = pieces[current];
        if (!closer.canClose) {
            current = next[current];
            continue;
        }
        const auto key = std::make_tuple(closer.mark.unicode(), closer.canOpen, closer.length % 3);
        const auto bottom = openersBottom.find(key);
        const int stop = bottom == openersBottom.end() ? -1 : bottom->second;
        int opener = previous[current];
        bool found = false;
        while (opener >= 0 && opener != stop) {
            const Piece &candidate = pieces[opener];
            if (candidate.mark == closer.mark && candidate.canOpen) {
                const bool oddMatch = (closer.canOpen || candidate.canClose) && (candidate.length + closer.length) % 3 == 0
                    && !(candidate.length % 3 == 0 && closer.length % 3 == 0);
                if (!oddMatch) {
                    found = true;
                    break;
                }
            }
            opener = previous[opener];
        }
        if (!found) {
            // Text before this one could still have an opener for it.
            if (openEnds && !openEnds->closingMarks.contains(closer.mark))
                openEnds->closingMarks += closer.mark;
            openersBottom[key] = previous[current];
            const int following = next[current];
            if (!closer.canOpen)
                unlink(current);
            current = following;
            continue;
        }

        Piece &open = pieces[opener];
        int use = 0;
        int styleIndex = 0;
        if (closer.mark == u'~') {
            use = 2;
            styleIndex = 3;
        } else if (open.count >= 2 && closer.count >= 2) {
            use = 2;
            styleIndex = 1;
        } else {
            use = 1;
            styleIndex = 0;
        }
        styleBetween(opener, current, styleIndex);
        open.count -= use;
        closer.count -= use;
        // Delimiters between the two can no longer match: they stay text.
        for (int between = next[opener]; between >= 0 && between != current;) {
            const int following = next[between];
            unlink(between);
            between = following;
        }
        if (open.count == 0)
            unlink(opener);
        if (closer.count == 0) {
            const int following = next[current];
            unlink(current);
            current = following;
        }
    }

    // An opener still in the list may yet be closed by text that follows.
    if (openEnds) {
        for (int i = 0; i < n; ++i) {
            if (listed[i] && pieces[i].canOpen && pieces[i].count > 0)
                openEnds->opener(pieces[i].at, pieces[i].mark);
        }
    }

    static constexpr std::array<Intents, 4> styleOf{emphasized, stronglyEmphasized, code, strikethrough};
    std::array<int, 4> depth{};
    for (int i = 0; i < n; ++i) {
        for (int s = 0; s < 4; ++s) {
            depth[s] += edges[s][i];
            if (depth[s] > 0)
                pieces[i].intents |= styleOf[s];
        }
    }
}

} // namespace

namespace {

Styled stylesAt(const QString &text, int depth, OpenEnds *open)
{
    std::vector<Piece> pieces = InlineParser(text, depth, open).parse();
    processEmphasis(pieces, open);
    Styled styled;
    styled.plain.reserve(text.size());
    styled.intents.reserve(text.size());
    for (const Piece &piece : pieces) {
        const QString shown = piece.isDelimiter() ? QString(piece.count, piece.mark) : piece.text;
        styled.plain += shown;
        styled.intents.insert(styled.intents.size(), shown.size(), piece.intents);
    }
    return styled;
}

} // namespace

Styled styles(const QString &text)
{
    return stylesAt(text, 0);
}

QStringList tokens(const QString &plain)
{
    QStringList result;
    QString current;
    qsizetype at = 0;
    while (at < plain.size()) {
        const QChar c = plain.at(at);
        if (!c.isSpace()) {
            current += c;
            ++at;
            continue;
        }
        while (at < plain.size() && plain.at(at).isSpace())
            current += plain.at(at++);
        result << current;
        current.clear();
    }
    if (!current.isEmpty())
        result << current;
    return result;
}

double opacity(int index, double head)
{
    const double x = (head - index) / 5.0;
    if (!(x > 0))
        return 0;
    return std::round(std::min(x, 1.0) * 100.0) / 100.0;
}

QList<Run> attributed(const QString &text, double head, const QColor &color)
{
    const Styled styled = styles(text);
    const QStringList pieces = tokens(styled.plain);
    QList<Run> runs;
    Run run;
    run.opacity = -1;
    qsizetype character = 0;
    const auto close = [&] {
        if (run.text.isEmpty())
            return;
        QColor shown = color;
        shown.setAlphaF(float(color.alphaF() * run.opacity));
        run.color = shown;
        runs << run;
        run.text.clear();
    };
    for (int index = 0; index < pieces.size(); ++index) {
        const double shown = opacity(index, head);
        for (const QChar c : pieces.at(index)) {
            const Intents intents = styled.intents.at(character++);
            if (shown != run.opacity || intents != run.intents) {
                close();
                run.opacity = shown;
                run.intents = intents;
            }
            run.text += c;
        }
    }
    close();
    return runs;
}

namespace {

int countWords(QStringView plain)
{
    int words = 0;
    bool inWord = false;
    for (const QChar c : plain) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

// A place to cut the text between two pieces, where the reading of what
// follows takes it for the start of a text: just after a plain space, tab
// or line break, or just after a backtick with a letter or digit after it
// (the end of a code span: text that backticks pair into code spans all
// along has no white space outside them).
bool isCut(const QString &text, qsizetype at)
{
    const QChar before = text.at(at - 1);
    if (before == u' ' || before == u'\n' || before == u'\t')
        return true;
    return before == u'`' && at < text.size() && text.at(at).isLetterOrNumber();
}

// The last cut at or before `before`, or 0.
qsizetype lastCut(const QString &text, qsizetype before)
{
    for (qsizetype at = std::min(before, text.size()); at > 0; --at) {
        if (isCut(text, at))
            return at;
    }
    return 0;
}

// The words of `plain` that follow text ending in `last` (nothing, or its
// last plain character): a word cut in two by the boundary is one word.
int wordsAfter(QChar last, QStringView plain)
{
    const int words = countWords(plain);
    const bool joined = !last.isNull() && !last.isSpace() && !plain.isEmpty() && !plain.front().isSpace();
    return joined ? words - 1 : words;
}

// Whether text that follows a sealed part, which left `open` open, may
// close any of it, seeing what reading the text alone found (`found`): a
// backtick run of an open code span's length, a "]" that no "[" of its own
// takes while a "[" is open, an emphasis closer that found no opener of its
// own while an opener of its mark is open, a ")" or ">" while an address or
// autolink may still take it (`offset` is where the text starts, counted
// from the sealed part's start). Generous: what it finds may close nothing,
// never the other way round.
bool mayClose(const StyledStream::Unclosed &open, const OpenEnds &found, const QString &text, qsizetype offset)
{
    if (open.brackets && found.closingBracket)
        return true;
    for (const QChar mark : found.closingMarks) {
        if (open.marks.contains(mark))
            return true;
    }
    for (qsizetype at = 0; at < text.size();) {
        const QChar c = text.at(at);
        if (c == u'`') {
            // The runs as the reading finds them, a backslash taking the
            // character after it along.
            qsizetype end = at;
            while (end < text.size() && text.at(end) == u'`')
                ++end;
            if (std::ranges::find(open.codeLengths, end - at) != open.codeLengths.end())
                return true;
            at = end;
            continue;
        }
        if (c == u')' && open.addressAt >= 0 && open.addressAt + maximumAddressLength > offset + at)
            return true;
        if (c == u'>' && open.autolinkAt >= 0 && open.autolinkAt + 1 + maximumAddressLength > offset + at)
            return true;
        // An escaped ">" still ends an autolink.
        at += c == u'\\' && at + 1 < text.size() && text.at(at + 1) != u'>' ? 2 : 1;
    }
    return false;
}

// Whether what a part left open may still be closed by text after it, once
// the open text holds `length` characters from the part's start.
bool stillOpen(const StyledStream::Unclosed &open, qsizetype length)
{
    return !open.codeLengths.empty() || open.brackets || !open.marks.isEmpty()
        || (open.addressAt >= 0 && open.addressAt + maximumAddressLength > length)
        || (open.autolinkAt >= 0 && open.autolinkAt + 1 + maximumAddressLength > length);
}

} // namespace

int wordCount(const QString &text)
{
    return countWords(styles(text).plain);
}

void StyledStream::clear()
{
    *this = StyledStream();
}

StyledStream::Change StyledStream::append(const QString &added)
{
    m_rest += added;
    qsizetype base = m_settledPlain + m_sealedStyled.plain.size();
    OpenEnds open;
    Styled next = stylesAt(m_rest, 0, &open);
    m_lastRead = m_rest.size();
    Styled before;
    if (!m_sealed.isEmpty() && mayClose(m_sealedOpen, open, m_rest, m_sealed.size())) {
        // The new text may close what the sealed part left open: all the
        // open text is read again.
        before = std::move(m_sealedStyled);
        before.plain += m_restStyled.plain;
        before.intents += m_restStyled.intents;
        m_rest.prepend(m_sealed);
        m_sealed.clear();
        m_sealedStyled = {};
        m_sealedWords = 0;
        m_sealedOpen = {};
        base = m_settledPlain;
        open = {};
        next = stylesAt(m_rest, 0, &open);
        m_lastRead += m_rest.size();
    } else {
        before = std::move(m_restStyled);
    }
    const qsizetype common = std::min(next.plain.size(), before.plain.size());
    qsizetype same = 0;
    while (same < common && next.plain.at(same) == before.plain.at(same) && next.intents.at(same) == before.intents.at(same))
        ++same;
    Change change;
    change.from = base + same;
    change.tail.plain = next.plain.mid(same);
    change.tail.intents = next.intents.mid(same);
    m_restStyled = std::move(next);
    seal(open.earliest);
    return change;
}

QChar StyledStream::lastSealedCharacter() const
{
    return m_sealedStyled.plain.isEmpty() ? m_lastSettled : m_sealedStyled.plain.back();
}

int StyledStream::wordCount() const
{
    return m_settledWords + m_sealedWords + wordsAfter(lastSealedCharacter(), m_restStyled.plain);
}

void StyledStream::seal(qsizetype earliestOpen)
{
    // Settled, with nothing sealed before it: the text before the first
    // construct left open, up to the last white space there.
    if (m_sealed.isEmpty()) {
        if (const qsizetype cut = lastCut(m_rest, earliestOpen >= 0 ? earliestOpen : m_rest.size()); cut > 0)
            (void)seal(cut, earliestOpen);
    }
    // Sealed: the rest up to its last white space; when the piece before it
    // reads otherwise alone, up to the white space before the first
    // construct the piece leaves open.
    if (const qsizetype cut = lastCut(m_rest, m_rest.size()); cut > 0 && !seal(cut, earliestOpen) && earliestOpen > 0) {
        if (const qsizetype earlier = lastCut(m_rest, earliestOpen); earlier > 0)
            (void)seal(earlier, earliestOpen);
    }
    // A sealed part whose last open address has run out of reach is settled.
    if (!m_sealed.isEmpty() && !stillOpen(m_sealedOpen, m_sealed.size() + m_rest.size())) {
        m_settledRaw += m_sealed.size();
        m_settledPlain += m_sealedStyled.plain.size();
        m_settledWords += m_sealedWords;
        if (!m_sealedStyled.plain.isEmpty())
            m_lastSettled = m_sealedStyled.plain.back();
        m_sealed.clear();
        m_sealedStyled = {};
        m_sealedWords = 0;
        m_sealedOpen = {};
    }
}

bool StyledStream::seal(qsizetype cut, qsizetype &earliestOpen)
{
    OpenEnds open;
    const QString piece = m_rest.left(cut);
    const Styled styled = stylesAt(piece, 0, &open);
    earliestOpen = open.earliest;
    // A cut after a backtick is one after the end of a code span.
    if (styled.plain.isEmpty() || (m_rest.at(cut - 1) == u'`' && !open.codeLengths.empty()))
        return false;
    // The piece read alone gives what the whole rest gave it.
    const qsizetype plain = styled.plain.size();
    if (plain > m_restStyled.plain.size() || QStringView(m_restStyled.plain).left(plain) != styled.plain
        || !std::equal(styled.intents.cbegin(), styled.intents.cend(), m_restStyled.intents.cbegin()))
        return false;
    const bool settles = m_sealed.isEmpty() && !stillOpen(open, cut);
    Unclosed sealedOpen = m_sealedOpen;
    if (!settles) {
        // What the sealed part leaves open with the piece after it; the
        // text after the piece must not close any of it, or it would not
        // read alone.
        const qsizetype offset = m_sealed.size();
        for (const qsizetype length : open.codeLengths) {
            if (std::ranges::find(sealedOpen.codeLengths, length) == sealedOpen.codeLengths.end())
                sealedOpen.codeLengths.push_back(length);
        }
        sealedOpen.brackets = sealedOpen.brackets || open.brackets;
        if (open.addressAt >= 0)
            sealedOpen.addressAt = offset + open.addressAt;
        if (open.autolinkAt >= 0)
            sealedOpen.autolinkAt = offset + open.autolinkAt;
        for (const QChar mark : open.marks) {
            if (!sealedOpen.marks.contains(mark))
                sealedOpen.marks += mark;
        }
        if (cut < m_rest.size()) {
            const QString after = m_rest.mid(cut);
            OpenEnds found;
            (void)stylesAt(after, 0, &found);
            if (mayClose(sealedOpen, found, after, offset + cut))
                return false;
        }
    }
    if (settles) {
        // Nothing before it is open: no later text can change it.
        m_settledRaw += cut;
        m_settledPlain += plain;
        m_settledWords += wordsAfter(m_lastSettled, styled.plain);
        m_lastSettled = styled.plain.back();
    } else {
        // Later text may close what it leaves open; until some does, what
        // follows reads alone.
        m_sealedOpen = std::move(sealedOpen);
        m_sealedWords += wordsAfter(lastSealedCharacter(), styled.plain);
        m_sealed += piece;
        m_sealedStyled.plain += styled.plain;
        m_sealedStyled.intents += styled.intents;
    }
    m_rest.remove(0, cut);
    m_restStyled.plain.remove(0, plain);
    m_restStyled.intents.remove(0, plain);
    return true;
}

} // namespace Tessaline::ResponseReveal
