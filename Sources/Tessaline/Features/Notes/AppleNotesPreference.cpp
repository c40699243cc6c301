#include "Tessaline/Features/Notes/AppleNotesPreference.h"

namespace Tessaline::AppleNotesPreference {

const QString enabledKey = QStringLiteral("Tessaline.appleNotes.enabled");

} // namespace Tessaline::AppleNotesPreference
