#pragma once

#include "Platform/OutputVolume.h"

#include <QList>

namespace Tessaline::Testing {

// An output device whose volume the test sets and reads back; none cannot
// be read (writes then change nothing the test can read).
class FakeOutputVolume final : public Platform::OutputVolume
{
public:
    std::optional<double> level = 0.8;
    QList<double> written;

    [[nodiscard]] std::optional<double> volume() const override { return level; }
    void setVolume(double value) override
    {
        written << value;
        if (level)
            level = value;
    }
};

} // namespace Tessaline::Testing
