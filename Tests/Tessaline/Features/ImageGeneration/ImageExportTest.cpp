// The two ways a generated picture leaves the notch: saved into Downloads
// (never over another picture, shown by a fake file manager on the test's
// session bus, the folder opened when none answers) and dragged out as a
// file or, where no file can be written, as PNG data.
#include "ManualClock.h"

#include "Platform/Linux/FreedesktopFileManager.h"
#include "Tessaline/Features/ImageGeneration/ImageDragProvider.h"
#include "Tessaline/Features/ImageGeneration/ImageSaver.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Tessaline;
using namespace Tessaline::Testing;

// The file manager's D-Bus face, recording what it is asked to show.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

namespace {

QString downloads()
{
    return QDir::homePath() + QStringLiteral("/Downloads");
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList downloadsEntries()
{
    return QDir(downloads()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class ImageExportTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QDir(downloads()).removeRecursively();
        QVERIFY(QDir().mkpath(downloads()));
    }

    void savesNeverReplaceAnotherPicture()
    {
        FakeFileManager fileManagerService;
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerService(Platform::FreedesktopFileManager::service));
        QVERIFY(bus.registerObject(Platform::FreedesktopFileManager::objectPath, &fileManagerService,
                                   QDBusConnection::ExportAllSlots));
        const auto unregister = qScopeGuard([&bus] {
            bus.unregisterObject(Platform::FreedesktopFileManager::objectPath);
            bus.unregisterService(Platform::FreedesktopFileManager::service);
        });
        int foldersOpened = 0;
        Platform::FreedesktopFileManager fileManager([&foldersOpened](const QUrl &) { ++foldersOpened; });
        ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9), Qt::UTC));

        const QString first = downloads() + QStringLiteral("/notch-image-20260304-170509.png");
        QCOMPARE(ImageSaver::saveToDownloads("picture one", clock, fileManager), first);
        QTRY_COMPARE(fileManagerService.shown.size(), 1);
        QCOMPARE(fileManagerService.shown.first(), QStringList{QUrl::fromLocalFile(first).toString()});
        QCOMPARE(QFileInfo(first).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
                     | QFileDevice::ReadGroup | QFileDevice::ReadOther);

        // The same picture again in the same second: the same file.
        QCOMPARE(ImageSaver::saveToDownloads("picture one", clock, fileManager), first);
        // Another picture in the same second gets its own name.
        const QString second = downloads() + QStringLiteral("/notch-image-20260304-170509 2.png");
        const QString third = downloads() + QStringLiteral("/notch-image-20260304-170509 3.png");
        QCOMPARE(ImageSaver::saveToDownloads("picture two", clock, fileManager), second);
        QCOMPARE(ImageSaver::saveToDownloads("picture three", clock, fileManager), third);
        QCOMPARE(ImageSaver::saveToDownloads("picture two", clock, fileManager), second);
        QCOMPARE(contents(first), QByteArray("picture one"));
        QCOMPARE(contents(second), QByteArray("picture two"));
        QCOMPARE(contents(third), QByteArray("picture three"));
        QCOMPARE(downloadsEntries().size(), 3);
        QTRY_COMPARE(fileManagerService.shown.size(), 5);
        QCOMPARE(foldersOpened, 0);

        // A second later the plain name again.
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(ImageSaver::saveToDownloads("picture two", clock, fileManager),
                 downloads() + QStringLiteral("/notch-image-20260304-170510.png"));
    }

    void nameFollowsTheLocalTime()
    {
        qputenv("TZ", "Asia/Tokyo");
        const auto restore = qScopeGuard([] { qputenv("TZ", "UTC"); });
        int opened = 0;
        Platform::FreedesktopFileManager fileManager([&opened](const QUrl &) { ++opened; });
        ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(17, 5, 9), Qt::UTC));
        QCOMPARE(QFileInfo(*ImageSaver::saveToDownloads("x", clock, fileManager)).fileName(),
                 QStringLiteral("notch-image-20260305-020509.png"));
    }

    void withoutAFileManagerTheFolderOpens()
    {
        QList<QUrl> opened;
        Platform::FreedesktopFileManager fileManager([&opened](const QUrl &folder) { opened.append(folder); });
        ManualClock clock;
        QVERIFY(ImageSaver::saveToDownloads("picture", clock, fileManager));
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first(), QUrl::fromLocalFile(downloads()));
    }

    void noDownloadsFolderSavesNothing()
    {
        QDir(downloads()).removeRecursively();
        int opened = 0;
        Platform::FreedesktopFileManager fileManager([&opened](const QUrl &) { ++opened; });
        ManualClock clock;
        QCOMPARE(ImageSaver::saveToDownloads("picture", clock, fileManager), std::nullopt);
        QCoreApplication::processEvents();
        QCOMPARE(opened, 0);
    }

    void dragOffersAFile()
    {
        std::unique_ptr<QMimeData> data(ImageDragProvider::make("png bytes"));
        QCOMPARE(data->urls().size(), 1);
        const QString path = data->urls().first().toLocalFile();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("Generated Image.png"));
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(QFileInfo(folder).absolutePath(), QDir::tempPath());
        QVERIFY(QRegularExpression(QStringLiteral("^TessalineDrag-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(QFileInfo(folder).fileName())
                    .hasMatch());
        QCOMPARE(contents(path), QByteArray("png bytes"));

        std::unique_ptr<QMimeData> another(ImageDragProvider::make("png bytes"));
        QVERIFY(another->urls().first() != data->urls().first());
        QVERIFY(ImageDragProvider::temporaryFolders().contains(folder));
        ImageDragProvider::removeTemporaryFolders();
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(ImageDragProvider::temporaryFolders().isEmpty());
    }

    void dragFallsBackToDataWhenNoFileCanBeWritten()
    {
        // No folder can be made in /proc, whoever runs the test (a temporary
        // folder that does not exist would only send Qt back to /tmp).
        const QByteArray previous = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/proc");
        const auto restore = qScopeGuard([previous] { qputenv("TMPDIR", previous); });
        QCOMPARE(QDir::tempPath(), QStringLiteral("/proc"));

        std::unique_ptr<QMimeData> data(ImageDragProvider::make("png bytes"));
        QVERIFY(data->urls().isEmpty());
        QCOMPARE(data->data(QStringLiteral("image/png")), QByteArray("png bytes"));
    }
};

QTEST_GUILESS_MAIN(ImageExportTest)
#include "ImageExportTest.moc"
