#pragma once

#include "Platform/GlobalInput.h"

#include <optional>

namespace Tessaline::Testing {

// Global input that the test types and clicks.
class FakeGlobalInput final : public Platform::GlobalInput
{
public:
    bool available = true;
    Platform::ModifierKeys held;

    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] Platform::ModifierKeys heldModifiers() const override { return held; }

    // A press at `at`; the pointer is at `pointerNow` (when given) by the
    // time the press is read.
    void press(QPointF at, Platform::MouseButton button = Platform::MouseButton::left, bool onOwnWindow = false,
               std::optional<QPointF> pointerNow = std::nullopt)
    {
        Platform::ButtonEvent event;
        event.button = button;
        event.number = button == Platform::MouseButton::left ? 1 : button == Platform::MouseButton::right ? 3 : 2;
        event.position = at;
        event.currentPosition = pointerNow.value_or(at);
        event.onOwnWindow = onOwnWindow;
        Q_EMIT buttonPressed(event);
    }

    // A key pressed in whatever application has the keyboard.
    void pressKey(int qtKey)
    {
        Platform::KeyEvent event;
        event.key = qtKey;
        Q_EMIT keyPressed(event);
    }
};

} // namespace Tessaline::Testing
