#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The application's three typefaces and the symbol font, loaded once.
//
// QML: `font.family: Fonts.defaultFamily`, `font.pointSize: Fonts.points(13.5)`.
// Sizes in this application are logical pixels, often fractional; Qt Quick's
// font.pixelSize takes whole numbers only, so every view sets pointSize
// through points().
class Fonts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString defaultFamily READ defaultFamily CONSTANT)
    Q_PROPERTY(QString roundedFamily READ roundedFamily CONSTANT)
    Q_PROPERTY(QString monoFamily READ monoFamily CONSTANT)
    Q_PROPERTY(QString symbolFamily READ symbolFamily CONSTANT)
public:
    explicit Fonts(QObject *parent = nullptr);

    // Makes sure the four families are known to the font database; called
    // once at start-up, before the first view is built. Returns the families
    // that could not be found.
    static QStringList ensureLoaded();

    [[nodiscard]] static QString defaultFamily() { return QStringLiteral("Inter"); }
    [[nodiscard]] static QString roundedFamily() { return QStringLiteral("Quicksand"); }
    [[nodiscard]] static QString monoFamily() { return QStringLiteral("JetBrains Mono"); }
    [[nodiscard]] static QString symbolFamily() { return QStringLiteral("Material Icons"); }

    // Point size that renders `pixels` logical pixels tall on this screen.
    Q_INVOKABLE [[nodiscard]] static double points(double pixels);
    // A font of one of the families at a logical pixel size.
    [[nodiscard]] static QFont font(const QString &family, double pixels, QFont::Weight weight = QFont::Normal);
};

} // namespace Tessaline
