#pragma once

#include "Platform/Accessibility.h"

#include <QHash>
#include <QList>
#include <QSet>

namespace Tessaline::Testing {

// Other applications' user interfaces in memory: for each process its
// focused element, its active window and its Paste menu item. Elements are
// plain records a test sets up and reads back; each remembers how often its
// text was read, so a test can tell that a field was never read.
class FakeAccessibility final : public Platform::Accessibility
{
public:
    struct Element final : Platform::AccessibleElement
    {
        // Nothing: the read fails.
        std::optional<Role> role = Role::entry;
        std::optional<bool> editable = true;
        // Nothing: the element holds no text.
        std::optional<QString> text = QString();
        // The selection; without one the caret stands at `caret`.
        std::optional<TextRange> selection;
        // Some applications report the range of a selection but not its text.
        bool reportsSelectedText = true;
        qsizetype caret = 0;
        std::optional<QRectF> frame;
        // Where the caret is drawn: a fixed rectangle, else the edge of the
        // character at the caret, each `characterWidth` wide from `textOrigin`.
        std::optional<QRectF> caretRect;
        QPointF textOrigin;
        double characterWidth = 8;
        double lineHeight = 16;
        bool acceptsSelection = true;
        bool acceptsFocus = true;
        mutable int textReads = 0;
        // What the pointer context reads.
        std::shared_ptr<Element> parent;
        std::optional<QString> roleName;
        std::optional<QString> name;
        std::optional<QString> description;
        std::optional<QString> link;
        // What the screen targeting reads.
        QStringList actions;
        QHash<QString, QString> attributes;
        bool editableText = false;
        // Answered by elementAtPoint() before `atPoint`, by probe point.
        QList<std::pair<QRectF, std::shared_ptr<Element>>> regions;
    };
    using ElementPtr = std::shared_ptr<Element>;

    QHash<qint64, ElementPtr> focused;
    QHash<qint64, ElementPtr> windows;
    // The element at any point of a process's windows.
    QHash<qint64, ElementPtr> atPoint;
    // Nothing: no Paste item can be read.
    QHash<qint64, std::optional<bool>> pasteItems;
    QList<qint64> exposedTrees;
    QList<std::pair<const Element *, TextRange>> selectionsSet;
    QList<const Element *> focusGrabs;

    static ElementPtr element() { return std::make_shared<Element>(); }

    FakeAccessibility() = default;
    FakeAccessibility(const FakeAccessibility &) = delete;
    FakeAccessibility &operator=(const FakeAccessibility &) = delete;
    // A window holds its regions' elements and they hold it as their
    // parent: the trees this fake answered with are taken apart, so they
    // go with it.
    ~FakeAccessibility() override
    {
        QList<ElementPtr> pending;
        for (const auto *roots : {&focused, &windows, &atPoint})
            for (const ElementPtr &root : *roots)
                pending << root;
        QSet<Element *> seen;
        while (!pending.isEmpty()) {
            const ElementPtr at = pending.takeLast();
            if (!at || seen.contains(at.get()))
                continue;
            seen.insert(at.get());
            for (const auto &[frame, element] : std::as_const(at->regions))
                pending << element;
            if (at->parent)
                pending << at->parent;
            at->regions.clear();
            at->parent.reset();
        }
    }
    static ElementPtr textField(const QString &text, std::optional<TextRange> selection = std::nullopt)
    {
        ElementPtr field = element();
        field->text = text;
        field->selection = selection;
        field->caret = text.size();
        return field;
    }

