// The backend's frames: any message from the server decodes to a frame or
// to the unreadable-frame error, and what a frame carries on is well formed.
// A message over the cap (here a small one, so inputs cross it) is refused
// unread, whatever it holds.

#include "FuzzSupport.h"

#include "Tessaline/Backend/BackendClient.h"

#include <QJsonArray>
#include <QJsonDocument>

using Tessaline::BackendClient;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Tessaline::Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    constexpr qint64 cap = 4096;
    const QByteArray received = Tessaline::Fuzz::bytes(data, size);
    const auto frame = BackendClient::decodeFrame(received, cap);
    if (received.size() > cap) {
        FUZZ_CHECK(!frame);
        FUZZ_CHECK(frame.error().detail == QStringLiteral("a message was larger than 4096 bytes"));
        return 0;
    }
    if (!frame) {
        FUZZ_CHECK(!frame.error().description().isEmpty());
        return 0;
    }
    if (const auto *call = frame->as<BackendClient::Frame::ToolCall>()) {
        // The arguments go on to a tool as a JSON object.
        QJsonParseError error;
        const QJsonDocument arguments = QJsonDocument::fromJson(call->argumentsData, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && arguments.isObject());
    }
    if (const auto *context = frame->as<BackendClient::Frame::ContextState>()) {
        // The context goes back unread in the next turn: an array of objects.
        QJsonParseError error;
        const QJsonDocument messages = QJsonDocument::fromJson(context->data, &error);
        FUZZ_CHECK(error.error == QJsonParseError::NoError && messages.isArray());
        for (const QJsonValue &message : messages.array())
            FUZZ_CHECK(message.isObject());
    }
    return 0;
}
