#include "Tessaline/Conversation/RevealedText.h"

#include "Tessaline/Kit/Fonts.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
    m_unapplied.clear();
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
    m_unapplied += added;
    Q_EMIT textChanged();
    schedule();
    return true;
}

void RevealedText::schedule()
{
    const auto *edit = m_document ? qobject_cast<QQuickItem *>(m_document->parent()) : nullptr;
    QQuickWindow *window = edit ? edit->window() : nullptr;
    if (!window || !window->isExposed()) {
        flush();
        return;
    }
    if (m_frameWindow != window) {
        if (m_frameWindow)
            disconnect(m_frameWindow, &QQuickWindow::afterAnimating, this, &RevealedText::flush);
        m_frameWindow = window;
        connect(window, &QQuickWindow::afterAnimating, this, &RevealedText::flush);
    }
    if (!std::exchange(m_flushPending, true))
        window->update();
}

void RevealedText::flush()
{
    m_flushPending = false;
    if (!m_unapplied.isEmpty()) {
        const QString added = std::exchange(m_unapplied, {});
        if (m_hasCarriageReturn || added.contains(u'\r'))
            rebuild();
        else
            apply(m_stream.append(added));
    }
    if (std::exchange(m_headUnapplied, false)) {
        // Only tokens less than five behind either head can change.
        const double low = std::min(m_appliedHead, m_head) - 6;
        const double high = std::max(m_appliedHead, m_head) + 1;
        reveal(false, low, high);
    }
    m_appliedHead = m_head;
}

void RevealedText::setHead(double head)
{
    if (m_head == head)
        return;
    m_head = head;
    Q_EMIT headChanged();
    m_headUnapplied = true;
    schedule();
}

void RevealedText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    flush();
    reveal(true);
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

void RevealedText::rebuild()
{
    m_unapplied.clear();
    m_headUnapplied = false;
    m_appliedHead = m_head;
    m_stream.clear();
    m_plain.clear();
    m_plainStart = 0;
    m_tokenStarts.clear();
    m_opacities.clear();
    m_hasCarriageReturn = m_text.contains(u'\r');
    apply(m_stream.append(m_text));
}

void RevealedText::apply(const ResponseReveal::StyledStream::Change &change)
{
    const qsizetype from = change.from;
    m_plain.truncate(from - m_plainStart);
    m_plain += change.tail.plain;
    const qsizetype plainEnd = m_plainStart + m_plain.size();
    const auto isSpaceAt = [this](qsizetype at) { return m_plain.at(at - m_plainStart).isSpace(); };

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
        m_opacities[index] = ResponseReveal::opacity(int(index), m_head);
    m_lastFormatted = int(count - std::min(first, count));

    // No later change starts before the settled text, so its tokens but the
    // one that holds its last character are never cut again: their plain
    // text goes.
    if (const qsizetype settled = m_stream.settledPlainLength(); settled > 0) {
        const auto holder = std::upper_bound(m_tokenStarts.begin(), m_tokenStarts.end() - 1, int(settled - 1)) - 1;
        if (const qsizetype keep = *holder; keep - m_plainStart >= 4096) {
            m_plain.remove(0, keep - m_plainStart);
            m_plainStart = keep;
        }
    }

    QTextDocument *document = textDocument();
    if (!document)
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.setPosition(int(std::min<qsizetype>(from, document->characterCount() - 1)));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    const int changed = cursor.position();
    // The new text goes in already in its colours, in runs of one style and
    // one opacity: formatting it token by token afterwards would cost an
    // edit of the document's formats per word. A text with carriage returns
    // holds fewer characters in the document than in its plain text (a
    // carriage return and line feed make one paragraph break), and its
    // tokens are formatted one by one where the plain text puts them.
    const ResponseReveal::Styled &tail = change.tail;
    const bool tokenByToken = m_hasCarriageReturn;
    std::size_t token = first;
    double shown = 0;
    qsizetype colourEnd = 0;
    qsizetype run = 0;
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
        if (!tokenByToken)
            format.setForeground(shownColour(shown));
        cursor.insertText(tail.plain.mid(run, end - run), format);
        run = end;
    }
    QTextBlockFormat spacing;
    spacing.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setPosition(changed);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.mergeBlockFormat(spacing);
    // The part of the first token that was there before the change takes
    // that token's opacity now.
    if (tokenByToken) {
        for (std::size_t index = first; index < count; ++index)
            formatTokens(cursor, index, index + 1);
    } else if (first < count && m_tokenStarts[first] < from) {
        formatTokens(cursor, first, first + 1);
    }
    cursor.endEditBlock();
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
    cursor.setPosition(m_tokenStarts[first]);
    cursor.setPosition(m_tokenStarts[end], QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

void RevealedText::reveal(bool everyToken, double low, double high)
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
    const std::size_t first = everyToken ? 0 : clampIndex(low);
    const std::size_t last = everyToken ? m_opacities.size() : clampIndex(high);
    // Neighbouring tokens that take the same opacity are formatted as one
    // stretch: a head that jumps ahead makes one edit, not one per word
    // (with carriage returns, one by one, as the new text is).
    std::size_t stretch = first;
    const auto formatStretch = [&](std::size_t end) {
        if (document && stretch < end)
            formatTokens(cursor, stretch, end);
        stretch = end;
    };
    for (std::size_t index = first; index < last; ++index) {
        const double shown = ResponseReveal::opacity(int(index), m_head);
        if (!everyToken && shown == m_opacities[index]) {
            formatStretch(index);
            stretch = index + 1;
            continue;
        }
        if (stretch < index && (m_hasCarriageReturn || m_opacities[stretch] != shown))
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