    [[nodiscard]] Platform::AccessibleElementRef focusedElement(qint64 pid) override { return focused.value(pid); }
    [[nodiscard]] Platform::AccessibleElementRef activeWindow(qint64 pid) override { return windows.value(pid); }
    [[nodiscard]] std::optional<Role> role(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = of(element);
        return e ? e->role : std::nullopt;
    }
    [[nodiscard]] std::optional<bool> isEditable(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = of(element);
        return e ? e->editable : std::nullopt;
    }
    [[nodiscard]] std::optional<QString> selectedText(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = read(element);
        if (!e || !e->text)
            return std::nullopt;
        if (!e->selection || e->selection->length == 0 || !e->reportsSelectedText)
            return QString();
        return e->text->mid(e->selection->location, e->selection->length);
    }
    [[nodiscard]] std::optional<TextRange> selectedRange(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = read(element);
        if (!e || !e->text)
            return std::nullopt;
        return e->selection.value_or(TextRange{e->caret, 0});
    }
    [[nodiscard]] std::optional<QString> valueText(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = read(element);
        return e ? e->text : std::nullopt;
    }
    bool setSelectedRange(const Platform::AccessibleElementRef &element, TextRange range) override
    {
        auto *e = const_cast<Element *>(of(element));
        if (!e || !e->acceptsSelection)
            return false;
        e->selection = range;
        selectionsSet.append({e, range});
        return true;
    }
    bool grabFocus(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = of(element);
        if (!e || !e->acceptsFocus)
            return false;
        focusGrabs << e;
        return true;
    }
    [[nodiscard]] std::optional<QRectF> frame(const Platform::AccessibleElementRef &element) override
    {
        const Element *e = of(element);
        return e ? e->frame : std::nullopt;
    }
    [[nodiscard]] std::optional<QRectF> caretBounds(const Platform::AccessibleElementRef &element,
                                                    qsizetype offset) override
    {
        const Element *e = of(element);
        if (!e)
            return std::nullopt;
        if (e->caretRect)
            return e->caretRect;
        if (!e->text || e->text->isEmpty() || offset < 0 || offset > e->text->size())
            return std::nullopt;
        return QRectF(e->textOrigin.x() + double(offset) * e->characterWidth, e->textOrigin.y(), 0, e->lineHeight);
    }
    [[nodiscard]] std::optional<bool> pasteMenuItemEnabled(qint64 pid) override
    {
        return pasteItems.value(pid, std::nullopt);
    }
    [[nodiscard]] Platform::AccessibleElementRef elementAtPoint(qint64 pid, QPointF point) override
    {
        probes << point;
        if (const ElementPtr window = atPoint.value(pid))
            for (const auto &[area, element] : std::as_const(window->regions))
                if (area.contains(point))
                    return element;
        return atPoint.value(pid);
    }
    [[nodiscard]] Platform::AccessibleElementRef parent(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = dynamic_cast<const Element *>(element.get());
        return e ? e->parent : nullptr;
    }
    [[nodiscard]] std::optional<QString> roleName(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = dynamic_cast<const Element *>(element.get());
        return e ? e->roleName : std::nullopt;
    }
    [[nodiscard]] std::optional<QString> name(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = dynamic_cast<const Element *>(element.get());
        return e ? e->name : std::nullopt;
    }
    [[nodiscard]] std::optional<QString> description(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = dynamic_cast<const Element *>(element.get());
        return e ? e->description : std::nullopt;
    }
    [[nodiscard]] std::optional<QString> link(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = dynamic_cast<const Element *>(element.get());
        return e ? e->link : std::nullopt;
    }
    [[nodiscard]] QStringList actionNames(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = of(element);
        return e ? e->actions : QStringList();
    }
    [[nodiscard]] std::optional<QString> attribute(const Platform::AccessibleElementRef &element,
                                                   const QString &key) override
    {
        const auto *e = of(element);
        if (!e || !e->attributes.contains(key))
            return std::nullopt;
        return e->attributes.value(key);
    }
    [[nodiscard]] bool hasEditableText(const Platform::AccessibleElementRef &element) override
    {
        const auto *e = of(element);
        return e && e->editableText;
    }
    // Where elementAtPoint() asked, in order.
    QList<QPointF> probes;
    void exposeFullTree(qint64 pid) override { exposedTrees << pid; }

private:
    static const Element *of(const Platform::AccessibleElementRef &element)
    {
        return dynamic_cast<const Element *>(element.get());
    }
    static const Element *read(const Platform::AccessibleElementRef &element)
    {
        const Element *e = of(element);
        if (e)
            ++e->textReads;
        return e;
    }
};

} // namespace Tessaline::Testing
