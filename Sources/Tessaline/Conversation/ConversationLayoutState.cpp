#include "Tessaline/Conversation/ConversationLayoutState.h"

namespace Tessaline {

ConversationLayoutState ConversationLayoutState::make(const Inputs &in)
{
    ConversationLayoutState state;
    const bool otherSurface = in.systemHUDReading || in.onboardingActive || in.dictationActive;
    state.mediaInInputFace = in.hasMedia && in.mode == ConversationDisplayMode::input;

    if (in.systemHUDReading)
        state.surface = Surface::systemHUD;
    else if (in.onboardingActive)
        state.surface = Surface::onboarding;
    else if (in.dictationActive)
        state.surface = Surface::dictation;
    else if (state.mediaInInputFace)
        state.surface = Surface::media;
    else if (in.mode == ConversationDisplayMode::wave)
        state.surface = Surface::wave;
    else if (in.mode == ConversationDisplayMode::result)
        state.surface = Surface::result;
    else if (in.showsSuggestions)
        state.surface = Surface::suggestions;
    else
        state.surface = Surface::none;

    if (state.mediaInInputFace) {
        state.spacing = 12;
        state.topPadding = 6;
        state.bottomPadding = 6;
        state.alignBottom = true;
    } else if (in.hidesSearchInput) {
        state.spacing = 0;
        state.topPadding = 2;
        state.bottomPadding = 4;
    } else {
        state.spacing = 6;
        state.topPadding = 8;
        state.bottomPadding = 6;
    }

    state.showsNotices = in.mode == ConversationDisplayMode::input && !otherSurface;
    state.showsErrorLine = state.showsNotices && in.hasErrorText;
    state.showsAttachmentsRow = state.showsNotices && in.hasPendingAttachments;
    state.showsSearchBox = !otherSurface;
    state.searchBoxInteractive = in.mode != ConversationDisplayMode::wave && !in.hidesSearchInput;
    state.fieldFocused = !in.hidesSearchInput;
    return state;
}

QString ConversationLayoutState::surfaceName(Surface surface)
{
    switch (surface) {
    case Surface::systemHUD: return QStringLiteral("systemHUD");
    case Surface::onboarding: return QStringLiteral("onboarding");
    case Surface::dictation: return QStringLiteral("dictation");
    case Surface::media: return QStringLiteral("media");
    case Surface::wave: return QStringLiteral("wave");
    case Surface::result: return QStringLiteral("result");
    case Surface::suggestions: return QStringLiteral("suggestions");
    case Surface::none: return QStringLiteral("none");
    }
    return {};
}

} // namespace Tessaline
