#pragma once

#include "Platform/AudioActivity.h"

#include <memory>
#include <mutex>

namespace Tessaline::Platform {

class PulseAudioContext;

// The sound server's source outputs (recordings) and sink inputs
// (playbacks) through introspection of the shared context; its change
// events through the context's subscription.
class PulseAudioActivity final : public AudioActivity
{
public:
    explicit PulseAudioActivity(std::shared_ptr<PulseAudioContext> context);
    ~PulseAudioActivity() override;

    [[nodiscard]] std::expected<QList<AudioActivityStream>, int> streams() override;
    void watch(std::function<void()> changed) override;

private:
    struct Watch;
    std::shared_ptr<PulseAudioContext> m_context;
    std::shared_ptr<Watch> m_watch;
};

} // namespace Tessaline::Platform
