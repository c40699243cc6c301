#pragma once

#include <QString>

namespace Tessaline {

// The user's switch for Apple Notes (the local notes store): the assistant's
// notes tools are offered only while it is on. No default is registered, so
// it reads off until the user turns it on.
namespace AppleNotesPreference {

extern const QString enabledKey;

} // namespace AppleNotesPreference

} // namespace Tessaline
