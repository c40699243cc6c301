#pragma once

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// A generated picture in the answer: decoded off the main thread, drawn to
// fit its box, and sized to fit at most 260 × 170 points keeping its
// proportions. Bytes that are no picture draw nothing and take no room.
class GeneratedPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QByteArray data READ data WRITE setData NOTIFY dataChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY pictureChanged)
    Q_PROPERTY(QSizeF fittedSize READ fittedSize NOTIFY pictureChanged)
public:
    static constexpr double maximumWidth = 260;
    static constexpr double maximumHeight = 170;

    explicit GeneratedPicture(QQuickItem *parent = nullptr);

    // The size of a picture of `size` scaled to fit the bounds, up or down,
    // keeping its proportions; nothing for an empty picture.
    [[nodiscard]] static QSizeF fit(QSizeF size, QSizeF bounds = {maximumWidth, maximumHeight});

    [[nodiscard]] const QByteArray &data() const { return m_data; }
    void setData(const QByteArray &data);
    [[nodiscard]] bool decoded() const { return !m_image.isNull(); }
    [[nodiscard]] QSizeF fittedSize() const { return decoded() ? fit(m_image.size()) : QSizeF(0, 0); }
    [[nodiscard]] const QImage &image() const { return m_image; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void dataChanged();
    void pictureChanged();

private:
    QByteArray m_data;
    QImage m_image;
    quint64 m_generation = 0;
};

} // namespace Tessaline
