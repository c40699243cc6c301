#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace Tessaline {

// Text selected in another application, as the selection assist captured it.
struct SelectedText
{
    QUuid id;
    QString text;
    // The application the text was selected in.
    QString appName;
    bool isEditable = false;
    // The summary the assist showed of it, when it showed one.
    std::optional<QString> summary;

    // The selection as the one text attachment of a question about it.
    [[nodiscard]] Attachment attachment() const
    {
        QString content = QStringLiteral("Text the user selected in ") + appName + QStringLiteral(":\n") + text;
        if (summary)
            content += QStringLiteral("\n\nThe summary shown to the user:\n") + *summary;
        Attachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.kind = Attachment::Kind::text;
        attachment.filename = QStringLiteral("Selected text");
        attachment.mediaType = QStringLiteral("text/plain");
        attachment.byteSize = content.toUtf8().size();
        attachment.text = std::move(content);
        return attachment;
    }
};

} // namespace Tessaline
