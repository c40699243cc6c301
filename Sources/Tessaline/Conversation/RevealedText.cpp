#include "Tessaline/Conversation/RevealedText.h"

#include "Tessaline/Kit/Fonts.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

QTextCharFormat styleFormat(ResponseReveal::Intents intents, const QFont &base)
{
    QTextCharFormat format;
    QFont font = base;
    font.setItalic(intents & ResponseReveal::emphasized);
    if (intents & ResponseReveal::stronglyEmphasized)
        font.setWeight(QFont::Bold);
    font.setStrikeOut(intents & ResponseReveal::strikethrough);
    if (intents & ResponseReveal::code)
        font.setFamilies({Fonts::monoFamily()});
    format.setFont(font);
    return format;
}

// At most `limit` characters of `text` from `at`, never half of a
// surrogate pair.
qsizetype pieceLength(const QString &text, qsizetype at, qsizetype limit)
{
    qsizetype length = std::min(limit, text.size() - at);
    if (length > 0 && at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
        length = length > 1 ? length - 1 : length + 1;
    return length;
}

// Heads that draw alike: equal, or both not a number (which shows nothing).
bool sameHead(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

RevealedText::RevealedText(QObject *parent) : QObject(parent) {}

QTextDocument *RevealedText::textDocument() const
{
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    // Nobody edits the answer: an undo history would only keep a copy of
    // every change for as long as the answer shows.
    if (document && document->isUndoRedoEnabled())
        document->setUndoRedoEnabled(false);
    return document;
}

QQuickItem *RevealedText::textEdit() const
{
    return m_document ? qobject_cast<QQuickItem *>(m_document->parent()) : nullptr;
}

void RevealedText::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    m_document = document;
    Q_EMIT documentChanged();
    rebuild();
}

void RevealedText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    rebuild();
}

bool RevealedText::append(qsizetype from, const QString &added)
{
    if (from != m_text.size())
        return false;
    if (added.isEmpty())
        return true;
    m_text += added;
    Q_EMIT textChanged();
    schedule(true);
    return true;
}

void RevealedText::setHead(double head)
{
    if (sameHead(m_head, head))
        return;
    m_head = head;
    Q_EMIT headChanged();
    schedule(true);
}

void RevealedText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    rebuild();
}

void RevealedText::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    Q_EMIT fontChanged();
    rebuild();
}

void RevealedText::setLineSpacing(double spacing)
{
    if (m_lineSpacing == spacing)
        return;
    m_lineSpacing = spacing;
    Q_EMIT lineSpacingChanged();
    rebuild();
}

bool RevealedText::isDrawn() const
{
    return m_styled == m_text.size() && m_waiting.plain.isEmpty()
        && m_waitingFrom == m_plainStart + m_plain.size() && sameHead(m_drawnHead, m_head);
}

void RevealedText::drawEverything()
{
    while (!isDrawn())
        step();
}

void RevealedText::rebuild()
{
    m_stream.clear();
    m_styled = 0;
    m_waiting = {};
    // The document is emptied by the first step's text.
    m_waitingFrom = 0;
    m_drawnHead = m_head;
    m_plain.clear();
    m_plainStart = 0;
    m_joinedLineFeeds.clear();
    m_tokenStarts.clear();
    m_opacities.clear();
    if (QTextDocument *document = textDocument(); document && !document->isEmpty()) {
        // A document holding text is emptied even when the new text is.
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
    schedule(true);
}

void RevealedText::schedule(bool now)
{
    QQuickItem *edit = textEdit();
    if (edit) {
        const bool large = m_text.size() > viewportDrawingLength;
        if (edit->flags().testFlag(QQuickItem::ItemObservesViewport) != large)
            edit->setFlag(QQuickItem::ItemObservesViewport, large);
    }
    QQuickWindow *window = edit ? edit->window() : nullptr;
    if (window && window->isExposed()) {
        if (m_frameWindow != window) {
            if (m_frameWindow)
                disconnect(m_frameWindow, &QQuickWindow::afterAnimating, this, &RevealedText::step);
            m_frameWindow = window;
            connect(window, &QQuickWindow::afterAnimating, this, &RevealedText::step);
        }
        if (!std::exchange(m_stepPending, true))
            QMetaObject::invokeMethod(window, &QQuickWindow::update, Qt::QueuedConnection);
        return;
    }
    if (now) {
        step();
        return;
    }
    if (!std::exchange(m_stepQueued, true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_stepQueued = false;
                step();
            },
            Qt::QueuedConnection);
    }
}

void RevealedText::step()
{
    m_stepPending = false;
    if (isDrawn())
        return;
    QElapsedTimer spent;
    spent.start();
    do {
        style(pieceCharacters);
        draw(pieceCharacters);
        moveHead(pieceTokens);
    } while (!isDrawn() && !spent.hasExpired(stepBudget.count()));
    if (!isDrawn())
        schedule();
}

