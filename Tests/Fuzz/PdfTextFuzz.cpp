// A PDF from anywhere, as attach_file reads one: its text or nothing, never
// a crash, never blank at either end, and always an answer, since the PDF
// program that reads it is stopped at a time limit (here one well inside
// the fuzzer's own, so a document the PDF library never finishes reads as
// no text rather than as a hang).
#include "FuzzSupport.h"

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Tools/ToolRegistry.h"

#include <QCoreApplication>

#include <chrono>

using namespace Tessaline;

namespace {

constexpr Duration readingLimit = std::chrono::seconds(3);

Fuzz::Scratch *scratch = nullptr;
Clock *readingClock = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::silenceLogging();
    new QCoreApplication(*argc, *argv);
    scratch = new Fuzz::Scratch;
    readingClock = new SystemClock;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    scratch->clear();
    const QString name = QStringLiteral("input.pdf");
    scratch->write(name, Fuzz::bytes(data, size));
    const QString text = QCoro::waitFor(ToolRegistry::extractPDFText(*readingClock, scratch->filePath(name), readingLimit));
    FUZZ_CHECK(text == text.trimmed());
    // The child's process object goes with deleteLater; gone before the
    // input ends, it leaves nothing that looks like a leak to libFuzzer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
