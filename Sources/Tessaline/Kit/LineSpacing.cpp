#include "Tessaline/Kit/LineSpacing.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace Tessaline {

void LineSpacing::setDocument(QQuickTextDocument *document)
{
    if (m_document == document)
        return;
    disconnect(m_contents);
    m_document = document;
    if (document && document->textDocument())
        m_contents = connect(document->textDocument(), &QTextDocument::contentsChanged, this, &LineSpacing::apply);
    Q_EMIT changed();
    apply();
}

void LineSpacing::setSpacing(double spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    Q_EMIT changed();
    apply();
}

void LineSpacing::apply()
{
    QTextDocument *document = m_document ? m_document->textDocument() : nullptr;
    if (!document || m_applying)
        return;
    bool needed = false;
    for (QTextBlock block = document->begin(); block.isValid() && !needed; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        needed = format.lineHeightType() != QTextBlockFormat::LineDistanceHeight || format.lineHeight() != m_spacing;
    }
    if (!needed)
        return;
    m_applying = true;
    QTextBlockFormat spacing;
    spacing.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
    m_applying = false;
}

} // namespace Tessaline
