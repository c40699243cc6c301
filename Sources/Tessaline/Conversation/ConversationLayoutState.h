#pragma once

#include "Tessaline/Conversation/ConversationDisplayMode.h"

#include <QString>

namespace Tessaline {

// What the open notch's conversation shows and how it stacks it: which
// surface fills the content area, the spacing and paddings of the stack,
// which of the notices and the question field show and take input, and
// where the keyboard focus goes. A pure function of what the conversation
// and its neighbours say.
struct ConversationLayoutState
{
    // What fills the content area, in the order it is chosen: another
    // feature's surface (the system display, onboarding, dictation, the
    // media player) before any face of the conversation.
    enum class Surface { systemHUD, onboarding, dictation, media, wave, result, suggestions, none };

    struct Inputs
    {
        ConversationDisplayMode mode = ConversationDisplayMode::input;
        bool hidesSearchInput = false;
        bool hasMedia = false;
        bool onboardingActive = false;
        bool dictationActive = false;
        bool systemHUDReading = false;
        bool hasErrorText = false;
        bool hasPendingAttachments = false;
        bool showsSuggestions = false;

        friend bool operator==(const Inputs &, const Inputs &) = default;
    };

    Surface surface = Surface::none;
    // The media player stands in the input face.
    bool mediaInInputFace = false;
    double spacing = 6;
    double horizontalPadding = 30;
    double topPadding = 8;
    double bottomPadding = 6;
    // The content area hangs from the top, or (media player) stands on the
    // bottom.
    bool alignBottom = false;
    bool showsNotices = false;
    bool showsErrorLine = false;
    bool showsAttachmentsRow = false;
    // The question field is there (it may still be folded away).
    bool showsSearchBox = true;
    // The question field shows, takes input and reports its height; when
    // false it is transparent and takes no room.
    bool searchBoxInteractive = true;
    // The question field should hold the keyboard.
    bool fieldFocused = true;

    [[nodiscard]] static ConversationLayoutState make(const Inputs &inputs);
    [[nodiscard]] static QString surfaceName(Surface surface);

    friend bool operator==(const ConversationLayoutState &, const ConversationLayoutState &) = default;
};

} // namespace Tessaline
