#pragma once

#include "Tessaline/Turn/NotchWidget.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Tessaline {

// One file, image or piece of text that travels with a question or that a
// tool adds to the conversation. Producers keep the invariant: `image` and
// `pdf` carry `base64` and no `text`; `text` carries `text` and no `base64`.
struct Attachment
{
    enum class Kind {
        image,
        pdf,
        text,
    };

    QUuid id;
    Kind kind = Kind::text;
    // The name shown and sent; for a file, its last path component.
    QString filename;
    // The MIME type of the content as sent.
    QString mediaType;
    // Standard base64 of the content (image, pdf).
    std::optional<QString> base64;
    // The content as text (text).
    std::optional<QString> text;
    // The size of what was read: the encoded image, or the whole file.
    qint64 byteSize = 0;

    // Field by field, the identifier included: two loads of one file differ.
    friend bool operator==(const Attachment &, const Attachment &) = default;
};

// Who wrote a message; built from its raw value ("user", "assistant").
enum class ChatRole {
    user,
    assistant,
};

[[nodiscard]] QString rawValue(ChatRole role);
// Exactly the lower-case raw values; nothing for any other text.
[[nodiscard]] std::optional<ChatRole> chatRole(const QString &raw);

// One message of the transcript: the user's question, or the assistant's
// answer with the image and widgets shown under it. Two messages are the
// same message when their identifiers are equal.
struct ChatMessage
{
    QUuid id;
    ChatRole role = ChatRole::assistant;
    // The question as sent, or the answer as streamed so far.
    QString text;
    // Sent with a question; empty on answers.
    QList<Attachment> attachments;
    // The turn that fills this answer is still running.
    bool isStreaming = false;
    // One image shown with the answer, as the backend encoded it.
    std::optional<QByteArray> imageData;
    // Shown under the answer in the order attached; at most four.
    QList<NotchWidget> widgets;

    // A new message with a fresh identifier.
    [[nodiscard]] static ChatMessage make(ChatRole role, QString text = {}, QList<Attachment> attachments = {},
                                          bool streaming = false);
};

} // namespace Tessaline
