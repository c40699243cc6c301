#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tessaline {

// The one lookup of the images of outside services. Images are read from the
// application's resource folder (AppResources::root()) or, for the calendar,
// from the desktop; each is read at most once after it has been found and
// then kept for the life of the process (a process-wide cache that is never
// emptied, so an image stays shown after its file is deleted). What is not
// found is not remembered: the next lookup tries again, so a file that
// appears later is found then. Safe to call from any thread; only the main
// thread asks the desktop for the calendar's icon.
namespace AppImages {

// The image provider's id: sources are "image://tessaline-icons/icon/<name>"
// and "image://tessaline-icons/app/<key>".
inline constexpr const char *providerId = "tessaline-icons";

// The service image "Icons/<name>.webp", else "Icons/<name>.png". A null
// image when neither loads, or for a name that is not a plain file name.
[[nodiscard]] QImage icon(const QString &name);

// The image of a connected service by its key: "obsidian" reads
// "Icons/obsedian.webp"; "calendar" is the icon of the desktop's default
// application for text/calendar; "applenotes" has none (the notes are
// Tessaline's own folder store, which no desktop application opens); any
// other key is a connectable service's identifier and reads
// "SettingsDesign/assets/ios-apps/<key>.jpg".
[[nodiscard]] QImage connectedApp(const QString &key);

// The desktop's default calendar application's icon, through GIO and the
// icon theme; a null image when there is none. Not cached itself.
[[nodiscard]] QImage defaultCalendarApplicationIcon();

// The image sources for QML, or an empty text when no image is found now.
[[nodiscard]] QString iconSource(const QString &name);
[[nodiscard]] QString connectedAppSource(const QString &key);

// Gives `engine` the image provider of these sources, once per engine.
void installImageProvider(QQmlEngine *engine);

} // namespace AppImages

// The lookup for views, `AppIcons.iconSource("slackApp")`; making it gives
// the view's engine the image provider (it is not default-constructible, so
// QML makes it through create()).
class AppIcons : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit AppIcons(QQmlEngine *engine, QObject *parent = nullptr);
    static AppIcons *create(QQmlEngine *engine, QJSEngine *);

    Q_INVOKABLE [[nodiscard]] static QString iconSource(const QString &name) { return AppImages::iconSource(name); }
    Q_INVOKABLE [[nodiscard]] static QString connectedAppSource(const QString &key)
    {
        return AppImages::connectedAppSource(key);
    }
};

} // namespace Tessaline
