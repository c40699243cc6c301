#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace Tessaline::Platform {

// The desktop's clipboard, which dictation borrows to paste and gives back.
// Main thread only.
class Pasteboard
{
public:
    // One item: every format of it that could be read, in the order its
    // owner offers them (format name, bytes).
    struct Item
    {
        std::vector<std::pair<QString, QByteArray>> values;
        friend bool operator==(const Item &, const Item &) = default;
    };

    virtual ~Pasteboard() = default;

    // What the clipboard holds now, in order. On X11 the clipboard holds one
    // item with every format its owner offers (the selection's own meta
    // targets left out); none when it has no owner.
    [[nodiscard]] virtual std::vector<Item> items() const = 0;
    // Empties the clipboard.
    virtual void clear() = 0;
    // Puts the items on the clipboard, each with its formats in order. The
    // X11 clipboard holds one item, the first.
    virtual void write(const std::vector<Item> &items) = 0;
    // Puts `text` on the clipboard as plain text.
    virtual void setText(const QString &text) = 0;
    // The clipboard's plain text; nothing when it has none.
    [[nodiscard]] virtual std::optional<QString> text() const = 0;
    // The text selected in any application right now (X11's PRIMARY
    // selection); nothing when no application owns a selection.
    [[nodiscard]] virtual std::optional<QString> selectedText() const = 0;
    // How often other applications have read content put on the clipboard
    // with setText(), since this pasteboard was made: a paste is done once
    // the application pasted into has read it.
    [[nodiscard]] virtual quint64 readsByOthers() const = 0;
};

} // namespace Tessaline::Platform
