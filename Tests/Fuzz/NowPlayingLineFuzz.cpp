// The now-playing listener's output: any bytes, cut into chunks at 0x1E,
// split into lines and decoded. A line that decodes gives a state whose
// times are never negative and whose estimate stays within the track; a line
// that does not leaves the kept state as it was.

#include "FuzzSupport.h"

#include "Tessaline/Features/Media/LineSplitter.h"
#include "Tessaline/Features/Media/NowPlayingDecoder.h"

#include <cmath>

using namespace Tessaline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Fields fields(Fuzz::bytes(data, size));
    LineSplitter splitter;
    splitter.limit = 4096;
    NowPlayingDecoder decoder;
    double receivedAt = 1'000'000;
    while (!fields.atEnd()) {
        const QByteArray chunk = fields.next();
        for (const QByteArray &line : splitter.linesAfterAdding(chunk)) {
            FUZZ_CHECK(!line.isEmpty() && !line.contains('\n') && line.size() <= splitter.limit);
            const NowPlayingSnapshot before = decoder.snapshot;
            receivedAt += 0.5;
            const auto decoded = decoder.decode(line, receivedAt);
            if (!decoded) {
                FUZZ_CHECK(decoder.snapshot == before);
                continue;
            }
            FUZZ_CHECK(*decoded == decoder.snapshot);
            FUZZ_CHECK(decoded->duration >= 0 && decoded->position >= 0);
            FUZZ_CHECK(decoded->sourceApp == (decoder.parentApp.isEmpty() ? decoder.app : decoder.parentApp));
            FUZZ_CHECK(decoded->volume == 0.5);
            const double estimate = decoded->positionAt(receivedAt + 10);
            FUZZ_CHECK(!(estimate < 0));
            FUZZ_CHECK(!(decoded->duration > 0 && estimate > decoded->duration));
        }
    }
    return 0;
}
