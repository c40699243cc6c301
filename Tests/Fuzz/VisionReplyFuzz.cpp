// The vision reply's readers on any body: a read reply keeps only regions
// inside the picture with a positive size, and every refusal has a sentence.
#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    using namespace Tessaline;
    if (const auto analysis = ScreenVision::readReply(body)) {
        for (const ScreenAnalysis::Highlight &highlight : analysis->highlights) {
            const QRectF r = highlight.normalizedRect;
            if (!(r.width() > 0) || !(r.height() > 0) || r.x() < 0 || r.y() < 0 || r.right() > 1 + 1e-12
                || r.bottom() > 1 + 1e-12)
                std::abort();
        }
    }
    const QString text = QString::fromUtf8(body);
    if (const auto detail = ScreenVision::serverDetail(text); detail && detail->isEmpty())
        std::abort();
    for (int status : {0, 429, 500, 503})
        if (ScreenVision::VisionError::http(status, text).description().isEmpty())
            std::abort();
    return 0;
}
