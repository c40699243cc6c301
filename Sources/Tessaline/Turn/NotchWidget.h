#pragma once

#include <QMetaType>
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

// The icon of a widget header or of a service choice: a symbol of the
// catalogue, or the mark of a service. A service is drawn from its image in
// the resource folder when there is one, else from its drawn Google mark,
// the connected-service image of a local app, or its fallback symbol.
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
    // The icon of a case name ("googleCalendar"; "symbol" with its symbol's
    // name); nothing for any other name.
    [[nodiscard]] static std::optional<WidgetIcon> fromName(const QString &caseName, const QString &symbolName = {});
    // The icon of a connected service or a local app by its id ("gmail",
    // "googlecalendar", "applecalendar", "applenotes"); nothing for any
    // other id.
    [[nodiscard]] static std::optional<WidgetIcon> forService(const QString &id);
    // The case name ("googleCalendar"), which views switch on.
    [[nodiscard]] QString name() const;

    // The service image's name in the resource folder's "Icons"
    // ("slackApp"); none for symbols and the two local apps.
    [[nodiscard]] std::optional<QString> assetName() const;
    // The drawn mark of a Google case without its image, by its view's name
    // ("GmailMark"); none for the other cases.
    [[nodiscard]] std::optional<QString> markName() const;
    // The connected-service image key the local apps use ("applenotes",
    // "calendar"); none for the other cases.
    [[nodiscard]] std::optional<QString> connectedAppKey() const;
    // The symbol drawn when there is neither image nor mark: the carried
    // name for `symbol`.
    [[nodiscard]] QString fallbackSymbol() const;
    // The share of its view's size an image or a mark takes: 0.84 for
    // googleSheets and google, else 1.
    [[nodiscard]] double frameScale() const;
    // Whether an image (not a drawn mark, not a symbol) exists for the icon
    // now.
    [[nodiscard]] bool hasAppIcon() const;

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
// (`QQuickItem *makeContent(QQuickItem *parent) const`). It may ask for the
// widget's hints with members of these names; those it leaves out are
// absent or off:
//   std::optional<double> preferredWidth() const, preferredHeight() const,
//   bool replacesRepeats() const, hidesSearchInput() const.
template<typename Payload>
concept WidgetPayload = requires(const Payload &payload, QQuickItem *parent) {
    { Payload::kindName() } -> std::convertible_to<QString>;
    { payload.makeContent(parent) } -> std::convertible_to<QQuickItem *>;
};

// One widget under an answer: its identity, the hints its record asks for,
// its kind, and the maker of its view. Made only from a record, through
// make(), which takes the hints from the record.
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
    // Makes the widget's view on the main thread, under `parent`. Copies of
    // the widget share the record.
    std::function<QQuickItem *(QQuickItem *parent)> build;
    // The record the widget was made from, shared by its copies.
    std::shared_ptr<const void> record;

    // The record, when the widget was made from one of this kind.
    template<WidgetPayload Payload>
    [[nodiscard]] const Payload *payload() const
    {
        return kind == Payload::kindName() ? static_cast<const Payload *>(record.get()) : nullptr;
    }

    template<WidgetPayload Payload>
    [[nodiscard]] static NotchWidget make(Payload payload)
    {
        NotchWidget widget;
        widget.id = QUuid::createUuid();
        widget.kind = Payload::kindName();
        if constexpr (requires { { payload.preferredWidth() } -> std::convertible_to<std::optional<double>>; })
            widget.preferredWidth = payload.preferredWidth();
        if constexpr (requires { { payload.preferredHeight() } -> std::convertible_to<std::optional<double>>; })
            widget.preferredHeight = payload.preferredHeight();
        if constexpr (requires { { payload.replacesRepeats() } -> std::convertible_to<bool>; })
            widget.replacesRepeats = payload.replacesRepeats();
        if constexpr (requires { { payload.hidesSearchInput() } -> std::convertible_to<bool>; })
            widget.hidesSearchInput = payload.hidesSearchInput();
        auto record = std::make_shared<const Payload>(std::move(payload));
        widget.build = [record](QQuickItem *parent) { return record->makeContent(parent); };
        widget.record = std::move(record);
        return widget;
    }
};

// The count texts of widget headers ("3 events").
namespace WidgetCount {
// Nothing for a count below 1; else the count, a space and the noun, with an
// "s" unless the count is 1.
[[nodiscard]] std::optional<QString> of(qint64 count, const QString &noun);
} // namespace WidgetCount

} // namespace Tessaline

Q_DECLARE_METATYPE(Tessaline::NotchWidget)
