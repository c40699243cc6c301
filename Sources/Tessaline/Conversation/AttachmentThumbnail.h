#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QQuickPaintedItem>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace Tessaline {

// The thumbnails of attachment cards, made once per attachment and size off
// the main thread and kept for the process (a bounded number): a picture
// cropped to fill its square, the first page of a PDF. A card of a text, or
// bytes that are no picture or no PDF, has none and shows its placeholder.
class AttachmentThumbnails : public QObject
{
    Q_OBJECT
public:
    // Kept at most, the oldest going first.
    static constexpr int capacity = 96;
    // A PDF's first page is drawn this many points wide.
    static constexpr double pdfPageWidth = 136;
    // How long the PDF program may take to draw a first page.
    static constexpr std::chrono::milliseconds pdfDrawingLimit = std::chrono::seconds(10);

    static AttachmentThumbnails &shared();

    // The thumbnail of these bytes (strict standard Base64) for a square of
    // `side` pixels, or nothing. A PDF's first page is drawn by the PDF
    // program (`ToolRegistry::pdfReader()`), which is stopped when it is
    // still at work after `limit` or when the application closes: no
    // thumbnail then, as for bytes that are no PDF. Blocks while it draws;
    // runs on any thread but the main one (tests aside).
    [[nodiscard]] static std::optional<QImage> make(Attachment::Kind kind, const QString &base64, int side,
                                                    std::chrono::milliseconds limit = pdfDrawingLimit);

    // The thumbnail when it is made; else starts making it (once) and says
    // `ready` when it is.
    [[nodiscard]] std::optional<QImage> find(const QString &key) const;
    void request(const QString &key, Attachment::Kind kind, const QString &base64, int side);
    // Whether the thumbnail of the key was tried and there is none.
    [[nodiscard]] bool failed(const QString &key) const;

Q_SIGNALS:
    // On the main thread.
    void ready(const QString &key);

private:
    AttachmentThumbnails() = default;
    void store(const QString &key, std::optional<QImage> image);

    mutable QMutex m_mutex;
    QHash<QString, QImage> m_images;
    QList<QString> m_order;
    QSet<QString> m_failed;
    QSet<QString> m_pending;
};

// A card's thumbnail, drawn filling its square; `available` is false while
// it is being made and when there is none (the view shows the placeholder
// then).
class AttachmentThumbnail : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString attachmentId READ attachmentId WRITE setAttachmentId NOTIFY sourceChanged)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY sourceChanged)
    Q_PROPERTY(QString base64 READ base64 WRITE setBase64 NOTIFY sourceChanged)
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
public:
    explicit AttachmentThumbnail(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &attachmentId() const { return m_attachmentId; }
    void setAttachmentId(const QString &id);
    [[nodiscard]] const QString &kind() const { return m_kind; }
    void setKind(const QString &kind);
    [[nodiscard]] const QString &base64() const { return m_base64; }
    void setBase64(const QString &base64);
    [[nodiscard]] bool available() const { return m_image.has_value(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void availableChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    [[nodiscard]] QString key() const;
    void load();

    QString m_attachmentId;
    QString m_kind;
    QString m_base64;
    std::optional<QImage> m_image;
};

} // namespace Tessaline
