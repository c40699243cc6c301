#include "Tessaline/Conversation/AttachmentThumbnail.h"

#include "Tessaline/Tools/ToolRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPainter>
#include <QProcess>
#include <QQuickWindow>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Tessaline {

namespace {

std::optional<Attachment::Kind> kindNamed(const QString &name)
{
    if (name == QLatin1String("image"))
        return Attachment::Kind::image;
    if (name == QLatin1String("pdf"))
        return Attachment::Kind::pdf;
    if (name == QLatin1String("text"))
        return Attachment::Kind::text;
    return std::nullopt;
}

// The middle of `image` that fills a square of `side`, at that size.
QImage filling(const QImage &image, int side)
{
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}

// Set once the application is closing: a first page still being drawn is
// given up at once. (The application waits for the thread pool as it
// closes, after its post routines have run.)
std::atomic<bool> closing = false;

// The first page of the PDF `bytes` drawn `width` pixels wide by the PDF
// program, or nothing when it could not be drawn in time. The PDF library
// runs in the child, never here: some broken documents keep it busy for
// ever under its one process-wide lock, which would hold this thread and
// every later PDF thumbnail. Waiting for the child blocks this thread, a
// pool thread, which is fine; it waits in short steps so that a closing
// application stops the child without waiting out the limit. The child is
// always ended and reaped before this returns.
std::optional<QImage> firstPage(const QByteArray &bytes, int width, std::chrono::milliseconds limit)
{
    if (closing)
        return std::nullopt;
    const QDeadlineTimer deadline(limit);
    QProcess process;
    process.setProcessEnvironment(ToolRegistry::pdfReaderEnvironment());
    process.start(ToolRegistry::pdfReader(), {QStringLiteral("thumbnail"), QString::number(width)});
    if (!process.waitForStarted(int(std::max<qint64>(deadline.remainingTime(), 1))))
        return std::nullopt;
    process.write(bytes);
    process.closeWriteChannel();
    constexpr qint64 step = 50;
    while (!process.waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, step)))) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired() || closing) {
            process.kill();
            process.waitForFinished(-1);
            return std::nullopt;
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    QImage page;
    if (!page.loadFromData(process.readAllStandardOutput(), "PNG") || page.isNull())
        return std::nullopt;
    return page;
}

} // namespace

AttachmentThumbnails &AttachmentThumbnails::shared()
{
    static AttachmentThumbnails *instance = [] {
        qAddPostRoutine([] { closing = true; });
        return new AttachmentThumbnails;
    }();
    return *instance;
}

std::optional<QImage> AttachmentThumbnails::make(Attachment::Kind kind, const QString &base64, int side,
                                                 std::chrono::milliseconds limit)
{
    if (kind == Attachment::Kind::text || side <= 0 || base64.isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    if (kind == Attachment::Kind::image) {
        QImage image;
        if (!image.loadFromData(decoded.decoded) || image.isNull())
            return std::nullopt;
        return filling(image, side);
    }

    // The page drawn 136 points wide (as many pixels as the card needs) and
    // as tall as its proportions make it (a page over 16384 pixels tall is
    // not drawn), then cropped to fill the square.
    const double scale = double(side) / pdfPageWidth;
    const int width = int(std::ceil(pdfPageWidth * scale));
    if (width > 16384)
        return std::nullopt;
    const std::optional<QImage> rendered = firstPage(decoded.decoded, width, limit);
    if (!rendered)
        return std::nullopt;
    return filling(*rendered, side);
}

std::optional<QImage> AttachmentThumbnails::find(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    const auto found = m_images.constFind(key);
    if (found == m_images.constEnd())
        return std::nullopt;
    return *found;
}

bool AttachmentThumbnails::failed(const QString &key) const
{
    const QMutexLocker lock(&m_mutex);
    return m_failed.contains(key);
}

void AttachmentThumbnails::request(const QString &key, Attachment::Kind kind, const QString &base64, int side)
{
    {
        const QMutexLocker lock(&m_mutex);
        if (m_images.contains(key) || m_failed.contains(key) || m_pending.contains(key))
            return;
        m_pending.insert(key);
    }
    QThreadPool::globalInstance()->start([this, key, kind, base64, side] {
        std::optional<QImage> image = make(kind, base64, side);
        QMetaObject::invokeMethod(this, [this, key, image = std::move(image)] { store(key, image); },
                                  Qt::QueuedConnection);
    });
}

void AttachmentThumbnails::store(const QString &key, std::optional<QImage> image)
{
    {
        const QMutexLocker lock(&m_mutex);
        m_pending.remove(key);
        if (image) {
            m_images.insert(key, *image);
            m_order.append(key);
            while (m_order.size() > capacity)
                m_images.remove(m_order.takeFirst());
        } else {
            m_failed.insert(key);
        }
    }
    Q_EMIT ready(key);
}

AttachmentThumbnail::AttachmentThumbnail(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    connect(&AttachmentThumbnails::shared(), &AttachmentThumbnails::ready, this, [this](const QString &ready) {
        if (ready == key())
            load();
    });
}

QString AttachmentThumbnail::key() const
{
    const int side = int(std::ceil(std::max(width(), height()) * (window() ? window()->effectiveDevicePixelRatio() : 1)));
    return m_attachmentId + u'/' + QString::number(side);
}

void AttachmentThumbnail::setAttachmentId(const QString &id)
{
    if (m_attachmentId == id)
        return;
    m_attachmentId = id;
    Q_EMIT sourceChanged();
    load();
}

void AttachmentThumbnail::setKind(const QString &kind)
{
    if (m_kind == kind)
        return;
    m_kind = kind;
    Q_EMIT sourceChanged();
    load();
}

void AttachmentThumbnail::setBase64(const QString &base64)
{
    if (m_base64 == base64)
        return;
    m_base64 = base64;
    Q_EMIT sourceChanged();
    load();
}

void AttachmentThumbnail::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        load();
}

void AttachmentThumbnail::load()
{
    const bool before = available();
    m_image.reset();
    const std::optional<Attachment::Kind> kind = kindNamed(m_kind);
    if (kind && !m_attachmentId.isEmpty() && width() > 0 && height() > 0) {
        AttachmentThumbnails &thumbnails = AttachmentThumbnails::shared();
        m_image = thumbnails.find(key());
        if (!m_image) {
            const int side = int(std::ceil(std::max(width(), height())
                                           * (window() ? window()->effectiveDevicePixelRatio() : 1)));
            thumbnails.request(key(), *kind, m_base64, side);
        }
    }
    if (available() != before)
        Q_EMIT availableChanged();
    update();
}

void AttachmentThumbnail::paint(QPainter *painter)
{
    if (!m_image)
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), *m_image);
}

} // namespace Tessaline
