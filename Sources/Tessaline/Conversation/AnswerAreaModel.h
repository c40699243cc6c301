#pragma once

#include "Tessaline/Conversation/ResponseLayout.h"

#include <QString>

#include <algorithm>
#include <optional>

namespace Tessaline {

// The answer area's choices: which line the wave face shows and what it
// says, what a tap on it does, and how the widgets of an answer stand in the
// result face. Pure functions.
namespace AnswerAreaModel {

// What a tap on the wave face does: end the spoken question, or stop the
// running turn.
enum class TapAction { endQuestion, cancelTurn };

inline const QString thinkingText = QStringLiteral("Thinking\u2026");

// The status line of a running turn.
[[nodiscard]] inline QString statusText(const std::optional<QString> &activityStatus)
{
    return activityStatus.value_or(thinkingText);
}

[[nodiscard]] inline TapAction tapAction(bool listening)
{
    return listening ? TapAction::endQuestion : TapAction::cancelTurn;
}

// The width a widget's content may take under the planned panel.
[[nodiscard]] inline double widgetContentWidth(const ResponseLayout &layout)
{
    return layout.width - 100;
}

// The answer's text is laid out at the width the open notch gives the
// answer area, the planned panel's less the view's padding on both sides,
// and keeps it while the notch glides to that size: every other width would
// lay a long answer out afresh, at each frame of the glide.
[[nodiscard]] inline double answerTextWidth(const ResponseLayout &layout, double horizontalPadding)
{
    return std::max(0.0, layout.width - 2 * horizontalPadding);
}

// Below each widget row, so that consecutive widgets stand the planned
// spacing apart in a stack of spacing 12.
[[nodiscard]] inline double widgetRowBottomPadding(const ResponseLayout &layout)
{
    return std::max(0.0, layout.widgetSpacing - 12);
}

[[nodiscard]] inline double resultTopPadding(bool hidesSearchInput)
{
    return hidesSearchInput ? 0 : 6;
}

} // namespace AnswerAreaModel

} // namespace Tessaline
