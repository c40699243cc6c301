#pragma once

#include "Platform/OutputVolume.h"

#include <QList>

#include <array>

namespace Tessaline::Testing {

// An output device whose volume the test sets and reads back; none cannot
// be read (writes then change nothing the test can read). `channels` are
// elements 1 and 2 (none: the device has no such channel); `mainWrites`
// false makes the main element refuse writes; `mute` is the main switch
// (none: the device has none).
class FakeOutputVolume final : public Platform::OutputVolume
{
public:
    std::optional<double> level = 0.8;
    QList<double> written;
    bool present = true;
    bool mainWrites = true;
    std::array<std::optional<double>, 2> channels{};
    std::array<bool, 2> channelWrites{true, true};
    std::optional<bool> mute = false;
    QList<int> channelWritten;

    [[nodiscard]] std::optional<double> volume() const override { return present ? level : std::nullopt; }
    void setVolume(double value) override
    {
        written << value;
        if (level)
            level = value;
    }
    [[nodiscard]] bool hasDevice() const override { return present; }
    [[nodiscard]] std::optional<double> elementVolume(int element) const override
    {
        if (!present)
            return std::nullopt;
        if (element == 0)
            return level;
        return element <= 2 ? channels[std::size_t(element - 1)] : std::nullopt;
    }
    bool setElementVolume(int element, double value) override
    {
        if (!present)
            return false;
        if (element == 0) {
            if (!mainWrites || !level)
                return false;
            setVolume(value);
            return true;
        }
        channelWritten << element;
        auto &channel = channels[std::size_t(element - 1)];
        if (!channel || !channelWrites[std::size_t(element - 1)])
            return false;
        channel = value;
        return true;
    }
    [[nodiscard]] std::optional<bool> elementMuted(int element) const override
    {
        return present && element == 0 ? mute : std::nullopt;
    }
    bool setElementMuted(int element, bool value) override
    {
        if (!present || element != 0 || !mute)
            return false;
        mute = value;
        return true;
    }
};

} // namespace Tessaline::Testing
