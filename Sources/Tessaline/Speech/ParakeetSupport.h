#pragma once

#include <QLocale>

namespace Tessaline {

// Whether on-device streaming recognition serves a language: English only.
// The C ("POSIX") locale counts as en_US, as it does for the speech locale.
namespace ParakeetSupport {

[[nodiscard]] bool supports(const QLocale &locale);

} // namespace ParakeetSupport

} // namespace Tessaline
