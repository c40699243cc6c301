#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QAbstractListModel>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Tessaline {

// The transcript as the conversation view lists it: one row per message,
// oldest first. The conversation hands it every new list; rows that stayed
// keep their place and report what changed, so the view redraws only the
// messages that moved on (the streaming answer, a widget that arrived).
class TranscriptModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The transcript belongs to the conversation.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // "user" or "assistant".
        ChatRoleRole,
        TextRole,
        IsStreamingRole,
        HasImageRole,
        ImageDataRole,
        // The kinds of the widgets, in order ("ChartPayload", …).
        WidgetKindsRole,
        AttachmentNamesRole,
    };
    Q_ENUM(Role)

    explicit TranscriptModel(QObject *parent = nullptr);
    ~TranscriptModel() override;

    [[nodiscard]] const QList<ChatMessage> &messages() const { return m_messages; }
    void setMessages(const QList<ChatMessage> &messages);
    // Appends `added` to the text of the message `messageID` in place and
    // reports the row's text as changed; the text's length before it, or
    // nothing when no message has that id.
    std::optional<qsizetype> appendText(const QUuid &messageID, const QString &added);

    [[nodiscard]] int count() const { return int(m_messages.size()); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<ChatMessage> m_messages;
};

} // namespace Tessaline
