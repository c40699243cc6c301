#include "Tessaline/Conversation/QuestionFieldState.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

namespace Tessaline {

double QuestionFieldState::lineHeight(const QFont &font)
{
    // The text edit's own layout of one line, with its margins at 0 as the
    // field has them.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    document.setPlainText(QStringLiteral("X"));
    return document.size().height();
}

QList<QuestionFieldState::Line> QuestionFieldState::lines(const QTextDocument &document)
{
    QList<Line> laidOut;
    QAbstractTextDocumentLayout *layout = document.documentLayout();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Asking for the block's place lays it out.
        const QRectF place = layout->blockBoundingRect(block);
        const QTextLayout *lines = block.layout();
        if (!lines)
            continue;
        const double origin = lines->position().y();
        for (int i = 0; i < lines->lineCount(); ++i)
            laidOut << Line{origin + lines->lineAt(i).y(), lines->lineAt(i).height()};
        if (lines->lineCount() == 0)
            laidOut << Line{place.top(), place.height()};
    }
    const double end = document.size().height();
    for (qsizetype i = 0; i < laidOut.size(); ++i) {
        const double next = i + 1 < laidOut.size() ? laidOut[i + 1].top : end;
        laidOut[i].height = std::max(laidOut[i].height, next - laidOut[i].top);
    }
    return laidOut;
}

double QuestionFieldState::fieldHeight(const QList<Line> &lines, double textHeight, double emptyHeight)
{
    double height = textHeight;
    if (lines.size() > maximumLines)
        height = lines[maximumLines - 1].top + lines[maximumLines - 1].height - lines.first().top;
    return std::max(height, emptyHeight);
}

QuestionFieldState::Line QuestionFieldState::caretLine(const QList<Line> &lines, double caretTop, double fallbackHeight)
{
    // The caret stands at its line's top; the last line starting at or
    // above it (within half a pixel) holds it.
    const Line *holding = nullptr;
    for (const Line &line : lines) {
        if (line.top > caretTop + 0.5)
            break;
        holding = &line;
    }
    if (!holding || caretTop >= holding->top + holding->height)
        return Line{caretTop, fallbackHeight};
    return *holding;
}

double QuestionFieldState::scrollToCaret(double offset, double fieldHeight, double textHeight, const Line &caret)
{
    double shown = offset;
    if (caret.top < shown)
        shown = caret.top;
    else if (caret.top + caret.height > shown + fieldHeight)
        shown = caret.top + caret.height - fieldHeight;
    return std::clamp(shown, 0.0, std::max(0.0, textHeight - fieldHeight));
}

QString QuestionFieldState::controlName(Control control)
{
    switch (control) {
    case Control::stop: return QStringLiteral("stop");
    case Control::ask: return QStringLiteral("ask");
    case Control::microphone: return QStringLiteral("microphone");
    }
    return {};
}

QList<Attachment> QuestionFieldState::removing(const QList<Attachment> &attachments, const QUuid &id)
{
    QList<Attachment> kept;
    for (const Attachment &attachment : attachments) {
        if (attachment.id != id)
            kept << attachment;
    }
    return kept;
}

} // namespace Tessaline
