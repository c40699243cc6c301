#pragma once

#include "Tessaline/Core/Clock.h"
#include "Tessaline/Turn/NotchWidget.h"

#include "Tessaline/Core/Coroutines.h"

#include <QString>

#include <functional>
#include <memory>

namespace Tessaline {

class ManagedIntegrations;

// The user's review of one agent action that the backend holds for approval
// ("_composio_interaction" in a turn). The turn shows the review's card,
// awaits wait() and hands its text back to the agent unchanged; the turn's
// end cancels it. Main thread.
class ActionReview
{
public:
    virtual ~ActionReview() = default;

    // Waits until the matter is settled and gives the text for the agent.
    // One caller waits per review; a caller that stops waiting calls cancel().
    [[nodiscard]] virtual QCoro::Task<QString> wait() = 0;
    // Cancels the action.
    virtual QCoro::Task<void> cancel() = 0;

    // What the agent is told when the user (or the turn's end, or the expiry)
    // cancelled the action.
    [[nodiscard]] static QString cancelledOutput();
};

// A review with the card that shows it under the answer.
struct ActionReviewCard
{
    NotchWidget widget;
    std::shared_ptr<ActionReview> review;
};

// Makes the review of the operation over the managed integrations' store.
using ActionReviewMaker =
    std::function<ActionReviewCard(std::shared_ptr<ManagedIntegrations> store, QString operationID, Clock &clock)>;

} // namespace Tessaline
