#pragma once

#include <QFlags>
#include <QObject>
#include <QPointF>

#include <cstdint>

namespace Tessaline::Platform {

// The physical modifier keys, left and right apart. `menu` is the key that
// stands in for the function key, which X11 cannot see.
enum class ModifierKey : std::uint16_t {
    leftShift = 1 << 0,
    rightShift = 1 << 1,
    leftControl = 1 << 2,
    rightControl = 1 << 3,
    leftAlt = 1 << 4,
    rightAlt = 1 << 5,
    leftSuper = 1 << 6,
    rightSuper = 1 << 7,
    menu = 1 << 8,
};
Q_DECLARE_FLAGS(ModifierKeys, ModifierKey)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModifierKeys)

enum class MouseButton {
    left,
    right,
    middle,
    // Any further button (back, forward, …); scrolling is not a button here.
    other,
};

// Event times are the desktop's input timestamps in milliseconds: they order
// events and measure holds, they are not wall-clock times.
struct ButtonEvent
{
    MouseButton button = MouseButton::left;
    // The desktop's own button number (1 left, 2 middle, 3 right, 8, 9, …).
    int number = 1;
    // Where the press (or release) happened: logical pixels, global,
    // top-left origin.
    QPointF position;
    // Where the pointer is as the event is read, in the same coordinates:
    // elsewhere than `position` when the pointer moved on in between.
    QPointF currentPosition;
    // The press went to one of this application's own windows.
    bool onOwnWindow = false;
    std::uint64_t time = 0;
};

struct KeyEvent
{
    // The key as Qt names it (Qt::Key_Escape, Qt::Key_A, Qt::Key_Shift, …),
    // from the keyboard layout's unshifted symbol; 0 when Qt has no name.
    int key = 0;
    // The desktop's symbol and key code, for keys Qt has no name for.
    std::uint32_t nativeSymbol = 0;
    std::uint32_t nativeCode = 0;
    // The modifier keys held when the key went down or up (the key itself
    // not included).
    ModifierKeys modifiers;
    // The modifier key this key is; none for every other key.
    ModifierKeys modifier;
    // The key was already down: an automatic repeat.
    bool isRepeat = false;
    std::uint64_t time = 0;
};

// Input seen system-wide, whichever application has the focus: the one
// source of global pointer and keyboard events for every component (clicks
// at the screen edge and outside the notch, Escape, the hold-key hotkeys,
// dictation, pointer tracking). Events are delivered on the main thread in
// the order they happened. Listening never takes an event away from the
// application it goes to.
class GlobalInput : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalInput() override = default;

    // Whether the desktop lets the application watch global input (on X11:
    // the server offers XInput 2.2). Without it no signal is ever emitted.
    [[nodiscard]] virtual bool isAvailable() const = 0;
    // The modifier keys held right now, as the events delivered so far tell.
    [[nodiscard]] virtual ModifierKeys heldModifiers() const = 0;
    // Whether the key is physically down now, asked of the desktop itself
    // (the X server's key map) rather than read from the events delivered
    // so far; false without global input.
    [[nodiscard]] virtual bool isKeyDown(ModifierKey key) const = 0;

Q_SIGNALS:
    void buttonPressed(const Tessaline::Platform::ButtonEvent &event);
    void buttonReleased(const Tessaline::Platform::ButtonEvent &event);
    void keyPressed(const Tessaline::Platform::KeyEvent &event);
    void keyReleased(const Tessaline::Platform::KeyEvent &event);
    // The set of held modifier keys changed: `changed` is the key whose going
    // down or up changed it, `time` that key event's time.
    void modifiersChanged(Tessaline::Platform::ModifierKeys held, std::uint64_t time,
                          Tessaline::Platform::ModifierKeys changed);
    // The pointer moved (logical pixels, global). Pointer tracking costs a
    // little on every move, so implementations watch motion only while this
    // signal has a receiver, and coalesce bursts of moves into one.
    void pointerMoved(QPointF position);
};

} // namespace Tessaline::Platform
