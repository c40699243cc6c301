#pragma once

#include <QString>

namespace Tessaline {

// Whether a request asks outright to remember or to forget something: the
// memory tools are offered only then. Pure; the patterns are compiled once.
namespace MemoryChangeIntent {

// "Remember that…", "keep this in mind"; never when the request says not
// to remember.
[[nodiscard]] bool requestsRemember(const QString &request);
// "Forget my address", "don't save that", "delete this from my memory".
[[nodiscard]] bool requestsForget(const QString &request);

} // namespace MemoryChangeIntent

} // namespace Tessaline
