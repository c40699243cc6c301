// A reply of the backend's proactive brief endpoint: its first byte the
// status class, the rest the body.

#include "FuzzSupport.h"

#include "Tessaline/Backend/BackendClient.h"

using namespace Tessaline;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static constexpr int statuses[] = {200, 0, 400, 429, 500, 502};
    const int status = statuses[data[0] % (sizeof statuses / sizeof statuses[0])];
    const auto reply = BackendClient::briefReply(status, Fuzz::bytes(data + 1, size - 1));
    if (reply)
        FUZZ_CHECK(status == 200 && !reply->isEmpty());
    else if (const auto *server = std::get_if<BackendError>(&reply.error()))
        FUZZ_CHECK(!server->code.isEmpty() || server->kind != BackendError::Kind::server);
    return 0;
}
