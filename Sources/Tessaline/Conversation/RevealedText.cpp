#include "Tessaline/Conversation/RevealedText.h"

#include "Tessaline/Kit/Fonts.h"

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
    return m_document ? m_document->textDocument() : nullptr;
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

void RevealedText::setHead(double head)
{
    if (m_head == head)
        return;
    const double before = m_head;
    m_head = head;
    Q_EMIT headChanged();
    // Only tokens less than five behind either head can change.
    const double low = std::min(before, head) - 6;
    const double high = std::max(before, head) + 1;
    reveal(false, low, high);
}

void RevealedText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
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
    m_styled = ResponseReveal::styles(m_text);
    m_tokenStarts.clear();
    int start = 0;
    for (const QString &token : ResponseReveal::tokens(m_styled.plain)) {
        m_tokenStarts.push_back(start);
        start += int(token.size());
    }
    m_tokenStarts.push_back(start);
    m_opacities.assign(m_tokenStarts.size() - 1, -1);

    QTextDocument *document = textDocument();
    if (!document)
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    // The text in runs of one style; the colours follow.
    qsizetype at = 0;
    while (at < m_styled.plain.size()) {
        qsizetype end = at + 1;
        while (end < m_styled.plain.size() && m_styled.intents.at(end) == m_styled.intents.at(at))
            ++end;
        cursor.insertText(m_styled.plain.mid(at, end - at), styleFormat(m_styled.intents.at(at), m_font));
        at = end;
    }
    QTextBlockFormat spacing;
    spacing.setLineHeight(m_lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
    cursor.endEditBlock();
    reveal(true);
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
    for (std::size_t index = first; index < last; ++index) {
        const double shown = ResponseReveal::opacity(int(index), m_head);
        if (!everyToken && shown == m_opacities[index])
            continue;
        m_opacities[index] = shown;
        ++formatted;
        if (!document)
            continue;
        QColor colour = m_color;
        colour.setAlphaF(float(m_color.alphaF() * shown));
        QTextCharFormat format;
        format.setForeground(colour);
        cursor.setPosition(m_tokenStarts[index]);
        cursor.setPosition(m_tokenStarts[index + 1], QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(format);
    }
    if (document)
        cursor.endEditBlock();
    m_lastFormatted = formatted;
}

} // namespace Tessaline
