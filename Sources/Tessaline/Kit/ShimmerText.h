#pragma once

#include "Drawing/RasterItem.h"

#include <QFont>
#include <QGradientStops>

namespace Tessaline {

// A short line of text in half-transparent white with a bright band of
// light sweeping through the letters from the leading to the trailing edge,
// once every two seconds, from the moment it is created. Under reduce motion
// the text is a steady 90 % white. Font and layout come from the caller.
class ShimmerText : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY textChanged)
public:
    // The gradient the text is filled with, in unit coordinates of the
    // text's bounds (0 = leading edge, 1 = trailing edge); beyond its ends it
    // keeps its end colours.
    struct Light
    {
        double centre;
        double start;
        double end;
        QGradientStops stops; // white 0.5, white, white 0.5
    };
    static constexpr double cycle = 2;
    static constexpr double halfBand = 0.4;
    [[nodiscard]] static Light light(double elapsed);

    explicit ShimmerText(QQuickItem *parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QFont font() const { return m_font; }
    void setFont(const QFont &font);
    // Seconds since the shimmer's start.
    [[nodiscard]] double elapsed() const { return time() - m_start; }

Q_SIGNALS:
    void textChanged();

protected:
    void paint(QPainter &painter) const override;
    [[nodiscard]] bool wantsFrames() const override { return !reduceMotion(); }
    void appeared() override;

private:
    void updateImplicitSize();

    QString m_text;
    QFont m_font;
    double m_start = 0;
};

} // namespace Tessaline
