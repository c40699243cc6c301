// Fuzz target of the crash-file reader: any bytes go through
// CrashReport::parse (and, when they read, the payload), which must neither
// crash nor hang whatever the file holds.
//
// Built with libFuzzer, LLVMFuzzerTestOneInput is the entry point. Built with
// TESSALINE_FUZZ_STANDALONE it is a plain program that feeds it every file
// named on its command line, for replaying a corpus without libFuzzer.
#include "Tessaline/Diagnostics/CrashReport.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    static const QDateTime now(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC);
    if (const auto report = Tessaline::CrashReport::parse(bytes, QStringLiteral("com.marrowfinches.tessaline"), now)) {
        const QJsonObject payload = report->payload();
        if (payload.size() != 7 || report->frames.size() > Tessaline::CrashReport::maximumFrames)
            __builtin_trap();
    }
    return 0;
}

#ifdef TESSALINE_FUZZ_STANDALONE
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    for (int index = 1; index < argc; ++index) {
        QFile file(QString::fromLocal8Bit(argv[index]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[index]);
            return 1;
        }
        const QByteArray bytes = file.readAll();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size()));
    }
    return 0;
}
#endif
