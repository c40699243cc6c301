#include "Tessaline/Speech/SpeechBackend.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Tessaline {

HttpRequest SpeechBackend::request(const QUrl &address, const QString &token, const QString &text,
                                   const QString &voice, Duration timeout, bool streamed)
{
    HttpRequest request;
    request.method = "POST";
    request.url = address;
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
    if (streamed)
        request.headers.append(std::pair<QByteArray, QByteArray>("Accept", "audio/l16"));
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("text"), text}, {QStringLiteral("voice"), voice}})
                       .toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    return request;
}

} // namespace Tessaline
