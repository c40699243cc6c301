#include "Tessaline/Conversation/TranscriptModel.h"

#include <QStringList>

namespace Tessaline {

namespace {

QList<QUuid> widgetIDs(const ChatMessage &message)
{
    QList<QUuid> ids;
    for (const NotchWidget &widget : message.widgets)
        ids << widget.id;
    return ids;
}

bool sameContent(const ChatMessage &a, const ChatMessage &b)
{
    return a.role == b.role && a.text == b.text && a.isStreaming == b.isStreaming && a.imageData == b.imageData
        && a.attachments == b.attachments && widgetIDs(a) == widgetIDs(b);
}

} // namespace

TranscriptModel::TranscriptModel(QObject *parent) : QAbstractListModel(parent) {}

TranscriptModel::~TranscriptModel() = default;

void TranscriptModel::setMessages(const QList<ChatMessage> &messages)
{
    const qsizetype before = m_messages.size();
    const qsizetype after = messages.size();
    // The rows both lists start and end with keep their place; what lies
    // between is removed and inserted.
    qsizetype prefix = 0;
    while (prefix < before && prefix < after && m_messages.at(prefix).id == messages.at(prefix).id)
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < before - prefix && suffix < after - prefix
           && m_messages.at(before - 1 - suffix).id == messages.at(after - 1 - suffix).id)
        ++suffix;

    QList<int> changed;
    for (qsizetype row = 0; row < prefix; ++row) {
        if (!sameContent(m_messages.at(row), messages.at(row)))
            changed << int(row);
    }
    for (qsizetype i = 0; i < suffix; ++i) {
        if (!sameContent(m_messages.at(before - 1 - i), messages.at(after - 1 - i)))
            changed << int(after - 1 - i);
    }

    if (const qsizetype removed = before - prefix - suffix; removed > 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        m_messages.remove(prefix, removed);
        endRemoveRows();
    }
    if (const qsizetype inserted = after - prefix - suffix; inserted > 0) {
        beginInsertRows({}, int(prefix), int(prefix + inserted - 1));
        for (qsizetype i = 0; i < inserted; ++i)
            m_messages.insert(prefix + i, messages.at(prefix + i));
        endInsertRows();
    }
    m_messages = messages;
    for (const int row : changed)
        Q_EMIT dataChanged(index(row), index(row));
    if (before != after)
        Q_EMIT countChanged();
}

std::optional<qsizetype> TranscriptModel::appendText(const QUuid &messageID, const QString &added)
{
    // The streaming answer is the last message or close to it.
    for (qsizetype row = m_messages.size() - 1; row >= 0; --row) {
        if (m_messages.at(row).id != messageID)
            continue;
        QString &text = m_messages[row].text;
        const qsizetype from = text.size();
        if (added.isEmpty())
            return from;
        text += added;
        const QModelIndex changed = index(int(row));
        Q_EMIT dataChanged(changed, changed, {TextRole, Qt::DisplayRole});
        return from;
    }
    return std::nullopt;
}

int TranscriptModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant TranscriptModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ChatMessage &message = m_messages.at(index.row());
    switch (role) {
    case IdRole: return message.id.toString(QUuid::WithoutBraces).toUpper();
    case ChatRoleRole: return rawValue(message.role);
    case Qt::DisplayRole:
    case TextRole: return message.text;
    case IsStreamingRole: return message.isStreaming;
    case HasImageRole: return message.imageData.has_value();
    case ImageDataRole: return message.imageData.value_or(QByteArray());
    case WidgetKindsRole: {
        QStringList kinds;
        for (const NotchWidget &widget : message.widgets)
            kinds << widget.kind;
        return kinds;
    }
    case AttachmentNamesRole: {
        QStringList names;
        for (const Attachment &attachment : message.attachments)
            names << attachment.filename;
        return names;
    }
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {
        {IdRole, "messageID"},
        {ChatRoleRole, "chatRole"},
        {TextRole, "text"},
        {IsStreamingRole, "isStreaming"},
        {HasImageRole, "hasImage"},
        {ImageDataRole, "imageData"},
        {WidgetKindsRole, "widgetKinds"},
        {AttachmentNamesRole, "attachmentNames"},
    };
}

} // namespace Tessaline
