#pragma once

#include <QString>

namespace Tessaline {

// The word-by-word reveal of an answer.
namespace ResponseReveal {

// The words of an answer's plain text: maximal runs of non-white-space once
// the inline styling marks (bold, italic, code and strike-through marks)
// are taken out. Never fails.
[[nodiscard]] int wordCount(const QString &text);

} // namespace ResponseReveal

} // namespace Tessaline
