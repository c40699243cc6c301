#include "Tessaline/Features/ScreenAwareness/PointerContext.h"

#include "Tessaline/Core/TextPattern.h"
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"

namespace Tessaline {

QList<Attachment> PointerContext::attachments() const
{
    QList<Attachment> list;
    if (image) {
        Attachment picture;
        picture.id = QUuid::createUuid();
        picture.kind = Attachment::Kind::image;
        picture.filename = QStringLiteral("pointed-area.jpg");
        picture.mediaType = QStringLiteral("image/jpeg");
        picture.base64 = QString::fromLatin1(image->toBase64());
        picture.byteSize = image->size();
        list << picture;
    }
    Attachment where;
    where.id = QUuid::createUuid();
    where.kind = Attachment::Kind::text;
    where.filename = QStringLiteral("Where the user is pointing");
    where.mediaType = QString();
    where.text = note;
    where.byteSize = note.toUtf8().size();
    list << where;
    return list;
}

namespace {

struct Patterns
{
    TextPattern pointingWord{QStringLiteral(R"(\b(this|that|these|those|here|him|her|his)\b)")};
    TextPattern opening{QStringLiteral(
        R"(^(?:(?:hey|ok|okay|so|and|please|can you|could you|would you)[,\s]+)*(?:what|who|whose|which|where|why|how|is|are|does|do|explain|describe|translate|summari[sz]e|read|define|identify|tell me|find|search|look up|copy|reply|answer|fix|rewrite)\b)")};
};

const Patterns &patterns()
{
    static const Patterns compiled;
    return compiled;
}

} // namespace

bool PointerContext::refersToSomethingShown(const QString &question)
{
    if (ScreenAccessIntents::resolve(question, false) != ScreenAccessIntent::none)
        return true;
    const QString text = question.toLower();
    const Patterns &p = patterns();
    return p.pointingWord.search(text) && p.opening.search(text);
}

} // namespace Tessaline
