#pragma once

#include "Tessaline/Motion/NotchAnim.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace Tessaline::AppResources {

// The application's resource folder (icons, sounds, the settings page,
// bundled JSON). Installed and in the build tree it is "../share/tessaline"
// next to the program's folder; TESSALINE_RESOURCES_DIR points elsewhere.
// Empty when no such folder exists.
[[nodiscard]] QString root();

} // namespace Tessaline::AppResources

namespace Tessaline {

class ReduceMotion;

// The colours of the native settings controls (the hotkey recorder) and of
// the dictation feature's wordmark. QML: `SettingsTheme.accent`.
class SettingsTheme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor title READ title CONSTANT)
public:
    explicit SettingsTheme(QObject *parent = nullptr);

    // sRGB 0.25, 0.68, 1.0, opaque.
    [[nodiscard]] static QColor accent();
    // White at 0.95.
    [[nodiscard]] static QColor title();
};

// How the native settings controls animate a change: a spring of response
// 0.22 s and damping fraction 1, or no animation under reduce motion.
//
//   Behavior on x {
//       enabled: SettingsAnimation.animates
//       NumberAnimation { duration: SettingsAnimation.spring.duration; easing: SettingsAnimation.spring.easing }
//   }
class SettingsAnimation : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(Tessaline::SpringCurve spring READ springCurve CONSTANT)
    Q_PROPERTY(bool animates READ animates NOTIFY animatesChanged)
public:
    explicit SettingsAnimation(ReduceMotion *reduceMotion, QObject *parent = nullptr);
    static SettingsAnimation *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] static const Spring &spring();
    [[nodiscard]] static SpringCurve springCurve();
    [[nodiscard]] bool animates() const;

Q_SIGNALS:
    void animatesChanged();

private:
    QPointer<ReduceMotion> m_reduceMotion;
};

// The dictation feature's wordmark image, a template drawn in
// SettingsTheme.title and fitted to the item; BrackwelWordmark.qml shows the
// bold name instead when the resource folder has no image.
class BrackwelWordmarkImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    static inline const QString resourcePath = QStringLiteral("Icons/brackwel-logo.png");

    explicit BrackwelWordmarkImage(QQuickItem *parent = nullptr);

    // The image of the application's resource folder, read once.
    [[nodiscard]] static const QImage &image();
    // The template image under `resourceRoot`: its shape in the title
    // colour; a null image when the folder or the file is missing.
    [[nodiscard]] static QImage loadImage(const QString &resourceRoot);

    [[nodiscard]] bool hasImage() const { return !image().isNull(); }
    [[nodiscard]] static QString label() { return QStringLiteral("Brackwel"); }
    // The colour the template is drawn in; the title colour unless set.
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorChanged();

private:
    QColor m_color = SettingsTheme::title();
};

// The product logo of the settings chrome: the resource image "logo.png"
// trimmed to its visible area, fitted to the item; SidebarLogo.qml shows the
// name in semibold instead when the image is missing.
class SidebarLogoImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasImage READ hasImage CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(double fallbackFontSize READ fallbackFontSize CONSTANT)
public:
    static inline const QString resourcePath = QStringLiteral("Icons/logo.png");

    explicit SidebarLogoImage(QQuickItem *parent = nullptr);

    // The image of the application's resource folder, read once.
    [[nodiscard]] static const QImage &image();
    // The image under `resourceRoot` cut to the bounds of its pixels that
    // are not fully transparent; a null image when the folder or the file is
    // missing, or when nothing of it is visible.
    [[nodiscard]] static QImage loadImage(const QString &resourceRoot);

    [[nodiscard]] bool hasImage() const { return !image().isNull(); }
    [[nodiscard]] static QString label() { return QStringLiteral("Tessaline"); }
    // The name's size where the image is missing, semibold, in the title colour.
    [[nodiscard]] static double fallbackFontSize() { return 15; }

    void paint(QPainter *painter) override;
};

} // namespace Tessaline
