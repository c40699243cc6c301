#include "Tessaline/Conversation/AttachmentListModel.h"

namespace Tessaline {

AttachmentListModel::AttachmentListModel(QObject *parent) : QAbstractListModel(parent) {}

double AttachmentListModel::thumbnailSide(Attachment::Kind kind)
{
    return kind == Attachment::Kind::image ? 96 : 68;
}

double AttachmentListModel::nameWidth(Attachment::Kind kind)
{
    return kind == Attachment::Kind::image ? 116 : 88;
}

QString AttachmentListModel::placeholderSymbol(Attachment::Kind kind)
{
    switch (kind) {
    case Attachment::Kind::image: return QStringLiteral("photo");
    case Attachment::Kind::pdf: return QStringLiteral("doc.richtext");
    case Attachment::Kind::text: return QStringLiteral("doc.text");
    }
    return {};
}

QString AttachmentListModel::kindName(Attachment::Kind kind)
{
    switch (kind) {
    case Attachment::Kind::image: return QStringLiteral("image");
    case Attachment::Kind::pdf: return QStringLiteral("pdf");
    case Attachment::Kind::text: return QStringLiteral("text");
    }
    return {};
}

void AttachmentListModel::setAttachments(const QList<Attachment> &attachments)
{
    if (m_attachments == attachments)
        return;
    const int before = count();
    beginResetModel();
    m_attachments = attachments;
    endResetModel();
    if (count() != before)
        Q_EMIT countChanged();
}

int AttachmentListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant AttachmentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_attachments.size())
        return {};
    const Attachment &attachment = m_attachments.at(index.row());
    switch (role) {
    case AttachmentIdRole: return attachment.id.toString(QUuid::WithoutBraces);
    case KindRole: return kindName(attachment.kind);
    case FilenameRole:
    case Qt::DisplayRole: return attachment.filename;
    case Base64Role: return attachment.base64.value_or(QString());
    case ThumbnailSideRole: return thumbnailSide(attachment.kind);
    case NameWidthRole: return nameWidth(attachment.kind);
    case PlaceholderSymbolRole: return placeholderSymbol(attachment.kind);
    default: return {};
    }
}

QHash<int, QByteArray> AttachmentListModel::roleNames() const
{
    return {{AttachmentIdRole, "attachmentId"},   {KindRole, "kind"},
            {FilenameRole, "filename"},           {Base64Role, "base64"},
            {ThumbnailSideRole, "thumbnailSide"}, {NameWidthRole, "nameWidth"},
            {PlaceholderSymbolRole, "placeholderSymbol"}};
}

} // namespace Tessaline
