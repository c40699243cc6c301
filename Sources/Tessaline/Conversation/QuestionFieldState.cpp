#include "Tessaline/Conversation/QuestionFieldState.h"

namespace Tessaline {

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
