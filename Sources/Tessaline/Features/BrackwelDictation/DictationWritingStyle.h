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
// Exactly the five case names (letter case counts); nothing for any other text.
[[nodiscard]] std::optional<DictationWritingStyle> dictationWritingStyle(const QString &rawValue);

// The style for an application, from its identity (a desktop id, a window
// class or a bundle identifier) and its name; pure, from any thread, and it
// never reads the app-aware preference. The identity is looked up whole,
// lower-cased, in the table of known applications (which decides whatever
// the name says); otherwise the lower-cased name is searched for the
// keywords of the chat, mail, notes and literal applications, in that
// order; otherwise `standard`.
[[nodiscard]] DictationWritingStyle detectWritingStyle(const std::optional<QString> &bundleIdentifier,
                                                       const std::optional<QString> &appName);

} // namespace Tessaline