void RevealedText::style(qsizetype limit)
{
    if (m_styled >= m_text.size())
        return;
    const qsizetype length = pieceLength(m_text, m_styled, limit);
    const ResponseReveal::StyledStream::Change change = m_stream.append(m_text.mid(m_styled, length));
    m_styled += length;
    // What waits from `change.from` on is the change's tail now.
    if (change.from >= m_waitingFrom) {
        const qsizetype keep = change.from - m_waitingFrom;
        m_waiting.plain.truncate(keep);
        m_waiting.intents.resize(std::min(keep, m_waiting.intents.size()));
        m_waiting.plain += change.tail.plain;
        m_waiting.intents += change.tail.intents;
    } else {
        m_waitingFrom = change.from;
        m_waiting = change.tail;
    }
}

void RevealedText::draw(qsizetype limit)
{
    const qsizetype drawnEnd = m_plainStart + m_plain.size();
    if (m_waiting.plain.isEmpty() && m_waitingFrom >= drawnEnd)
        return;
    const qsizetype length = pieceLength(m_waiting.plain, 0, limit);
    ResponseReveal::Styled piece;
    piece.plain = m_waiting.plain.left(length);
    piece.intents = m_waiting.intents.mid(0, length);
    apply(m_waitingFrom, piece);
    m_waiting.plain.remove(0, length);
    m_waiting.intents.remove(0, length);
    m_waitingFrom += length;
}

void RevealedText::moveHead(int limit)
{
    if (sameHead(m_drawnHead, m_head))
        return;
    // Past the last token and the five before it, every head draws the same;
    // before the first one too, and a head that is not a number draws as one
    // before it.
    const double reach = double(m_opacities.size()) + 6;
    const auto within = [reach](double head) { return std::isnan(head) ? -1.0 : std::clamp(head, -1.0, reach); };
    const double from = within(m_drawnHead);
    const double to = within(m_head);
    double next = to;
    if (std::abs(to - from) > limit)
        next = to > from ? from + limit : from - limit;
    m_drawnHead = next == to ? m_head : next;
    // Only tokens less than five behind either head can change.
    reveal(std::min(from, next) - 6, std::max(from, next) + 1);
}

int RevealedText::documentPosition(qsizetype plain) const
{
    const auto joined = std::lower_bound(m_joinedLineFeeds.begin(), m_joinedLineFeeds.end(), plain);
    return int(plain - (joined - m_joinedLineFeeds.begin()));
}

