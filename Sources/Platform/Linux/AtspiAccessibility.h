#pragma once

#include "Platform/Accessibility.h"

#include <memory>

namespace Tessaline::Platform {

// Accessibility over AT-SPI, the desktop's accessibility bus (libatspi).
//
// - Every exchange with another application is bounded by callTimeoutMs
//   (libatspi's own time-out, set once for the process).
// - The focused element of a process is the one its last focus event named
//   while it still has the focus (focus events are followed from the first
//   turn of the event loop after construction, or from the first call), else
//   the focused element found by a bounded search of the process's active
//   window. The element the last focus event named stays known after it has
//   lost the focus, until it goes (`lastFocusedElement`).
// - Tessaline's own process is never asked: a call into our own bridge from
//   the main thread would wait for itself. It reads as having no elements.
//   A focus event is filed under its application's bus name without any
//   call; the process behind a bus name is asked of the bus daemon (for a
//   focus event without waiting, the event kept until the answer; else for
//   at most callTimeoutMs), and our own process's focus events are dropped.
// - AT-SPI counts text positions in code points; they are converted to and
//   from UTF-16 code units against the element's text. (Qt 6.4's own bridge
//   counts UTF-16 units instead, so its positions after a character beyond
//   the Basic Multilingual Plane come out too far; the selected text is
//   asked of the application between its own positions and is right
//   either way.)
// - Rectangles are asked for in screen coordinates (X11 device pixels) and
//   turned into Qt's logical pixels with X11Coordinates.
//
// Main thread only; libatspi dispatches its events from the GLib main
// context that Qt's event loop runs.
class AtspiAccessibility final : public Accessibility
{
public:
    AtspiAccessibility();
    ~AtspiAccessibility() override;

    [[nodiscard]] AccessibleElementRef focusedElement(qint64 pid) override;
    [[nodiscard]] AccessibleElementRef activeWindow(qint64 pid) override;
    [[nodiscard]] AccessibleElementRef lastFocusedElement(qint64 pid) override;
    [[nodiscard]] std::optional<Role> role(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<bool> isEditable(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> selectedText(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<TextRange> selectedRange(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> valueText(const AccessibleElementRef &element) override;
    bool setSelectedRange(const AccessibleElementRef &element, TextRange range) override;
    bool grabFocus(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QRectF> frame(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QRectF> caretBounds(const AccessibleElementRef &element, qsizetype offset) override;
    [[nodiscard]] std::optional<bool> pasteMenuItemEnabled(qint64 pid) override;
    [[nodiscard]] AccessibleElementRef elementAtPoint(qint64 pid, QPointF point) override;
    [[nodiscard]] AccessibleElementRef parent(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> roleName(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> name(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> description(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> link(const AccessibleElementRef &element) override;
    [[nodiscard]] QStringList actionNames(const AccessibleElementRef &element) override;
    [[nodiscard]] std::optional<QString> attribute(const AccessibleElementRef &element, const QString &name) override;
    [[nodiscard]] bool hasEditableText(const AccessibleElementRef &element) override;
    void exposeFullTree(qint64 pid) override;

    // Text positions between AT-SPI's code points and QString's UTF-16
    // units, within `text` (clamped to its ends; a unit inside a surrogate
    // pair counts as the pair's start).
    [[nodiscard]] static qsizetype utf16Offset(const QString &text, qsizetype codePoints);
    [[nodiscard]] static qsizetype codePointOffset(const QString &text, qsizetype utf16);

    // Whether a key binding as applications report it ("Ctrl+V",
    // "<Control>v", GTK's "mnemonic;path;accelerator") holds Ctrl+V alone.
    [[nodiscard]] static bool isControlV(const QString &keyBinding);

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace Tessaline::Platform
