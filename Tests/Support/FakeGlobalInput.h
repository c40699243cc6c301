#pragma once

#include "Platform/GlobalInput.h"

#include <optional>

namespace Tessaline::Testing {

// Global input that the test types and clicks. Keys and modifier changes
// are scripted with their times; what the desktop answers when asked
// whether a key is down is the test's own `down`, which follows the
// scripted modifier keys unless the test sets it apart.
class FakeGlobalInput final : public Platform::GlobalInput
{
public:
    bool available = true;
    Platform::ModifierKeys held;
    // The keys the desktop reports down when asked (isKeyDown).
    Platform::ModifierKeys down;
    // How often isKeyDown() was asked.
    mutable int keyStateQueries = 0;

    [[nodiscard]] bool isAvailable() const override { return available; }
    [[nodiscard]] Platform::ModifierKeys heldModifiers() const override { return held; }
    [[nodiscard]] bool isKeyDown(Platform::ModifierKey key) const override
    {
        ++keyStateQueries;
        return down.testFlag(key);
    }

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

    // A left press and a left release at `at` at `time` (milliseconds of
    // the desktop), the pointer there as they are read.
    void leftPress(QPointF at, std::uint64_t time)
    {
        Q_EMIT buttonPressed(leftButton(at, time));
    }
    void leftRelease(QPointF at, std::uint64_t time)
    {
        Q_EMIT buttonReleased(leftButton(at, time));
    }

    // A key pressed in whatever application has the keyboard, with the
    // modifiers held now.
    void pressKey(int qtKey, std::uint64_t time = 0)
    {
        Q_EMIT keyPressed(keyEvent(qtKey, time));
    }
    void releaseKey(int qtKey, std::uint64_t time = 0)
    {
        Q_EMIT keyReleased(keyEvent(qtKey, time));
    }

    // A modifier key goes down or up at `time` (milliseconds of the
    // desktop), with its key event and the change of the held set; the
    // desktop's key state follows.
    void pressModifier(Platform::ModifierKey key, std::uint64_t time)
    {
        Platform::KeyEvent event = keyEvent(qtKeyOf(key), time);
        event.modifier = key;
        event.modifiers = held & ~Platform::ModifierKeys(key);
        event.isRepeat = held.testFlag(key);
        down |= key;
        Q_EMIT keyPressed(event);
        changeHeld(held | key, time, key);
    }
    void releaseModifier(Platform::ModifierKey key, std::uint64_t time)
    {
        Platform::KeyEvent event = keyEvent(qtKeyOf(key), time);
        event.modifier = key;
        event.modifiers = held & ~Platform::ModifierKeys(key);
        down &= ~Platform::ModifierKeys(key);
        Q_EMIT keyReleased(event);
        changeHeld(held & ~Platform::ModifierKeys(key), time, key);
    }
    // One change of the held set as the desktop reports it, without key
    // events and without touching `down`: several keys at once, or a change
    // whose key state the test sets apart.
    void changeHeld(Platform::ModifierKeys keys, std::uint64_t time, Platform::ModifierKeys changed)
    {
        if (keys == held)
            return;
        held = keys;
        Q_EMIT modifiersChanged(keys, time, changed);
    }

    [[nodiscard]] static int qtKeyOf(Platform::ModifierKey key)
    {
        using Platform::ModifierKey;
        switch (key) {
        case ModifierKey::leftShift:
        case ModifierKey::rightShift: return Qt::Key_Shift;
        case ModifierKey::leftControl:
        case ModifierKey::rightControl: return Qt::Key_Control;
        case ModifierKey::leftAlt:
        case ModifierKey::rightAlt: return Qt::Key_Alt;
        case ModifierKey::leftSuper: return Qt::Key_Super_L;
        case ModifierKey::rightSuper: return Qt::Key_Super_R;
        case ModifierKey::menu: return Qt::Key_Menu;
        }
        return 0;
    }

private:
    [[nodiscard]] static Platform::ButtonEvent leftButton(QPointF at, std::uint64_t time)
    {
        Platform::ButtonEvent event;
        event.position = at;
        event.currentPosition = at;
        event.time = time;
        return event;
    }
    [[nodiscard]] Platform::KeyEvent keyEvent(int qtKey, std::uint64_t time) const
    {
        Platform::KeyEvent event;
        event.key = qtKey;
        event.modifiers = held;
        event.time = time;
        return event;
    }
};

} // namespace Tessaline::Testing
