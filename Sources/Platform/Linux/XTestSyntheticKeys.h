#pragma once

#include "Platform/SyntheticKeys.h"

#include <memory>

namespace Tessaline::Platform {

// Keystrokes through the X server's XTEST extension, on a connection of our
// own: they reach the window with the keyboard focus as if typed. The keys
// come from the keyboard map as it is at the moment of posting (the key
// that types "v", and the left Control and Shift keys).
class XTestSyntheticKeys final : public SyntheticKeys
{
public:
    XTestSyntheticKeys();
    ~XTestSyntheticKeys() override;

    bool post(Chord chord) override;

private:
    struct Connection;
    std::unique_ptr<Connection> m_connection;
};

} // namespace Tessaline::Platform
