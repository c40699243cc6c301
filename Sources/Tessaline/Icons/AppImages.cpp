// GLib's headers use "signals" as a field name; keep Qt's macro away from them.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include "Tessaline/Icons/AppImages.h"

#include "Tessaline/Settings/SettingsChrome.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QIcon>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QThread>

namespace Tessaline {

namespace {

// Names and keys become file names: letters, digits, "_" and "-" only.
bool isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(name).hasMatch();
}

struct Cache
{
    QMutex mutex;
    QHash<QString, QImage> images;
};

Cache &cache()
{
    static Cache shared;
    return shared;
}

std::optional<QImage> cached(const QString &key)
{
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    const auto it = c.images.constFind(key);
    if (it == c.images.cend())
        return std::nullopt;
    return *it;
}

QImage remember(const QString &key, const QImage &image)
{
    if (image.isNull())
        return image;
    Cache &c = cache();
    const QMutexLocker lock(&c.mutex);
    // Another thread may have found it first; the first image stays.
    return *c.images.insert(key, c.images.value(key, image));
}

// An image file under the resource folder; null when missing or unreadable.
QImage resource(const QString &relativePath)
{
    const QString root = AppResources::root();
    if (root.isEmpty())
        return {};
    return QImage(QDir(root).filePath(relativePath));
}

bool onMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QImage themedIcon(const char *name)
{
    const QIcon icon = QIcon::fromTheme(QString::fromUtf8(name));
    if (icon.isNull())
        return {};
    return icon.pixmap(QSize(256, 256)).toImage();
}

class Provider final : public QQuickImageProvider
{
public:
    Provider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        const qsizetype slash = id.indexOf(QLatin1Char('/'));
        const QString kind = id.left(slash);
        const QString name = id.mid(slash + 1);
        QImage image;
        if (kind == QLatin1String("icon"))
            image = AppImages::icon(name);
        else if (kind == QLatin1String("app"))
            image = AppImages::connectedApp(name);
        if (size)
            *size = image.size();
        if (!image.isNull() && requestedSize.isValid() && !requestedSize.isEmpty())
            image = image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
};

} // namespace

QImage AppImages::icon(const QString &name)
{
    if (!isPlainName(name))
        return {};
    const QString key = QStringLiteral("icon/") + name;
    if (const std::optional<QImage> image = cached(key))
        return *image;
    for (const QLatin1String extension : {QLatin1String("webp"), QLatin1String("png")}) {
        const QImage image = resource(QStringLiteral("Icons/%1.%2").arg(name, extension));
        if (!image.isNull())
            return remember(key, image);
    }
    return {};
}

QImage AppImages::connectedApp(const QString &key)
{
    if (!isPlainName(key))
        return {};
    const QString cacheKey = QStringLiteral("app/") + key;
    if (const std::optional<QImage> image = cached(cacheKey))
        return *image;
    QImage image;
    if (key == QLatin1String("obsidian"))
        image = resource(QStringLiteral("Icons/obsedian.webp"));
    else if (key == QLatin1String("calendar"))
        image = onMainThread() ? defaultCalendarApplicationIcon() : QImage();
    else if (key != QLatin1String("applenotes"))
        image = resource(QStringLiteral("SettingsDesign/assets/ios-apps/%1.jpg").arg(key));
    return remember(cacheKey, image);
}

QImage AppImages::defaultCalendarApplicationIcon()
{
    GAppInfo *application = g_app_info_get_default_for_type("text/calendar", FALSE);
    if (!application)
        return {};
    QImage image;
    if (GIcon *icon = g_app_info_get_icon(application)) {
        if (G_IS_THEMED_ICON(icon)) {
            const gchar *const *names = g_themed_icon_get_names(G_THEMED_ICON(icon));
            for (; names && *names && image.isNull(); ++names)
                image = themedIcon(*names);
        } else if (G_IS_FILE_ICON(icon)) {
            if (gchar *path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
                image = QImage(QString::fromUtf8(path));
                g_free(path);
            }
        }
    }
    g_object_unref(application);
    return image;
}

QString AppImages::iconSource(const QString &name)
{
    if (icon(name).isNull())
        return {};
    return QStringLiteral("image://%1/icon/%2").arg(QLatin1String(providerId), name);
}

QString AppImages::connectedAppSource(const QString &key)
{
    if (connectedApp(key).isNull())
        return {};
    return QStringLiteral("image://%1/app/%2").arg(QLatin1String(providerId), key);
}

void AppImages::installImageProvider(QQmlEngine *engine)
{
    const QString id = QString::fromLatin1(providerId);
    if (engine && !engine->imageProvider(id))
        engine->addImageProvider(id, new Provider);
}

AppIcons::AppIcons(QQmlEngine *engine, QObject *parent) : QObject(parent)
{
    AppImages::installImageProvider(engine);
}

AppIcons *AppIcons::create(QQmlEngine *engine, QJSEngine *)
{
    return new AppIcons(engine);
}

} // namespace Tessaline
