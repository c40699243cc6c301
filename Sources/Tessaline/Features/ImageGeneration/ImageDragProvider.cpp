#include "Tessaline/Features/ImageGeneration/ImageDragProvider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

namespace Tessaline::ImageDragProvider {

namespace {

QStringList &folders()
{
    static QStringList made;
    return made;
}

void removeAtQuit()
{
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &removeTemporaryFolders);
}

std::optional<QString> writeFile(const QByteArray &png)
{
    const QString folder = QDir::tempPath() + QLatin1Char('/') + folderPrefix
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (!QDir().mkpath(folder))
        return std::nullopt;
    folders().append(folder);
    removeAtQuit();
    QFile file(folder + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.flush())
        return std::nullopt;
    return file.fileName();
}

} // namespace

QMimeData *make(const QByteArray &png)
{
    auto *data = new QMimeData;
    if (const auto path = writeFile(png))
        data->setUrls({QUrl::fromLocalFile(*path)});
    else
        data->setData(QStringLiteral("image/png"), png);
    return data;
}

QStringList temporaryFolders()
{
    return folders();
}

void removeTemporaryFolders()
{
    for (const QString &folder : std::exchange(folders(), {}))
        QDir(folder).removeRecursively();
}

} // namespace Tessaline::ImageDragProvider
