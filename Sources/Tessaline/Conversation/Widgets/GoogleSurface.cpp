#include "Tessaline/Conversation/Widgets/GoogleSurface.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace Tessaline {

namespace {

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b), 1.0f);
}

} // namespace

GSurface::GSurface(QObject *parent) : QObject(parent) {}

QColor GSurface::base()
{
    static const QColor colour = rgb(0.122, 0.122, 0.122);
    return colour;
}

QColor GSurface::raised()
{
    static const QColor colour = rgb(0.176, 0.18, 0.188);
    return colour;
}

QColor GSurface::divider()
{
    static const QColor colour = rgb(0.235, 0.251, 0.263);
    return colour;
}

QColor GSurface::textPrimary()
{
    static const QColor colour = rgb(0.91, 0.918, 0.929);
    return colour;
}

QColor GSurface::textSecondary()
{
    static const QColor colour = rgb(0.604, 0.628, 0.651);
    return colour;
}

QColor GSurface::blue()
{
    static const QColor colour = rgb(0.541, 0.706, 0.972);
    return colour;
}

QColor GSurface::onBlue()
{
    static const QColor colour = rgb(0.125, 0.129, 0.141);
    return colour;
}

const QList<QColor> &GSurface::eventColors()
{
    static const QList<QColor> colours{rgb(0.012, 0.608, 0.898), rgb(0.043, 0.502, 0.263), rgb(0.957, 0.318, 0.118),
                                       rgb(0.247, 0.318, 0.71),  rgb(0.835, 0, 0),         rgb(0.475, 0.333, 0.282)};
    return colours;
}

qsizetype GSurface::eventColorIndex(const QString &key)
{
    icu::UnicodeString text(reinterpret_cast<const UChar *>(key.utf16()), int32_t(key.size()));
    // The root locale: the same colour whatever the user's language.
    text.toLower(icu::Locale::getRoot());
    constexpr quint64 modulus = quint64(1) << 24;
    quint64 h = 0;
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1))
        h = (h * 31 + quint64(text.char32At(at))) % modulus;
    return qsizetype(h % quint64(eventColors().size()));
}

QColor GSurface::eventColor(const QString &key)
{
    return eventColors().at(eventColorIndex(key));
}

} // namespace Tessaline
