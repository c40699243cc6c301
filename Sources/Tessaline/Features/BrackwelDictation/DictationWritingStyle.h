#pragma once

#include <QString>

#include <array>
#include <optional>

namespace Tessaline {

// How a dictated text is written for the application it goes to, in this
// order; the raw value is the case name.
enum class DictationWritingStyle { standard, chat, email, notes, literal };

inline constexpr std::array allDictationWritingStyles{DictationWritingStyle::standard, DictationWritingStyle::chat,
                                                      DictationWritingStyle::email, DictationWritingStyle::notes,
                                                      DictationWritingStyle::literal};

[[nodiscard]] QString rawValue(DictationWritingStyle style);
[[nodiscard]] std::optional<DictationWritingStyle> dictationWritingStyle(const QString &rawValue);

// The style for an application, from its identity and its name; never
// fails and never reads the app-aware preference. For now every
// application gets `standard`.
[[nodiscard]] DictationWritingStyle detectWritingStyle(const std::optional<QString> &bundleIdentifier,
                                                       const std::optional<QString> &appName);

} // namespace Tessaline
