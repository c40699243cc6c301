#pragma once

#include "Tessaline/Kit/ProactiveAccent.h"

#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The colours of a proactive card for its views: the accent's four shades
// and the notch surface's glow colour.
class ProactiveCardStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ProactiveCardStyle(QObject *parent = nullptr) : QObject(parent) {}

    struct Shades
    {
        QColor deep;
        QColor mid;
        QColor bright;
        QColor glow;
        friend bool operator==(const Shades &, const Shades &) = default;
    };
    [[nodiscard]] static Shades shades(Tessaline::Accents::ProactiveAccent accent);

    // The accent's glow colour (the notch surface's), full opacity.
    Q_INVOKABLE [[nodiscard]] static QColor glowColor(Tessaline::Accents::ProactiveAccent accent);
    // The close button's circle: white at 0.12, 0.2 while hovered.
    Q_INVOKABLE [[nodiscard]] static QColor closeFill(bool hovered);
    // The close button shrinks to 0.9 while pressed, unless reduce motion is on.
    Q_INVOKABLE [[nodiscard]] static double closeScale(bool pressed, bool reduceMotion);
};

// The glowing backdrop behind a card: its accent's gradient rising from the
// bottom with two soft glows that pulse, sway and drift with `time` (in
// seconds), moved down by (1 − rise) × 0.55 of its height and fading in
// with `rise`.
class ProactiveCardBackdropPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::Accents::ProactiveAccent accent READ accent WRITE setAccent NOTIFY changed)
    // How far the glow has risen, 0 to 1.
    Q_PROPERTY(double rise READ rise WRITE setRise NOTIFY changed)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY changed)
public:
    explicit ProactiveCardBackdropPainter(QQuickItem *parent = nullptr);

    [[nodiscard]] ProactiveAccent accent() const { return m_accent; }
    void setAccent(ProactiveAccent accent);
    [[nodiscard]] double rise() const { return m_rise; }
    void setRise(double rise);
    [[nodiscard]] double time() const { return m_time; }
    void setTime(double time);

    // The pulse, sway and drift at time t.
    [[nodiscard]] static double pulse(double t);
    [[nodiscard]] static double sway(double t);
    [[nodiscard]] static double drift(double t);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    ProactiveAccent m_accent = ProactiveAccent::blue;
    double m_rise = 0;
    double m_time = 0;
};

} // namespace Tessaline
