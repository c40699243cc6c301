#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"

namespace Tessaline {

GuidedTaskController &GuidedTaskController::shared()
{
    static GuidedTaskController controller;
    return controller;
}

QCoro::Task<GuidedTaskController::Result> GuidedTaskController::run(QString goal, AuthStore *auth)
{
    Q_UNUSED(goal);
    Q_UNUSED(auth);
    co_return Result{QStringLiteral("On-screen guidance isn't available on this computer yet."), {}, 0, false};
}

} // namespace Tessaline
