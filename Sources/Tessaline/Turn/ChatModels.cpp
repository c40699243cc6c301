#include "Tessaline/Turn/ChatModels.h"

namespace Tessaline {

QString rawValue(ChatRole role)
{
    switch (role) {
    case ChatRole::user: return QStringLiteral("user");
    case ChatRole::assistant: return QStringLiteral("assistant");
    }
    return {};
}

std::optional<ChatRole> chatRole(const QString &raw)
{
    for (const ChatRole role : {ChatRole::user, ChatRole::assistant})
        if (rawValue(role) == raw)
            return role;
    return std::nullopt;
}

ChatMessage ChatMessage::make(ChatRole role, QString text, QList<Attachment> attachments, bool streaming)
{
    ChatMessage message;
    message.id = QUuid::createUuid();
    message.role = role;
    message.text = std::move(text);
    message.attachments = std::move(attachments);
    message.isStreaming = streaming;
    return message;
}

} // namespace Tessaline
