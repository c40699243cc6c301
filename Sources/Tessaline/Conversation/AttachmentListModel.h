#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// A row of attachment cards: the question's pending files, or the files a
// turn's tools pulled into the conversation. Each row gives its card what it
// draws: the thumbnail's side and name width by kind, the placeholder's
// symbol and the bytes a thumbnail is made from. Main thread.
class AttachmentListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Attachment rows belong to the conversation view.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        AttachmentIdRole = Qt::UserRole + 1,
        KindRole,
        FilenameRole,
        Base64Role,
        ThumbnailSideRole,
        NameWidthRole,
        PlaceholderSymbolRole,
    };

    explicit AttachmentListModel(QObject *parent = nullptr);

    // Square thumbnails: 96 points for pictures, 68 for the rest; names at
    // most 116 and 88 points wide.
    [[nodiscard]] static double thumbnailSide(Attachment::Kind kind);
    [[nodiscard]] static double nameWidth(Attachment::Kind kind);
    [[nodiscard]] static QString placeholderSymbol(Attachment::Kind kind);
    [[nodiscard]] static QString kindName(Attachment::Kind kind);

    [[nodiscard]] const QList<Attachment> &attachments() const { return m_attachments; }
    void setAttachments(const QList<Attachment> &attachments);
    [[nodiscard]] int count() const { return int(m_attachments.size()); }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<Attachment> m_attachments;
};

} // namespace Tessaline
