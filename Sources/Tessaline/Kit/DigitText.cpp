#include "Tessaline/Kit/DigitText.h"

#include "Tessaline/Kit/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

double digitCell(const QFontMetricsF &metrics)
{
    double widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(c)));
    return widest;
}

double screenDpi()
{
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96;
}

} // namespace

QFont TextMeasurer::font(double pixels, QFont::Weight weight)
{
    return Fonts::font(Fonts::defaultFamily(), pixels, weight);
}

QFont TextMeasurer::font(const QString &family, double pixels, QFont::Weight weight)
{
    return Fonts::font(family, pixels, weight);
}

double TextMeasurer::width(const QString &text, const QFont &font, bool monospacedDigits)
{
    const QFontMetricsF metrics(font);
    if (!monospacedDigits)
        return metrics.horizontalAdvance(text);
    const double cell = digitCell(metrics);
    double total = 0;
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text[i]))
            continue;
        total += metrics.horizontalAdvance(text.mid(runStart, i - runStart));
        if (i < text.size())
            total += cell;
        runStart = i + 1;
    }
    return total;
}

double TextMeasurer::widest(const QStringList &texts, const QFont &font, bool monospacedDigits)
{
    double widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, width(text, font, monospacedDigits));
    return std::ceil(widest);
}

double TextMeasurer::lineHeight(const QFont &font)
{
    return QFontMetricsF(font).height();
}

double TextMeasurer::ascent(const QFont &font)
{
    return QFontMetricsF(font).ascent();
}

QFont TextMeasurer::forDevice(const QFont &font, const QPaintDevice *device)
{
    if (!device || font.pointSizeF() <= 0)
        return font;
    QFont scaled = font;
    scaled.setPointSizeF(font.pointSizeF() * screenDpi() / device->logicalDpiY());
    return scaled;
}

void TextMeasurer::draw(QPainter &painter, const QPointF &origin, const QString &text, const QFont &font,
                        bool monospacedDigits)
{
    const QFont deviceFont = forDevice(font, painter.device());
    painter.setFont(deviceFont);
    if (!monospacedDigits) {
        painter.drawText(origin, text);
        return;
    }
    // Advances are measured in the screen font the views lay out with, so a
    // drawn figure covers exactly the width width() reported.
    const QFontMetricsF metrics(font);
    const QFontMetricsF deviceMetrics(deviceFont, painter.device());
    const double cell = digitCell(metrics);
    double x = origin.x();
    qsizetype runStart = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text[i]))
            continue;
        const QString run = text.mid(runStart, i - runStart);
        if (!run.isEmpty()) {
            painter.drawText(QPointF(x, origin.y()), run);
            x += metrics.horizontalAdvance(run);
        }
        if (i < text.size()) {
            const double glyph = deviceMetrics.horizontalAdvance(text[i]);
            painter.drawText(QPointF(x + (cell - glyph) / 2, origin.y()), QString(text[i]));
            x += cell;
        }
        runStart = i + 1;
    }
}

DigitText::DigitText(QQuickItem *parent) : RasterItem(parent)
{
    m_font = TextMeasurer::font(13);
    updateImplicitSize();
}

void DigitText::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    updateImplicitSize();
    Q_EMIT textChanged();
    repaint();
}

void DigitText::setFont(const QFont &font)
{
    if (m_font == font)
        return;
    m_font = font;
    updateImplicitSize();
    Q_EMIT textChanged();
    repaint();
}

void DigitText::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    repaint();
}

void DigitText::setHorizontalAlignment(Qt::Alignment alignment)
{
    if (m_alignment == alignment)
        return;
    m_alignment = alignment;
    Q_EMIT colorChanged();
    repaint();
}

void DigitText::updateImplicitSize()
{
    setImplicitSize(std::ceil(TextMeasurer::width(m_text, m_font)), std::ceil(TextMeasurer::lineHeight(m_font)));
    setBaselineOffset(TextMeasurer::ascent(m_font));
}

void DigitText::paint(QPainter &painter) const
{
    if (m_text.isEmpty())
        return;
    const double textWidth = TextMeasurer::width(m_text, m_font);
    double x = 0;
    if (m_alignment & Qt::AlignHCenter)
        x = (width() - textWidth) / 2;
    else if (m_alignment & Qt::AlignRight)
        x = width() - textWidth;
    painter.setPen(m_color);
    TextMeasurer::draw(painter, QPointF(x, TextMeasurer::ascent(m_font)), m_text, m_font);
}

} // namespace Tessaline
