#include "Tessaline/Conversation/GeneratedPicture.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace Tessaline {

namespace {

// A picture whose bitmap would take more than this many bytes is not drawn.
constexpr qint64 maximumDecodedBytes = qint64(128) << 20;

QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > maximumDecodedBytes)
        return {};
    QImage image = reader.read();
    return image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

GeneratedPicture::GeneratedPicture(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QSizeF GeneratedPicture::fit(QSizeF size, QSizeF bounds)
{
    if (size.isEmpty())
        return {};
    const double scale = std::min(bounds.width() / size.width(), bounds.height() / size.height());
    return {size.width() * scale, size.height() * scale};
}

void GeneratedPicture::setData(const QByteArray &data)
{
    if (m_data == data)
        return;
    m_data = data;
    Q_EMIT dataChanged();
    const quint64 generation = ++m_generation;
    const QPointer<GeneratedPicture> self(this);
    QThreadPool::globalInstance()->start([self, generation, data] {
        QImage image = decode(data);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, image = std::move(image)] {
            if (!self || self->m_generation != generation)
                return;
            self->m_image = image;
            Q_EMIT self->pictureChanged();
            self->update();
        }, Qt::QueuedConnection);
    });
}

void GeneratedPicture::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF shown = fit(m_image.size(), QSizeF(width(), height()));
    const QRectF target(QPointF((width() - shown.width()) / 2, (height() - shown.height()) / 2), shown);
    painter->drawImage(target, m_image);
}

} // namespace Tessaline
