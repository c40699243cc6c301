// The turn's "send" frame built from a request whose every field is fuzzed:
// whatever the request holds, the frame is a JSON object that survives its
// own encoding, carries the question unchanged and offers only the tools and
// attachments that can be sent.

#include "FuzzSupport.h"

#include "Tessaline/Backend/BackendClient.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace Tessaline;

namespace {

// Text from raw UTF-16 units, lone surrogates included: what a tool that cut
// a string in the middle of a character would hand over.
QString rawUnits(const QByteArray &bytes)
{
    return QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Tessaline::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    const std::uint8_t shape = fields.choice();
    TurnRequest request;
    request.text = (shape & 1) ? rawUnits(fields.next()) : fields.text();
    request.timezone = fields.text();
    if (shape & 2)
        request.conversationID = fields.text();
    if (shape & 4)
        request.contextState = fields.next();
    const int factCount = (shape >> 3) & 3;
    for (int i = 0; i < factCount; ++i)
        request.memoryFacts << fields.text();
    while (!fields.atEnd()) {
        const std::uint8_t kind = fields.choice();
        if (kind % 2 == 0) {
            ToolSpec tool;
            tool.name = fields.text();
            tool.activityLabel = fields.text();
            tool.definitionJSON = fields.text();
            request.tools << tool;
        } else {
            Attachment attachment;
            attachment.kind = kind % 3 == 0 ? Attachment::Kind::image : kind % 3 == 1 ? Attachment::Kind::pdf
                                                                                      : Attachment::Kind::text;
            attachment.filename = fields.text();
            attachment.mediaType = fields.text();
            if (kind & 4)
                attachment.base64 = fields.text();
            if (kind & 8)
                attachment.text = fields.text();
            request.attachments << attachment;
        }
    }

    const QJsonObject frame = BackendClient::sendFrame(request);
    FUZZ_CHECK(frame.value(QLatin1String("type")).toString() == QLatin1String("send"));
    FUZZ_CHECK(frame.value(QLatin1String("message")).toString() == request.text);
    FUZZ_CHECK(frame.value(QLatin1String("tools")).toArray().size() <= request.tools.size());
    FUZZ_CHECK(frame.value(QLatin1String("attachments")).toArray().size() <= request.attachments.size());
    if (!BackendClient::isSendable(frame))
        return 0; // refused before sending, with its error
    const QByteArray text = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    QJsonParseError error;
    const QJsonDocument decoded = QJsonDocument::fromJson(text, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && decoded.isObject());
    // Qt's reader gives a text that begins with U+FEFF without it (the
    // frame's bytes keep it): such a frame cannot compare equal once read.
    if (!text.contains("\xEF\xBB\xBF"))
        FUZZ_CHECK(decoded.object() == frame);
    return 0;
}
