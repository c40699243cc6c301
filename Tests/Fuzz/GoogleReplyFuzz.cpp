// A Google API answer from anywhere (relayed by the backend's read proxy):
// a Gmail message with its MIME parts and bodies, and a calendar listing's
// events; and the reply target a read message gives.

#include "Tessaline/Features/Integrations/EmailText.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

#include <QTimeZone>

using namespace Tessaline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const GmailService::Message message = GmailService::message(bytes);
    if (const auto target = GmailService::ReplyTarget::make(message)) {
        // A target never carries a line break into a header.
        for (const QString &header : {target->to, target->subject, target->messageID, target->references})
            if (header.contains(QLatin1Char('\r')) || header.contains(QLatin1Char('\n')))
                std::abort();
    }
    const QJsonArray items = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("items")).toArray();
    int index = 0;
    for (const QJsonValue &item : items)
        (void)GoogleCalendarService::summarise(item.toObject(), index++, QTimeZone("Europe/London"));
    // The bytes as a body, whatever they are.
    (void)EmailText::plain(QString::fromUtf8(bytes));
    return 0;
}
