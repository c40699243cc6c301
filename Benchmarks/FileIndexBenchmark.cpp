// The file index's walk of 100,000 generated files (its limit raised to
// 100,000) against a plain recursive directory walk of the same tree, and
// one ranked query over 100,000 records against a plain substring filter.
// Targets: the walk at most 1 s, the query at most 20 ms.
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Features/Files/FileIndex.h"
#include "Tessaline/Features/Files/FileRanking.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace Tessaline;

namespace {

constexpr int fileCount = 100'000;

const QStringList &words()
{
    static const QStringList list{"budget", "report", "invoice", "notes", "plan", "draft", "photo", "scan",
                                  "summary", "meeting", "letter", "contract", "slides", "data", "export", "backup"};
    return list;
}

const QStringList &extensions()
{
    static const QStringList list{"pdf", "docx", "txt", "md", "png", "jpg", "xlsx", "csv", "zip", "py"};
    return list;
}

QString nameFor(int i)
{
    return words()[i % words().size()] + QLatin1Char(i % 3 == 0 ? '_' : ' ') + words()[(i / 7) % words().size()]
           + QString::number(i % 97) + QLatin1Char('.') + extensions()[(i / 3) % extensions().size()];
}

// 100 folders of 10 sub-folders of 100 files, made once.
const QString &tree()
{
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        root = dir->filePath(QStringLiteral("Documents"));
        int made = 0;
        for (int a = 0; a < 100; ++a) {
            for (int b = 0; b < 10; ++b) {
                const QString folder = root + QStringLiteral("/project%1/part%2").arg(a).arg(b);
                QDir().mkpath(folder);
                for (int c = 0; c < 100; ++c, ++made) {
                    QFile file(folder + QLatin1Char('/') + nameFor(made));
                    file.open(QIODevice::WriteOnly);
                }
            }
        }
    }
    return root;
}

QList<IndexedFile> records()
{
    QList<IndexedFile> list;
    list.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i) {
        IndexedFile file;
        file.name = nameFor(i);
        file.path = QStringLiteral("/home/user/Documents/") + file.name;
        file.category = QStringLiteral("doc");
        file.modified = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(i);
        list.append(file);
    }
    return list;
}

void FileIndexRebuild(benchmark::State &state)
{
    const QString root = tree();
    SystemClock clock;
    FileIndex index(clock, nullptr, {.maxFiles = fileCount}, [root] { return QStringList{root}; }, std::nullopt);
    qsizetype found = 0;
    for (auto _ : state)
        found = QCoro::waitFor(index.files(true)).size();
    if (found != fileCount)
        state.SkipWithError("the walk did not find every file");
    state.counters["files"] = double(found);
}
BENCHMARK(FileIndexRebuild)->Unit(benchmark::kMillisecond);

void PlainDirectoryWalk(benchmark::State &state)
{
    const std::filesystem::path root(tree().toStdString());
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) {
                benchmark::DoNotOptimize(entry.last_write_time());
                ++found;
            }
        }
    }
    state.counters["files"] = double(found);
}
BENCHMARK(PlainDirectoryWalk)->Unit(benchmark::kMillisecond);

void RankedQuery(benchmark::State &state)
{
    const QList<IndexedFile> candidates = records();
    for (auto _ : state)
        benchmark::DoNotOptimize(FileRanking::search(candidates, QStringLiteral("budget reprot"), {}, {}, 15));
}
BENCHMARK(RankedQuery)->Unit(benchmark::kMillisecond);

void PlainSubstringFilter(benchmark::State &state)
{
    const QList<IndexedFile> candidates = records();
    for (auto _ : state) {
        QList<IndexedFile> kept;
        for (const auto &file : candidates)
            if (file.name.contains(QStringLiteral("budget"), Qt::CaseInsensitive))
                kept.append(file);
        benchmark::DoNotOptimize(kept);
    }
}
BENCHMARK(PlainSubstringFilter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
