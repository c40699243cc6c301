#pragma once

#include "Platform/SystemSound.h"

struct ca_context;

namespace Tessaline::Platform {

// The sounds of the freedesktop sound theme, played through libcanberra
// (which reaches PulseAudio or PipeWire): "Glass" is the theme's
// "complete" event. A name without a sound of its own plays nothing.
class CanberraSystemSound final : public SystemSound
{
public:
    CanberraSystemSound();
    ~CanberraSystemSound() override;
    CanberraSystemSound(const CanberraSystemSound &) = delete;
    CanberraSystemSound &operator=(const CanberraSystemSound &) = delete;

    void play(const QString &name) override;

    // The sound theme's event for a system sound name; empty for none.
    [[nodiscard]] static QString eventFor(const QString &name);

private:
    ca_context *m_context = nullptr;
};

} // namespace Tessaline::Platform
