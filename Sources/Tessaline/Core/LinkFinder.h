#pragma once

#include "Tessaline/Core/TextPattern.h"

#include <QString>

#include <vector>

// Web links written in running text, found by the system's own rules (the
// desktop has no link detector to ask): an address with a scheme
// ("https://example.com/a", "mailto:ann@example.com"), a "www." form
// ("www.example.com"), and a bare domain whose last label is a known
// top-level domain ("example.com/path", "docs.example.org"). A link never
// ends in the punctuation that closes a sentence or a bracket around it.
namespace Tessaline::LinkFinder {

// Every link of the text, left to right, none overlapping; ranges in UTF-16
// code units.
[[nodiscard]] std::vector<TextRange> links(const QString &text);

} // namespace Tessaline::LinkFinder
