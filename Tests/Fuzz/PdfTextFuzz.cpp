// A PDF from anywhere, as attach_file reads one: its text or nothing, never
// a crash, and never blank at either end.
#include "Tessaline/Tools/ToolRegistry.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char *>(data), qint64(size));
    file.close();
    const QString text = Tessaline::ToolRegistry::extractPDFText(path);
    if (text != text.trimmed())
        std::abort();
    return 0;
}
