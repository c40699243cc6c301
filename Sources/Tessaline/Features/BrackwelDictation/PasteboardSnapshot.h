#pragma once

#include "Platform/Pasteboard.h"

#include <vector>

namespace Tessaline {

// The user's clipboard as it was: every item with every format that could be
// read, in order, so that it can be written back after Tessaline borrowed
// the clipboard to paste.
struct PasteboardSnapshot
{
    using Item = Platform::Pasteboard::Item;
    std::vector<Item> items;

    [[nodiscard]] static PasteboardSnapshot capture(const Platform::Pasteboard &pasteboard);
    // Writes the items back in order; an empty snapshot leaves the
    // clipboard empty.
    void restore(Platform::Pasteboard &pasteboard) const;

    friend bool operator==(const PasteboardSnapshot &, const PasteboardSnapshot &) = default;
};

} // namespace Tessaline
