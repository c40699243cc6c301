#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace Tessaline {

// The icon of an outside service the assistant works with, shown beside the
// conversation's activity line: the service's image (the resource folder's
// for the connectable services and Obsidian, the desktop calendar
// application's icon for the calendar; the notes have none), through the one
// image lookup (AppImages) and its cache, or a placeholder.
namespace ConnectedAppIcon {

struct App
{
    enum class Kind {
        // A connectable service; `connectable` is its toolkit identifier.
        connectable,
        obsidian,
        calendar,
        appleNotes,
    };
    Kind kind = Kind::calendar;
    QString connectable;

    friend bool operator==(const App &, const App &) = default;
};

// The mark of a status event's app: "obsidian", "calendar" and "applenotes"
// name the local marks; any other text names a connectable service by its
// toolkit identifier, or nothing.
[[nodiscard]] std::optional<App> forStatusApp(const std::optional<QString> &app);

// The case name of the mark, for views ("connectable", "obsidian", …).
[[nodiscard]] QString caseName(App::Kind kind);

// The key its image is looked up and cached under: the service's identifier,
// "obsidian", "calendar", "applenotes". forStatusApp() reads it back.
[[nodiscard]] QString cacheKey(const App &app);
// The name it is spoken by: the service's title, "Obsidian", "Calendar",
// "Local Notes".
[[nodiscard]] QString accessibilityName(const App &app);
// Its image; a null image when none is found (the next call looks again).
[[nodiscard]] QImage image(const App &app);
// The corner radius it is clipped to at `size`: 0.24 × size, none for the
// calendar and the notes, whose desktop icons bring their own shape.
[[nodiscard]] double cornerRadius(const App &app, double size);
// The placeholder symbol drawn without an image.
inline const QString placeholderSymbol = QStringLiteral("app.fill");

} // namespace ConnectedAppIcon

// The icon for QML (ConnectedAppIcon.qml): `ConnectedAppIcons.look(key, 40)`
// gives {source (empty without an image), radius, name} for a cache key.
// Making it gives the view's engine the image provider.
class ConnectedAppIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString placeholderSymbol READ placeholderSymbol CONSTANT)
public:
    // Not default-constructible, so that QML makes it through create().
    explicit ConnectedAppIcons(QQmlEngine *engine, QObject *parent = nullptr);
    static ConnectedAppIcons *create(QQmlEngine *engine, QJSEngine *);

    [[nodiscard]] static QString placeholderSymbol() { return ConnectedAppIcon::placeholderSymbol; }
    Q_INVOKABLE [[nodiscard]] static QVariantMap look(const QString &key, double size);
};

} // namespace Tessaline
