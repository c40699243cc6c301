#pragma once

#include <QString>
#include <QUuid>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>

class QObject;
class QQuickItem;

namespace Tessaline {

// A card view of the Tessaline.Widgets module ("<viewName>.qml") with
// `model` as its model property, under `parent` in parent's QML engine and
// context; nothing when the view cannot be loaded or made. The caller keeps
// the model.
[[nodiscard]] QQuickItem *makeWidgetView(QQuickItem *parent, const QString &viewName, QObject *model);
// The same for a shared model, which the view then keeps alive while it
// exists.
[[nodiscard]] QQuickItem *makeWidgetView(QQuickItem *parent, const QString &viewName, std::shared_ptr<QObject> model);

// The mark of a widget card: a symbol of the catalogue, or an app's own mark.
struct WidgetIcon
{
    enum class Mark {
        symbol,
        gmail,
        googleCalendar,
        googleDrive,
        googleDocs,
        googleSheets,
        google,
        slack,
        notion,
        todoist,
        linear,
        github,
        finder,
        obsidian,
        appleNotes,
        appleCalendar,
    };

    Mark mark = Mark::symbol;
    // The symbol's name, for `symbol` only.
    QString symbolName;

    [[nodiscard]] static WidgetIcon symbol(QString name) { return {Mark::symbol, std::move(name)}; }
    [[nodiscard]] static WidgetIcon app(Mark mark) { return {mark, {}}; }
    // The case name ("googleCalendar"), which views switch on.
    [[nodiscard]] QString name() const;

    friend bool operator==(const WidgetIcon &, const WidgetIcon &) = default;
};

// The progress of an editable widget's write.
struct WidgetStatus
{
    enum class Kind { working, done, failed, idle };
    Kind kind = Kind::idle;
    QString text;

    [[nodiscard]] QString kindName() const;
    friend bool operator==(const WidgetStatus &, const WidgetStatus &) = default;
};

// The kind of widget data records: one record type per widget kind. A record
// type gives its kind's name (`static QString kindName()`, the type's name
// such as "ChartPayload") and makes its view on the main thread
// (`QQuickItem *makeContent(QQuickItem *parent) const`).
template<typename Payload>
concept WidgetPayload = requires(const Payload &payload, QQuickItem *parent) {
    { Payload::kindName() } -> std::convertible_to<QString>;
    { payload.makeContent(parent) } -> std::convertible_to<QQuickItem *>;
};

// One widget under an answer. Made from a payload record; the site that emits
// it sets the preferred sizes and the two flags of its kind.
struct NotchWidget
{
    QUuid id;
    // Points; absent means the view decides.
    std::optional<double> preferredWidth;
    std::optional<double> preferredHeight;
    // The payload type's name.
    QString kind;
    // A newer widget of the same kind replaces this one instead of adding a
    // second.
    bool replacesRepeats = false;
    // While shown, the question field is hidden.
    bool hidesSearchInput = false;
    // Makes the widget's view on the main thread, under `parent`.
    std::function<QQuickItem *(QQuickItem *parent)> build;

    template<WidgetPayload Payload>
    [[nodiscard]] static NotchWidget make(Payload payload)
    {
        NotchWidget widget;
        widget.id = QUuid::createUuid();
        widget.kind = Payload::kindName();
        widget.build = [payload = std::move(payload)](QQuickItem *parent) { return payload.makeContent(parent); };
        return widget;
    }
};

} // namespace Tessaline
