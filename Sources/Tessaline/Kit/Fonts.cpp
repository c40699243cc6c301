#include "Tessaline/Kit/Fonts.h"

#include "Tessaline/Core/Logging.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

TESSALINE_LOGGING_CATEGORY(lcFonts, "Fonts")

namespace Tessaline {

Fonts::Fonts(QObject *parent) : QObject(parent) {}

QStringList Fonts::ensureLoaded()
{
    static const QStringList missing = [] {
        // The Debian font packages install these; fontconfig normally finds
        // them already, the explicit load covers a cache that is not built yet.
        const struct
        {
            QString family;
            QString folder;
        } sources[] = {
            {defaultFamily(), QStringLiteral("/usr/share/fonts/opentype/inter")},
            {roundedFamily(), QStringLiteral("/usr/share/fonts/truetype/quicksand")},
            {monoFamily(), QStringLiteral("/usr/share/fonts/truetype/jetbrains-mono")},
            {symbolFamily(), QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont")},
        };
        QStringList notFound;
        for (const auto &source : sources) {
            if (QFontDatabase::families().contains(source.family))
                continue;
            const QDir folder(source.folder);
            for (const QString &file : folder.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")}, QDir::Files))
                QFontDatabase::addApplicationFont(folder.filePath(file));
            if (!QFontDatabase::families().contains(source.family)) {
                TESSALINE_LOG_ERROR(lcFonts, "font family %1 is not installed", source.family);
                notFound << source.family;
            }
        }
        return notFound;
    }();
    return missing;
}

double Fonts::points(double pixels)
{
    double dpi = 96.0;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return pixels * 72.0 / dpi;
}

QFont Fonts::font(const QString &family, double pixels, QFont::Weight weight)
{
    QFont font(family);
    font.setPointSizeF(points(pixels));
    font.setWeight(weight);
    return font;
}

} // namespace Tessaline
