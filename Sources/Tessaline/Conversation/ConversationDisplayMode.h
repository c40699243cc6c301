#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

namespace Conversation {
Q_NAMESPACE
QML_NAMED_ELEMENT(ConversationModes)

// What the open notch's conversation shows: the question field, the
// listening wave or an answer.
enum class ConversationDisplayMode { input, wave, result };
Q_ENUM_NS(ConversationDisplayMode)

} // namespace Conversation

using Conversation::ConversationDisplayMode;

} // namespace Tessaline
