#pragma once

#include "Tessaline/Core/Logging.h"

#include <QString>

// What the delegate's files share: its logging category, the one
// preference key several of them read, and two helpers of the launch.
TESSALINE_DECLARE_LOGGING_CATEGORY(lcAppDelegate)

namespace Tessaline::DelegateSupport {

inline const QString onboardingCompleted = QStringLiteral("Tessaline.onboardingCompleted");

// "+<milliseconds since exec> ms " before a line of the launch's timeline.
[[nodiscard]] QString sinceExecStamp();

// The allocator keeps what the launch's loads freed (the recognisers' and the
// views' temporaries, the splash's decoder) in the arenas of the threads
// that freed it; once the program rests it goes back to the system.
void releaseFreedMemory();

} // namespace Tessaline::DelegateSupport
