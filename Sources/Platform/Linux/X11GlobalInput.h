#pragma once

#include "Platform/GlobalInput.h"

#include <QHash>
#include <QList>

#include <array>
#include <memory>
#include <utility>

namespace Tessaline::Platform {

// Global input on X11: XInput 2.2 raw button and key events (and raw motion
// while someone listens to pointerMoved) selected on the root window of a
// connection of our own, read on a thread of our own, and posted to the main
// thread. Raw events reach every client that asks for them, whichever window
// has the focus or a grab, and take nothing away from it.
//
// Raw events carry no position. ButtonEvent::position comes from the RECORD
// extension, which reports each press and release with the root position at
// which it happened (recorded on a second connection and matched to the raw
// event by order and time); without the extension it is where the pointer is
// when the reader asks. At every press and release the reader also asks the
// server where the pointer is now (ButtonEvent::currentPosition) and which
// top-level window it is over (the window the press goes to, as input
// regions decide), so onOwnWindow says whether one of this application's
// windows gets it. Positions are logical pixels. Scroll buttons (4 to 7) are
// not reported.
class X11GlobalInput final : public GlobalInput
{
    Q_OBJECT
public:
    explicit X11GlobalInput(QObject *parent = nullptr);
    ~X11GlobalInput() override;

    [[nodiscard]] bool isAvailable() const override { return m_available; }
    [[nodiscard]] ModifierKeys heldModifiers() const override { return m_held; }
    // Asks the server's key map (QueryKeymap) on the reader's connection.
    [[nodiscard]] bool isKeyDown(ModifierKey key) const override;

    // The modifier key a keyboard symbol names, if any.
    [[nodiscard]] static ModifierKeys modifierFor(std::uint32_t symbol);
    // Qt's name for the key of an unshifted keyboard symbol; 0 when none.
    [[nodiscard]] static int qtKeyFor(std::uint32_t symbol);
    // Buttons 4 to 7 scroll.
    [[nodiscard]] static bool isScrollButton(int number) { return number >= 4 && number <= 7; }
    [[nodiscard]] static MouseButton buttonFor(int number);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    class Reader;
    friend class Reader;

    void deliverButton(bool pressed, int number, QPointF native, QPointF currentNative, std::array<quint32, 2> windows,
                       std::uint64_t time);
    void deliverKey(bool pressed, std::uint32_t code, std::uint32_t symbol, std::uint64_t time);
    void deliverInitialKeys(const QList<std::pair<std::uint32_t, std::uint32_t>> &keys);
    void updateHeld(std::uint64_t time, ModifierKeys changed);
    void deliverMotion(QPointF native);
    void updateMotionWatch();

    std::unique_ptr<Reader> m_reader;
    bool m_available = false;
    ModifierKeys m_held;
    // The keys down now, with the modifier each one is.
    QHash<std::uint32_t, ModifierKeys> m_pressed;
};

} // namespace Tessaline::Platform
