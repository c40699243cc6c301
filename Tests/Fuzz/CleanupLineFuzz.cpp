// The clean-up worker's lines: any line decodes to a request or to nothing,
// and every reply, whatever text it carries (lone surrogates, line and
// paragraph separators, control characters), is one line of ASCII JSON that
// reads back as what was written.

#include "FuzzSupport.h"

#include "BrackwelCleanup/CleanupWorker.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Tessaline::CleanupWorker;

namespace {

void checkReply(const Reply &reply)
{
    const QByteArray line = reply.encoded();
    for (const char c : line)
        FUZZ_CHECK(uchar(c) >= 0x20 && uchar(c) < 0x80); // ASCII, and no line feed or other control character
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject object = document.object();
    const auto same = [&object](const char *key, const std::optional<QString> &value) {
        const QJsonValue read = object.value(QLatin1String(key));
        if (!value)
            return read.isUndefined();
        if (!read.isString())
            return false;
        // Half of a surrogate pair has no UTF-8 form: what a reader makes of
        // its escape is up to the reader. Everything else reads back exactly.
        const bool whole = QString::fromUtf8(value->toUtf8()) == *value;
        return !whole || read.toString() == *value;
    };
    FUZZ_CHECK(same("id", reply.id));
    FUZZ_CHECK(same("text", reply.text));
    FUZZ_CHECK(same("error", reply.error));
    FUZZ_CHECK(reply.ready ? object.value(QLatin1String("ready")) == QJsonValue(*reply.ready)
                           : object.value(QLatin1String("ready")).isUndefined());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Tessaline::Fuzz::bytes(data, size);
    if (const auto request = Request::decode(input)) {
        checkReply(Reply{request->id, request->text, std::nullopt, std::nullopt});
        checkReply(Reply{request->id, std::nullopt, request->text, std::nullopt});
    }
    // The same bytes as raw UTF-16 units, so replies see every unit there is.
    const QString units(reinterpret_cast<const QChar *>(input.constData()), input.size() / 2);
    checkReply(Reply{units, units, std::nullopt, size % 2 == 0});
    return 0;
}
