#pragma once

#include "Platform/SystemSound.h"

#include <QStringList>

namespace Tessaline::Testing {

// Records the names of the sounds played, in order.
class FakeSystemSound final : public Platform::SystemSound
{
public:
    void play(const QString &name) override { played << name; }

    QStringList played;
};

} // namespace Tessaline::Testing
