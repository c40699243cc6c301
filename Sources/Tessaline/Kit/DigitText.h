#pragma once

#include "Drawing/RasterItem.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

class QPaintDevice;
class QPainter;

namespace Tessaline {

// Measuring and drawing text with monospaced digits. Inter's default figures
// are proportional and Qt 6.4 cannot switch its tabular ones on, so every
// digit is set in a cell as wide as the font's widest digit, centred in it;
// every other character keeps its own advance. Figures that change while
// they count up then do not make the text around them jump.
namespace TextMeasurer {

// The font of `family` at `pixels` logical pixels and `weight`, as the views
// size their text (Fonts::font).
[[nodiscard]] QFont font(double pixels, QFont::Weight weight = QFont::Normal);
[[nodiscard]] QFont font(const QString &family, double pixels, QFont::Weight weight = QFont::Normal);
// The advance of `text` on one line, digits in their cells when
// `monospacedDigits`.
[[nodiscard]] double width(const QString &text, const QFont &font, bool monospacedDigits = true);
// The widest of `texts`, rounded up to a whole point; 0 for no texts.
[[nodiscard]] double widest(const QStringList &texts, const QFont &font, bool monospacedDigits = true);
// Height of one line, and the ascent, of `font`.
[[nodiscard]] double lineHeight(const QFont &font);
[[nodiscard]] double ascent(const QFont &font);
// `font` scaled so that it draws at the same size on `device` as on the
// screen the views measure against (images are 96 dots per inch whatever the
// screen says).
[[nodiscard]] QFont forDevice(const QFont &font, const QPaintDevice *device);
// Draws `text` with its baseline starting at `origin`.
void draw(QPainter &painter, const QPointF &origin, const QString &text, const QFont &font,
          bool monospacedDigits = true);

} // namespace TextMeasurer

// One line of text with monospaced digits (TextMeasurer), for every figure
// that the design sets with monospaced digits. Sized to its text; within a
// wider frame it is placed by `horizontalAlignment`. Its baseline offset is
// the font's ascent, so it lines up with Text items on baselines.
class DigitText : public RasterItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(Qt::Alignment horizontalAlignment READ horizontalAlignment WRITE setHorizontalAlignment NOTIFY
                   colorChanged)
public:
    explicit DigitText(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] const QFont &font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] Qt::Alignment horizontalAlignment() const { return m_alignment; }
    void setHorizontalAlignment(Qt::Alignment alignment);

Q_SIGNALS:
    void textChanged();
    void colorChanged();

protected:
    void paint(QPainter &painter) const override;

private:
    void updateImplicitSize();

    QString m_text;
    QFont m_font;
    QColor m_color = Qt::white;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace Tessaline
