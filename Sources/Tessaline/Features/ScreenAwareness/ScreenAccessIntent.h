#pragma once

#include <QString>

#include <optional>

namespace Tessaline {

// What a question asks of the screen: nothing, to read it, or to be guided
// through a task on it step by step. Raw values "none", "read", "guide".
enum class ScreenAccessIntent {
    none,
    read,
    guide,
};

namespace ScreenAccessIntents {

[[nodiscard]] QString rawValue(ScreenAccessIntent intent);
// Nothing for any other text.
[[nodiscard]] std::optional<ScreenAccessIntent> fromRawValue(const QString &raw);

// The intent of a question from its wording alone, and whether it carries
// attachments; never fails. Quoted words never count; a refusal ("don't
// look at my screen") or a question about the permission itself wins over
// everything; a question about an attachment reads nothing unless it also
// names the screen; pointing words ("what is this?") read, requests for help
// with what is shown, clicks, selections, form filling and settings changes
// guide.
[[nodiscard]] ScreenAccessIntent resolve(const QString &question, bool hasAttachments);

// The text the rules look at: quoted spans replaced by a space, lower-cased,
// curly apostrophes made straight, whitespace runs made one space, "what's"
// and "whats" (and who's, how's) spelled out as "what is".
[[nodiscard]] QString normalized(const QString &question);

} // namespace ScreenAccessIntents

} // namespace Tessaline
