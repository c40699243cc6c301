#pragma once

#include "Platform/InputIdle.h"

namespace Tessaline::Platform {

// The X server's own idle time (XScreenSaverQueryInfo of the MIT screen
// saver extension) on the application's X connection; nothing without an X
// connection or the extension.
class XScreenSaverInputIdle final : public InputIdle
{
public:
    XScreenSaverInputIdle();

    [[nodiscard]] std::optional<double> secondsSinceLastInput() const override;

private:
    bool m_available = false;
};

} // namespace Tessaline::Platform
