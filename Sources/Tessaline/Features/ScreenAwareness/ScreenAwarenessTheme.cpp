#include "Tessaline/Features/ScreenAwareness/ScreenAwarenessTheme.h"

#include "Drawing/Raster.h"
#include "Tessaline/Features/ScreenAwareness/GuideState.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numeric>

namespace Tessaline {

QList<ScreenAwarenessTheme::GlowShadow> ScreenAwarenessTheme::targetGlow()
{
    QColor accentAt95 = accent();
    accentAt95.setAlphaF(0.95f);
    QColor accentAt60 = accent();
    accentAt60.setAlphaF(0.6f);
    QColor accentAt32 = accent();
    accentAt32.setAlphaF(0.32f);
    return {{QColor::fromRgbF(0, 0, 0, 0.7f), 2.5}, {accentAt95, 3}, {accentAt60, 9}, {accentAt32, 18}};
}

namespace {

QColor white(float opacity)
{
    return QColor::fromRgbF(1, 1, 1, opacity);
}

QColor redAt(float opacity)
{
    QColor colour = ScreenAwarenessTheme::red();
    colour.setAlphaF(opacity);
    return colour;
}

} // namespace

QVariantMap ScreenAwarenessTheme::planPanel()
{
    return {{QStringLiteral("width"), 270},
            {QStringLiteral("paddingX"), 16},
            {QStringLiteral("paddingY"), 20},
            {QStringLiteral("rowSpacing"), 12},
            {QStringLiteral("trackHeight"), 4},
            {QStringLiteral("trackGap"), 22},
            {QStringLiteral("radius"), 24},
            {QStringLiteral("fill"), QColor(Qt::black)},
            {QStringLiteral("edge"), white(0.16f)},
            {QStringLiteral("edgeWidth"), 0.8},
            {QStringLiteral("shadow"), QColor::fromRgbF(0, 0, 0, 0.44f)},
            {QStringLiteral("shadowRadius"), 24},
            {QStringLiteral("shadowOffsetY"), 10},
            {QStringLiteral("track"), white(0.1f)},
            {QStringLiteral("trackFill"), white(0.78f)}};
}

QVariantMap ScreenAwarenessTheme::planRow()
{
    return {{QStringLiteral("paddingX"), 12},
            {QStringLiteral("paddingY"), 13},
            {QStringLiteral("minimumHeight"), 66},
            {QStringLiteral("radius"), 16},
            {QStringLiteral("spacing"), 10},
            {QStringLiteral("markerSize"), 36},
            {QStringLiteral("ringWidth"), 1},
            {QStringLiteral("columnSpacing"), 4},
            {QStringLiteral("topWithText"), 2},
            {QStringLiteral("topWithoutText"), 9},
            {QStringLiteral("titleSize"), 13.5},
            {QStringLiteral("textSize"), 11.5},
            {QStringLiteral("textLines"), 2},
            {QStringLiteral("chevron"), QStringLiteral("chevron.right")},
            {QStringLiteral("chevronSize"), 13},
            {QStringLiteral("chevronWeight"), 600},
            {QStringLiteral("chevronColor"), white(0.72f)},
            {QStringLiteral("chevronWidth"), 16},
            {QStringLiteral("chevronHeight"), 36}};
}

QVariantMap ScreenAwarenessTheme::planRowLook(int state)
{
    // Font weights as QML numbers them: 400 regular, 500 medium, 600
    // semibold, 700 bold.
    const auto look = [](QColor fill, QColor ring, QString symbol, double size, int weight, QColor content,
                         QColor title, int titleWeight, QColor text, QColor background, bool chevron) {
        return QVariantMap{{QStringLiteral("markerFill"), fill},
                           {QStringLiteral("ring"), ring},
                           {QStringLiteral("symbol"), symbol},
                           {QStringLiteral("contentSize"), size},
                           {QStringLiteral("contentWeight"), weight},
                           {QStringLiteral("contentColor"), content},
                           {QStringLiteral("titleColor"), title},
                           {QStringLiteral("titleWeight"), titleWeight},
                           {QStringLiteral("textColor"), text},
                           {QStringLiteral("background"), background},
                           {QStringLiteral("chevron"), chevron}};
    };
    const QColor clear = Qt::transparent;
    switch (GuideState::PlanRowState(state)) {
    case GuideState::PlanRowState::done:
        return look(clear, white(0.42f), QStringLiteral("checkmark"), 11, 600, white(0.78f), white(0.38f), 400,
                    white(0.3f), white(0.025f), false);
    case GuideState::PlanRowState::failed:
        return look(redAt(0.55f), redAt(0.72f), QStringLiteral("xmark"), 10, 700, white(0.88f), white(0.62f), 400,
                    white(0.3f), redAt(0.07f), false);
    case GuideState::PlanRowState::active:
        return look(white(0.035f), white(0.52f), QString(), 12, 600, white(0.94f), white(0.96f), 500, white(0.66f),
                    white(0.085f), true);
    case GuideState::PlanRowState::pending:
        break;
    }
    return look(clear, white(0.1f), QString(), 12, 400, white(0.28f), white(0.52f), 400, white(0.3f), white(0.018f),
                false);
}

SpringCurve ScreenAwarenessTheme::planSlide()
{
    return NotchAnim::spring(0.32, 0.85);
}

SpringCurve ScreenAwarenessTheme::planStep()
{
    return NotchAnim::spring(0.24, 0.85);
}

MarchingRoundedBorder::MarchingRoundedBorder(QQuickItem *parent) : RasterItem(parent) {}

void MarchingRoundedBorder::changed()
{
    Q_EMIT styleChanged();
    updateTimeline();
    repaint();
}

void MarchingRoundedBorder::setCornerRadius(double value)
{
    if (m_cornerRadius != value) {
        m_cornerRadius = value;
        changed();
    }
}

void MarchingRoundedBorder::setColor(const QColor &value)
{
    if (m_color != value) {
        m_color = value;
        changed();
    }
}

void MarchingRoundedBorder::setLineWidth(double value)
{
    if (m_lineWidth != value) {
        m_lineWidth = value;
        changed();
    }
}

void MarchingRoundedBorder::setDashPattern(const QList<qreal> &value)
{
    if (m_dashPattern != value) {
        m_dashPattern = value;
        changed();
    }
}

void MarchingRoundedBorder::setCycleDuration(double value)
{
    if (m_cycleDuration != value) {
        m_cycleDuration = value;
        changed();
    }
}

void MarchingRoundedBorder::setGlows(bool value)
{
    if (m_glows != value) {
        m_glows = value;
        changed();
    }
}

double MarchingRoundedBorder::dashPhase(double time, double cycleDuration, const QList<qreal> &pattern,
                                        bool reduceMotion)
{
    const double length = std::accumulate(pattern.begin(), pattern.end(), 0.0);
    if (reduceMotion || pattern.isEmpty() || length <= 0 || !(cycleDuration > 0))
        return 0;
    const double p = std::fmod(time, cycleDuration);
    return -(p / cycleDuration) * length;
}

bool MarchingRoundedBorder::wantsFrames() const
{
    return !reduceMotion() && !m_dashPattern.isEmpty() && isVisible();
}

void MarchingRoundedBorder::reduceMotionDidChange()
{
    updateTimeline();
    repaint();
}

double MarchingRoundedBorder::bleed() const
{
    return m_glows ? 36 : 0;
}

void MarchingRoundedBorder::paint(QPainter &painter) const
{
    const QRectF frame(0, 0, width(), height());
    const double inset = m_lineWidth / 2;
    QPainterPath path;
    path.addRoundedRect(frame.adjusted(inset, inset, -inset, -inset), m_cornerRadius, m_cornerRadius);
    QPen pen(m_color, m_lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    const double phase = dashPhase(now(), m_cycleDuration, m_dashPattern, reduceMotion());
    const double length = std::accumulate(m_dashPattern.begin(), m_dashPattern.end(), 0.0);
    if (!m_dashPattern.isEmpty() && length > 0 && m_lineWidth > 0) {
        // Qt's dashes are in units of the line width, its offset too.
        QList<qreal> dashes;
        for (qreal entry : m_dashPattern)
            dashes << entry / m_lineWidth;
        if (dashes.size() % 2)
            dashes << dashes;
        pen.setDashPattern(dashes);
        pen.setDashOffset(phase / m_lineWidth);
    }
    const auto stroke = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(path, pen);
    };
    if (m_glows) {
        const double margin = bleed();
        const QSizeF size = frame.size() + QSizeF(2 * margin, 2 * margin);
        QImage layer = Raster::layer(size, painter.device()->devicePixelRatioF());
        {
            QPainter p(&layer);
            p.translate(margin, margin);
            stroke(p);
        }
        for (const ScreenAwarenessTheme::GlowShadow &glow : ScreenAwarenessTheme::targetGlow())
            painter.drawImage(QPointF(-margin, -margin), Raster::shadow(layer, glow.color, glow.radius));
    }
    stroke(painter);
}

} // namespace Tessaline
