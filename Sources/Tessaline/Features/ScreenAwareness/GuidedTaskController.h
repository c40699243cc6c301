#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"

#include <QList>
#include <QString>

#include <optional>

namespace Tessaline {

class AuthStore;

// Runs one on-screen guided task at a time: the user does every click and
// entry while the guide shows and says the next one. Main thread.
class GuidedTaskController
{
public:
    struct Result
    {
        // The outcome for the conversation.
        QString message;
        QList<ControlPlanItem> plan;
        // The larger of the active plan index and the steps performed.
        int reachedStep = 0;
        bool cancelled = false;
    };

    // The one controller, made on first use.
    [[nodiscard]] static GuidedTaskController &shared();

    // Guides the goal until it is done, blocked, cancelled or out of steps.
    // The guide's steps come with screen control; until then every goal
    // ends at once, unguided.
    [[nodiscard]] QCoro::Task<Result> run(QString goal, AuthStore *auth);
};

} // namespace Tessaline
