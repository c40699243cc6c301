#include "Tessaline/Turn/AttachmentLoader.h"

#include "FileAccess/BoundedFile.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace Tessaline::AttachmentLoader {

namespace {

// Enough for a 100-megapixel photo at four bytes a pixel.
constexpr int decodeMemoryLimitMiB = 512;

constexpr std::array imageExtensions{"png", "jpg", "jpeg", "gif", "webp", "heic", "tiff", "bmp"};

bool conformsTo(const QMimeType &type, const QString &name)
{
    return type.isValid() && type.inherits(name);
}

bool conformsToImage(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    if (type.name().startsWith(QLatin1String("image/")))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::ranges::any_of(ancestors, [](const QString &name) { return name.startsWith(QLatin1String("image/")); });
}

Attachment newAttachment(Attachment::Kind kind, const QString &filename, const QString &mediaType)
{
    Attachment attachment;
    attachment.id = QUuid::createUuid();
    attachment.kind = kind;
    attachment.filename = filename;
    attachment.mediaType = mediaType;
    return attachment;
}

// A dropped file is the user's choice, wherever a link leads; only a
// regular file is opened (a device or a FIFO never is, nor waited on).
FileBounds droppedFile(qint64 maximumSize)
{
    return FileBounds{maximumSize, FileLinks::followed, {}};
}

// The file as a device of its own descriptor, closed with it.
std::unique_ptr<QFile> deviceOf(BoundedFileHandle &handle)
{
    auto file = std::make_unique<QFile>();
    if (!file->open(std::exchange(handle.fd, -1), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return nullptr;
    return file;
}

std::optional<Attachment> loadImage(const QString &path, const QString &filename)
{
    auto handle = openBoundedFile(path, droppedFile(imageFileLimit));
    if (!handle)
        return std::nullopt;
    const std::unique_ptr<QFile> file = deviceOf(*handle);
    if (!file)
        return std::nullopt;
    QImageReader reader(file.get(), QFileInfo(path).suffix().toLower().toLatin1());
    reader.setAutoTransform(true);
    // A photo of many megapixels is decoded straight at its attachment size
    // where the format allows it, and may take more memory than Qt's default
    // limit while it is decoded: it is scaled down right after.
    reader.setAllocationLimit(decodeMemoryLimitMiB);
    const QSize stored = reader.size();
    if (stored.isValid() && std::max(stored.width(), stored.height()) > longestImageSide) {
        const double scale = double(longestImageSide) / double(std::max(stored.width(), stored.height()));
        reader.setScaledSize(QSize(std::max(1, int(std::lround(stored.width() * scale))),
                                   std::max(1, int(std::lround(stored.height() * scale)))));
    }
    const QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const std::optional<QByteArray> jpeg = redrawnJpeg(image);
    if (!jpeg)
        return std::nullopt;
    Attachment attachment = newAttachment(Attachment::Kind::image, filename, QStringLiteral("image/jpeg"));
    attachment.base64 = QString::fromLatin1(jpeg->toBase64());
    attachment.byteSize = jpeg->size();
    return attachment;
}

std::optional<Attachment> loadPdf(const QString &path, const QString &filename)
{
    // The limit is checked before anything is read, and again while
    // reading: a large file is never held in memory only to be refused.
    const auto read = readBoundedFile(path, droppedFile(pdfLimit));
    if (!read)
        return std::nullopt;
    const QByteArray &bytes = *read;
    Attachment attachment = newAttachment(Attachment::Kind::pdf, filename, QStringLiteral("application/pdf"));
    attachment.base64 = QString::fromLatin1(bytes.toBase64());
    attachment.byteSize = bytes.size();
    return attachment;
}

std::optional<Attachment> loadText(const QString &path, const QString &filename)
{
    // Any size: only the prefix is read.
    auto handle = openBoundedFile(path, droppedFile(std::numeric_limits<qint64>::max()));
    if (!handle)
        return std::nullopt;
    const qint64 size = handle->size;
    const std::unique_ptr<QFile> file = deviceOf(*handle);
    if (!file)
        return std::nullopt;
    QByteArray prefix = file->read(textPrefix);
    if (file->error() != QFileDevice::NoError)
        return std::nullopt;
    const std::optional<QString> text = decodeTextPrefix(std::move(prefix), size > textPrefix);
    if (!text)
        return std::nullopt;
    Attachment attachment = newAttachment(Attachment::Kind::text, filename, QStringLiteral("text/plain"));
    attachment.text = *text;
    attachment.byteSize = size;
    return attachment;
}

} // namespace

bool isImageExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    return std::ranges::any_of(imageExtensions, [&lower](const char *known) { return lower == QLatin1String(known); });
}

std::optional<QByteArray> redrawnJpeg(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0)
        return std::nullopt;
    const double scale = std::min(double(longestImageSide) / double(std::max(w, h)), 1.0);
    const QSize size(int(std::lround(w * scale)), int(std::lround(h * scale)));
    if (size.isEmpty())
        return std::nullopt;

    // JPEG keeps no transparency: transparent parts are laid on white, so
    // that dark content drawn on a clear background stays readable instead
    // of vanishing into black.
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull())
        return std::nullopt;
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage scaled = size == image.size()
            ? image
            : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(QRect(QPoint(0, 0), size), scaled);
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(canvas) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> decodeTextPrefix(QByteArray prefix, bool truncated)
{
    if (truncated) {
        // Step back over the continuation bytes at the end to the lead byte
        // of the last character; drop that character when it is incomplete.
        qsizetype lead = prefix.size() - 1;
        int continuation = 0;
        while (lead >= 0 && continuation < 3 && (uchar(prefix[lead]) & 0xC0) == 0x80) {
            --lead;
            ++continuation;
        }
        if (lead >= 0) {
            const uchar byte = uchar(prefix[lead]);
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            if (length > 1 && continuation + 1 < length)
                prefix.truncate(lead);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(prefix);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<Attachment> load(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const QString filename = info.fileName();
    const QString extension = info.suffix();
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);

    if (conformsToImage(type) || isImageExtension(extension))
        return loadImage(path, filename);
    if (conformsTo(type, QStringLiteral("application/pdf")) || extension.toLower() == QLatin1String("pdf"))
        return loadPdf(path, filename);
    return loadText(path, filename);
}

} // namespace Tessaline::AttachmentLoader
