#pragma once

#include <QColor>
#include <QGradientStops>
#include <QLinearGradient>
#include <QList>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The accent colours of the whole interface, sRGB with full opacity.
// In QML it is `KitPalette` (Qt Quick's own Palette type takes the plain
// name): `color: KitPalette.azure`.
class Palette : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(KitPalette)
    QML_SINGLETON
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    Q_PROPERTY(QColor alert READ alert CONSTANT)
    Q_PROPERTY(QColor ocean READ ocean CONSTANT)
    Q_PROPERTY(QColor azure READ azure CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor spring READ spring CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor systemBlue READ systemBlue CONSTANT)
    // [{position, color}, …] for QML gradients.
    Q_PROPERTY(QVariantList stops READ stopList CONSTANT)
public:
    explicit Palette(QObject *parent = nullptr);

    [[nodiscard]] static QColor amber();  // 0.94, 0.635, 0.235
    [[nodiscard]] static QColor alert();  // 1, 0.361, 0.361
    [[nodiscard]] static QColor ocean();  // 0, 0.525, 1
    [[nodiscard]] static QColor azure();  // 0, 0.682, 1
    [[nodiscard]] static QColor cyan();   // 0, 1, 1
    [[nodiscard]] static QColor spring(); // 0, 0.871, 0.58
    // The warning orange of a failed write's status line: 1, 0.624, 0.039.
    [[nodiscard]] static QColor orange();
    // The desktop has no system accent to follow: the system blue of a dark
    // interface, 0.04, 0.52, 1 (lit keyboard keys).
    [[nodiscard]] static QColor systemBlue();
    // ocean at 0, azure at 0.38, cyan at 0.72, spring at 1.
    [[nodiscard]] static const QGradientStops &stops();
    [[nodiscard]] static QVariantList stopList();

    // `color` with its opacity multiplied by `opacity`.
    Q_INVOKABLE [[nodiscard]] static QColor withOpacity(const QColor &color, double opacity);
};

// The colours of the speaking glow.
class NotchGlowPalette : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor blue READ blue CONSTANT)
    Q_PROPERTY(QColor sky READ sky CONSTANT)
    Q_PROPERTY(QColor cyan READ cyan CONSTANT)
    Q_PROPERTY(QColor aqua READ aqua CONSTANT)
    Q_PROPERTY(QColor teal READ teal CONSTANT)
    Q_PROPERTY(QList<QColor> plumes READ plumes CONSTANT)
    Q_PROPERTY(QVariantList ribbon READ ribbonList CONSTANT)
public:
    explicit NotchGlowPalette(QObject *parent = nullptr);

    [[nodiscard]] static QColor blue(); // Palette::ocean()
    [[nodiscard]] static QColor sky();  // Palette::azure()
    [[nodiscard]] static QColor cyan(); // 0, 0.82, 1
    [[nodiscard]] static QColor aqua(); // 0, 0.94, 0.94
    [[nodiscard]] static QColor teal(); // 0, 0.69, 0.64
    // blue, sky, cyan, aqua, sky, teal.
    [[nodiscard]] static const QList<QColor> &plumes();
    // blue at 0, sky at 0.28, cyan at 0.56, aqua at 0.78, teal at opacity
    // 0.55 at 0.92, sky at 1.
    [[nodiscard]] static const QGradientStops &ribbon();
    [[nodiscard]] static QVariantList ribbonList();
};

// The blue-to-green wave gradient of the level bars and the listening icon.
class WaveStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantList gradient READ gradientList CONSTANT)
public:
    explicit WaveStyle(QObject *parent = nullptr);

    // Palette::stops().
    [[nodiscard]] static const QGradientStops &gradient();
    [[nodiscard]] static QVariantList gradientList();
    // The gradient from the leading edge to the trailing edge of `bounds`
    // (unit points (0, 0.5) to (1, 0.5)).
    [[nodiscard]] static QLinearGradient linear(const QRectF &bounds);
};

} // namespace Tessaline
