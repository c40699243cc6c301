// The image reply's readers on any body: the picture decoder gives PNG bytes
// or nothing within its limits, the refusal reader always a sentence.
#include "Tessaline/Features/ImageGeneration/GeminiImageProvider.h"

#include <QImage>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto png = Tessaline::GeminiImageProvider::toPng(body)) {
        if (!png->startsWith("\x89PNG\r\n\x1a\n") || QImage::fromData(*png, "png").isNull())
            std::abort();
    }
    if (Tessaline::GeminiImageProvider::refusal(body).message.isEmpty())
        std::abort();
    return 0;
}
