#include "Tessaline/Features/BrackwelDictation/PasteboardSnapshot.h"

namespace Tessaline {

PasteboardSnapshot PasteboardSnapshot::capture(const Platform::Pasteboard &pasteboard)
{
    return PasteboardSnapshot{pasteboard.items()};
}

void PasteboardSnapshot::restore(Platform::Pasteboard &pasteboard) const
{
    if (items.empty())
        pasteboard.clear();
    else
        pasteboard.write(items);
}

} // namespace Tessaline
