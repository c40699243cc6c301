// The compose endpoint's answers from anywhere: a success's body read for
// its text, a refusal's body read for its sentence. A text is never empty
// nor padded; a refusal always has a sentence.

#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace BrackwelAgent = Tessaline::BrackwelAgent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto text = BrackwelAgent::composedText(body))
        if (text->isEmpty() || *text != text->trimmed())
            std::abort();
    for (const int status : {0, 400, 503})
        if (BrackwelAgent::refusalMessage(body, status).isEmpty()
            && !body.contains("\"\""))
            std::abort();
    return 0;
}
