#include "FakeMixpanel.h"

#include "Tessaline/Core/Gzip.h"

#include <QJsonDocument>

namespace Tessaline::Testing {

FakeMixpanel::FakeMixpanel(Clock &clock, QObject *parent) : FakeHttpServer(clock, parent)
{
    route("POST", QStringLiteral("/track"), [this](const RecordedRequest &request) {
        if (const auto events = batch(request))
            for (const QJsonValue &event : *events)
                m_accepted << event.toObject();
        return FakeResponse::text("1");
    });
}

std::optional<QJsonArray> FakeMixpanel::batch(const RecordedRequest &request)
{
    QByteArray body = request.body;
    if (request.header("Content-Encoding") == "gzip") {
        const auto inflated = Gzip::decompress(body);
        if (!inflated)
            return std::nullopt;
        body = *inflated;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray())
        return std::nullopt;
    return document.array();
}

QList<QJsonObject> FakeMixpanel::events() const
{
    QList<QJsonObject> all;
    for (const RecordedRequest &request : requests("POST", QStringLiteral("/track")))
        if (const auto events = batch(request))
            for (const QJsonValue &event : *events)
                all << event.toObject();
    return all;
}

} // namespace Tessaline::Testing
