#pragma once

#include "Tessaline/Conversation/Widgets/NotchWidget.h"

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

// One message of the transcript: the user's question or the assistant's
// answer with the widgets shown under it.
struct ChatMessage
{
    enum class Role {
        user,
        assistant,
    };

    QUuid id;
    Role role = Role::assistant;
    QString text;
    QList<Attachment> attachments;
    bool isStreaming = false;
    std::optional<QByteArray> image;
    QList<NotchWidget> widgets;
};

} // namespace Tessaline
