// A dropped PDF from anywhere, as its attachment card's thumbnail is made:
// the first page filling its square or no thumbnail, never a crash, and
// always an answer, since the PDF program that draws it is stopped at a time
// limit (here one well inside the fuzzer's own, so a document the PDF
// library never finishes gives no thumbnail rather than a hang).
#include "FuzzSupport.h"

#include "Tessaline/Conversation/AttachmentThumbnail.h"

#include <QCoreApplication>

#include <chrono>

using namespace Tessaline;

namespace {

constexpr std::chrono::milliseconds drawingLimit = std::chrono::seconds(3);
constexpr int side = 96;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::silenceLogging();
    new QCoreApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString base64 = QString::fromLatin1(Fuzz::bytes(data, size).toBase64());
    const std::optional<QImage> thumbnail = AttachmentThumbnails::make(Attachment::Kind::pdf, base64, side, drawingLimit);
    FUZZ_CHECK(!thumbnail || thumbnail->size() == QSize(side, side));
    return 0;
}
