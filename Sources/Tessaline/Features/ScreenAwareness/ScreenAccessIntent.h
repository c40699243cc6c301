#pragma once

#include <QString>

namespace Tessaline {

// What a question asks of the screen: nothing, to read it, or to be guided
// through a task on it step by step.
enum class ScreenAccessIntent {
    none,
    read,
    guide,
};

namespace ScreenAccessIntents {

// The intent of a question and whether it carries attachments; never fails.
// The rules that recognise reading and guiding come with the screen tools;
// until they are in place no question asks anything of the screen.
[[nodiscard]] ScreenAccessIntent resolve(const QString &question, bool hasAttachments);

} // namespace ScreenAccessIntents

} // namespace Tessaline
