#pragma once

#include "Tessaline/Turn/ChatModels.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace Tessaline {

struct DictationPasteTarget;

// Text selected in another application, as the selection assist read it.
// Every reading is a new selection: two are the same only when they have
// the same id.
struct SelectedText
{
    QUuid id;
    // As read from the other application; may be empty.
    QString text;
    // The application the text was selected in.
    QString appName;
    // The selection lies in a text element that takes typing: it may be
    // rewritten in place (otherwise it is summarised).
    bool isEditable = false;
    // The summary the assist showed of it, when the user asks about a
    // summarised selection.
    std::optional<QString> summary;
    // Where a rewrite goes back: the dictation's paste target of the reading
    // (process, writing style, selection and focused element). Only the
    // application delegate looks inside it.
    std::shared_ptr<const DictationPasteTarget> target;

    // The longest stretch of the text a question carries, in characters.
    static constexpr qsizetype attachedCharacters = 20000;

    // The selection as the one text attachment of a question about it.
    [[nodiscard]] Attachment attachment() const;

    friend bool operator==(const SelectedText &a, const SelectedText &b) { return a.id == b.id; }
};

} // namespace Tessaline
