#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Tessaline::Platform {

// One element of another application's accessibility tree, as the
// implementation that found it knows it. Shared: every copy names the same
// element, and the element stays readable for as long as a copy lives (or
// until its application lets it go, after which reads fail).
class AccessibleElement
{
public:
    virtual ~AccessibleElement() = default;
};

using AccessibleElementRef = std::shared_ptr<const AccessibleElement>;

// What Tessaline reads and does in other applications' user interfaces:
// their focused element, its text and selection, where it and its caret are
// on screen, and their Paste menu item. Whether Tessaline may use it at all
// is `PrivacyAccess`'s accessibility kind, which callers check first.
//
// Main thread only. Every call may wait for the other application, at most
// `callTimeout` for each of its exchanges with it; a read that fails or runs
// out of time answers nothing. Text positions are UTF-16 code units, the
// unit of QString; rectangles are global logical pixels, as Qt's.
class Accessibility
{
public:
    // The longest wait for one exchange with another application.
    static constexpr int callTimeoutMs = 250;

    // The kinds of element the paste target tells apart.
    enum class Role {
        passwordText, // a secure field, never read
        entry,        // a single-line text field
        text,         // a text area
        comboBox,
        slider,
        other,
        pushButton,
    };

    struct TextRange
    {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const TextRange &, const TextRange &) = default;
    };

    virtual ~Accessibility() = default;

    // The element of process `pid` that has the keyboard focus: the one its
    // focus changes last named, else the focused element of its active
    // window (a bounded search); nothing when neither is found.
    [[nodiscard]] virtual AccessibleElementRef focusedElement(qint64 pid) = 0;
    // The process's active window; nothing when none is found.
    [[nodiscard]] virtual AccessibleElementRef activeWindow(qint64 pid) = 0;
    // The element of process `pid` that its focus changes last gave the
    // focus, also once it has lost it again without another element taking
    // it, as to a keyboard grab (ours, while a hold key is down); nothing
    // when none was named or it has gone.
    [[nodiscard]] virtual AccessibleElementRef lastFocusedElement(qint64 pid)
    {
        Q_UNUSED(pid);
        return nullptr;
    }

    // Nothing when the element cannot be read.
    [[nodiscard]] virtual std::optional<Role> role(const AccessibleElementRef &element) = 0;
    // Whether the element says it takes typed text; nothing when its states
    // cannot be read.
    [[nodiscard]] virtual std::optional<bool> isEditable(const AccessibleElementRef &element) = 0;

    // The selected text ("" when nothing is selected); nothing when the
    // element holds no text.
    [[nodiscard]] virtual std::optional<QString> selectedText(const AccessibleElementRef &element) = 0;
    // The selection, or the caret as an empty range where nothing is
    // selected; nothing when the element holds no text.
    [[nodiscard]] virtual std::optional<TextRange> selectedRange(const AccessibleElementRef &element) = 0;
    // The element's whole text; nothing when it holds none.
    [[nodiscard]] virtual std::optional<QString> valueText(const AccessibleElementRef &element) = 0;
    // Selects `range` of the element's text; false when it could not.
    virtual bool setSelectedRange(const AccessibleElementRef &element, TextRange range) = 0;
    // Gives the element the keyboard focus within its application.
    virtual bool grabFocus(const AccessibleElementRef &element) = 0;

    // The element's frame on screen.
    [[nodiscard]] virtual std::optional<QRectF> frame(const AccessibleElementRef &element) = 0;
    // The caret standing before the character at `offset`: the leading edge
    // (width 0) of that character, or at the end of the text the trailing
    // edge of the last character; nothing when there is no character to
    // measure.
    [[nodiscard]] virtual std::optional<QRectF> caretBounds(const AccessibleElementRef &element, qsizetype offset) = 0;

    // Whether the process's menu bar has a Paste item bound to Ctrl+V and it
    // is enabled; nothing when no such item can be read.
    [[nodiscard]] virtual std::optional<bool> pasteMenuItemEnabled(qint64 pid) = 0;

    // The deepest element of process `pid`'s application at a screen point
    // (global logical pixels), descending from the window under it; nothing
    // when none is there.
    [[nodiscard]] virtual AccessibleElementRef elementAtPoint(qint64 pid, QPointF point) = 0;
    // The element that holds it; nothing at the application's root.
    [[nodiscard]] virtual AccessibleElementRef parent(const AccessibleElementRef &element) = 0;
    // The role as the desktop names it to the user ("push button"), the
    // element's name, its description, and the address it links to.
    [[nodiscard]] virtual std::optional<QString> roleName(const AccessibleElementRef &element) = 0;
    [[nodiscard]] virtual std::optional<QString> name(const AccessibleElementRef &element) = 0;
    [[nodiscard]] virtual std::optional<QString> description(const AccessibleElementRef &element) = 0;
    [[nodiscard]] virtual std::optional<QString> link(const AccessibleElementRef &element) = 0;

    // The names of the element's actions ("Press", "ShowMenu", …) as the
    // application gives them; none when it has no actions.
    [[nodiscard]] virtual QStringList actionNames(const AccessibleElementRef &element)
    {
        Q_UNUSED(element);
        return {};
    }
    // One of the element's object attributes ("placeholder-text",
    // "tooltip"); nothing when it has none of that name.
    [[nodiscard]] virtual std::optional<QString> attribute(const AccessibleElementRef &element, const QString &name)
    {
        Q_UNUSED(element);
        Q_UNUSED(name);
        return std::nullopt;
    }
    // Whether the element's text can be edited through the accessibility
    // interface itself (AT-SPI's EditableText).
    [[nodiscard]] virtual bool hasEditableText(const AccessibleElementRef &element)
    {
        Q_UNUSED(element);
        return false;
    }

    // Asks the process to expose its whole tree to the reads that follow.
    // Linux applications expose it whenever assistive technologies are on,
    // so this does nothing there.
    virtual void exposeFullTree(qint64 pid) = 0;
};

} // namespace Tessaline::Platform
