#pragma once

#include <QString>

namespace Tessaline::Platform {

// Keystrokes Tessaline types into whatever application has the keyboard
// focus. There is no copy chord: a Ctrl+C would interrupt the program
// running in a terminal.
class SyntheticKeys
{
public:
    enum class Chord {
        paste,         // Ctrl+V
        terminalPaste, // Ctrl+Shift+V, a terminal's paste
    };

    virtual ~SyntheticKeys() = default;

    // Presses and releases the chord; false when the keyboard has no key
    // for it or the keystrokes could not be sent.
    virtual bool post(Chord chord) = 0;

    // Whether a window of this class (WM_CLASS, lower-cased) is a terminal,
    // whose paste is Ctrl+Shift+V.
    [[nodiscard]] static bool isTerminal(const QString &windowClass);
    // The paste chord of a window of this class.
    [[nodiscard]] static Chord pasteChord(const QString &windowClass)
    {
        return isTerminal(windowClass) ? Chord::terminalPaste : Chord::paste;
    }
};

} // namespace Tessaline::Platform
