#pragma once

#include <memory>

namespace Tessaline {

// A task of the card engine in flight: cancelling it marks its token, so
// the task drops what it finds after its next await.
struct ProactiveTaskToken
{
    bool cancelled = false;
};
using ProactiveTask = std::shared_ptr<ProactiveTaskToken>;

// Marks the task cancelled and lets it go; nothing without one.
inline void cancelTask(ProactiveTask &task)
{
    if (task)
        task->cancelled = true;
    task.reset();
}

} // namespace Tessaline
