// The support endpoint's answers from anywhere: a body read as a
// conversation (a JSON object with a "messages" array) or, failing that, for
// the sentence to show. A conversation always has its array; every failure
// has a non-empty sentence of a bounded length.

#include "Tessaline/Settings/Support/SupportClient.h"

#include <QByteArray>
#include <QJsonArray>

#include <cstdint>
#include <cstdlib>

namespace SupportClient = Tessaline::SupportClient;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto conversation = SupportClient::conversation(200, body))
        if (!conversation->value(QLatin1String("messages")).isArray())
            std::abort();
    for (const int status : {0, 200, 401, 404, 429, 500}) {
        if (status != 200 && SupportClient::conversation(status, body))
            std::abort();
        const QString sentence = SupportClient::failureMessage(status, body, QStringLiteral("help@example.com"));
        if (sentence.isEmpty() || sentence.size() > 400)
            std::abort();
    }
    return 0;
}