void RevealedText::apply(qsizetype from, const ResponseReveal::Styled &tail)
{
    m_plain.truncate(from - m_plainStart);
    m_plain += tail.plain;
    const qsizetype plainEnd = m_plainStart + m_plain.size();
    const auto charAt = [this](qsizetype at) { return m_plain.at(at - m_plainStart); };
    const auto isSpaceAt = [&charAt](qsizetype at) { return charAt(at).isSpace(); };

    // A line feed right after a carriage return makes no character of the
    // document: the two are one paragraph break there. (A token starts on a
    // character that is not white space, so the one before the kept plain
    // text is never a carriage return that matters.)
    m_joinedLineFeeds.erase(std::lower_bound(m_joinedLineFeeds.begin(), m_joinedLineFeeds.end(), from),
                            m_joinedLineFeeds.end());
    for (qsizetype at = std::max(from, m_plainStart + 1); at < plainEnd; ++at) {
        if (charAt(at) == u'\n' && charAt(at - 1) == u'\r')
            m_joinedLineFeeds.push_back(at);
    }

    // The tokens from the one that holds the character before the change
    // on: it may have grown.
    std::size_t first = 0;
    if (from > 0 && m_tokenStarts.size() > 1) {
        const auto tokenEnd = m_tokenStarts.end() - 1;
        first = std::size_t(std::upper_bound(m_tokenStarts.begin(), tokenEnd, int(from - 1)) - m_tokenStarts.begin()) - 1;
    }
    qsizetype at = first < m_tokenStarts.size() ? m_tokenStarts[first] : 0;
    m_tokenStarts.resize(first);
    while (at < plainEnd) {
        m_tokenStarts.push_back(int(at));
        while (at < plainEnd && !isSpaceAt(at))
            ++at;
        while (at < plainEnd && isSpaceAt(at))
            ++at;
    }
    m_tokenStarts.push_back(int(plainEnd));
    const std::size_t count = m_tokenStarts.size() - 1;
    m_opacities.resize(count, -1);
    for (std::size_t index = first; index < count; ++index)
        m_opacities[index] = ResponseReveal::opacity(int(index), m_drawnHead);
    m_lastFormatted = int(count - std::min(first, count));

    QTextDocument *document = textDocument();
    if (document) {
        QTextCursor cursor(document);
        cursor.beginEditBlock();
        cursor.setPosition(std::min(documentPosition(from), document->characterCount() - 1));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        const int changed = cursor.position();
        // The new text goes in already in its colours, in runs of one style
        // and one opacity: formatting it token by token afterwards would
        // cost an edit of the document's formats per word. Carriage returns
        // go in as the paragraph breaks they are, without the line feeds
        // joined to them.
        std::size_t token = first;
        double shown = 0;
        qsizetype colourEnd = 0;
        qsizetype run = 0;
        const bool breaks = tail.plain.contains(u'\r') || (from > m_plainStart && charAt(from - 1) == u'\r');
        while (run < tail.plain.size()) {
            if (run >= colourEnd) {
                // The next stretch of tokens of one opacity.
                while (m_tokenStarts[token + 1] <= from + run)
                    ++token;
                shown = m_opacities[token];
                while (token + 1 < count && m_opacities[token + 1] == shown)
                    ++token;
                colourEnd = m_tokenStarts[token + 1] - from;
            }
            qsizetype end = run + 1;
            while (end < colourEnd && tail.intents.at(end) == tail.intents.at(run))
                ++end;
            QTextCharFormat format = styleFormat(tail.intents.at(run), m_font);
            format.setForeground(shownColour(shown));
            QString text = tail.plain.mid(run, end - run);
            if (breaks) {
                QString inDocument;
                inDocument.reserve(text.size());
                for (qsizetype i = 0; i < text.size(); ++i) {
                    const qsizetype plain = from + run + i;
                    if (text.at(i) == u'\n' && plain > m_plainStart && charAt(plain - 1) == u'\r')
                        continue;
                    inDocument += text.at(i) == u'\r' ? QChar(u'\n') : text.at(i);
                }
                text = std::move(inDocument);
            }
            if (!text.isEmpty())
                cursor.insertText(text, format);
            run = end;
        }
        QTextBlockFormat spacing;
        spacing.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
        cursor.setPosition(changed);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.mergeBlockFormat(spacing);
        // The part of the first token that was there before the change
        // takes that token's opacity now.
        if (first < count && m_tokenStarts[first] < from)
            formatTokens(cursor, first, first + 1);
        cursor.endEditBlock();
    }

    // No later change starts before the settled text, nor before the drawn
    // end, so the tokens before the one that holds the last character of
    // either are never cut again: their plain text goes.
    if (const qsizetype settled = std::min(m_stream.settledPlainLength(), plainEnd); settled > 0) {
        const auto holder = std::upper_bound(m_tokenStarts.begin(), m_tokenStarts.end() - 1, int(settled - 1)) - 1;
        if (const qsizetype keep = *holder; keep - m_plainStart >= 4096) {
            m_plain.remove(0, keep - m_plainStart);
            m_plainStart = keep;
        }
    }
}

QColor RevealedText::shownColour(double shown) const
{
    QColor colour = m_color;
    colour.setAlphaF(float(m_color.alphaF() * shown));
    return colour;
}

void RevealedText::formatTokens(QTextCursor &cursor, std::size_t first, std::size_t end) const
{
    QTextCharFormat format;
    format.setForeground(shownColour(m_opacities[first]));
    cursor.setPosition(documentPosition(m_tokenStarts[first]));
    cursor.setPosition(documentPosition(m_tokenStarts[end]), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

void RevealedText::reveal(double low, double high)
{
    QTextDocument *document = textDocument();
    int formatted = 0;
    QTextCursor cursor;
    if (document) {
        cursor = QTextCursor(document);
        cursor.beginEditBlock();
    }
    const auto clampIndex = [this](double value) {
        if (!(value > 0))
            return std::size_t(0);
        return std::min(m_opacities.size(), value >= double(m_opacities.size()) ? m_opacities.size()
                                                                                 : std::size_t(value));
    };
    const std::size_t first = clampIndex(low);
    const std::size_t last = clampIndex(high);
    // Neighbouring tokens that take the same opacity are formatted as one
    // stretch: a head that jumps ahead makes one edit, not one per word.
    std::size_t stretch = first;
    const auto formatStretch = [&](std::size_t end) {
        if (document && stretch < end)
            formatTokens(cursor, stretch, end);
        stretch = end;
    };
    for (std::size_t index = first; index < last; ++index) {
        const double shown = ResponseReveal::opacity(int(index), m_drawnHead);
        if (shown == m_opacities[index]) {
            formatStretch(index);
            stretch = index + 1;
            continue;
        }
        if (stretch < index && m_opacities[stretch] != shown)
            formatStretch(index);
        m_opacities[index] = shown;
        ++formatted;
    }
    formatStretch(last);
    if (document)
        cursor.endEditBlock();
    m_lastFormatted = formatted;
}

} // namespace Tessaline
