#include "Tessaline/Conversation/QuestionFieldState.h"

#include <QTextDocument>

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

double QuestionFieldState::fieldHeight(double textHeight, double lineHeight)
{
    return std::clamp(textHeight, lineHeight, lineHeight * maximumLines);
}

double QuestionFieldState::scrollToCaret(double offset, double fieldHeight, double textHeight, double caretTop,
                                         double lineHeight)
{
    double shown = offset;
    if (caretTop < shown)
        shown = caretTop;
    else if (caretTop + lineHeight > shown + fieldHeight)
        shown = caretTop + lineHeight - fieldHeight;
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
