#include "Tessaline/Settings/SettingsChrome.h"

#include "Drawing/ReduceMotion.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

namespace Tessaline::AppResources {

QString root()
{
    const QString overridden = qEnvironmentVariable("TESSALINE_RESOURCES_DIR");
    if (!overridden.isEmpty())
        return QFileInfo(overridden).isDir() ? QDir(overridden).absolutePath() : QString();
    const QDir programFolder(QCoreApplication::applicationDirPath());
    const QString candidate = programFolder.absoluteFilePath(QStringLiteral("../share/tessaline"));
    return QFileInfo(candidate).isDir() ? QDir(candidate).canonicalPath() : QString();
}

} // namespace Tessaline::AppResources

namespace Tessaline {

namespace {

qreal settingsEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = SettingsAnimation::spring();
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

SettingsTheme::SettingsTheme(QObject *parent) : QObject(parent) {}

QColor SettingsTheme::accent()
{
    return QColor::fromRgbF(0.25f, 0.68f, 1.0f, 1.0f);
}

QColor SettingsTheme::title()
{
    return QColor::fromRgbF(1, 1, 1, 0.95f);
}

SettingsAnimation::SettingsAnimation(ReduceMotion *reduceMotion, QObject *parent)
    : QObject(parent), m_reduceMotion(reduceMotion)
{
    if (reduceMotion)
        connect(reduceMotion, &ReduceMotion::changed, this, &SettingsAnimation::animatesChanged);
}

SettingsAnimation *SettingsAnimation::create(QQmlEngine *, QJSEngine *)
{
    return new SettingsAnimation(ReduceMotion::shared());
}

const Spring &SettingsAnimation::spring()
{
    static const Spring spring = Spring::fromResponse(0.22, 1);
    return spring;
}

SpringCurve SettingsAnimation::springCurve()
{
    SpringCurve curve;
    curve.response = spring().response();
    curve.dampingFraction = spring().dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring().settlingDuration());
    curve.easing.setCustomType(settingsEasing);
    return curve;
}

bool SettingsAnimation::animates() const
{
    return !(m_reduceMotion && m_reduceMotion->enabled());
}

BrackwelWordmarkImage::BrackwelWordmarkImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    const QImage &shown = image();
    if (!shown.isNull())
        setImplicitSize(shown.width() / shown.devicePixelRatio(), shown.height() / shown.devicePixelRatio());
}

const QImage &BrackwelWordmarkImage::image()
{
    static const QImage loaded = loadImage(AppResources::root());
    return loaded;
}

QImage BrackwelWordmarkImage::loadImage(const QString &resourceRoot)
{
    if (resourceRoot.isEmpty())
        return {};
    QImage source(QDir(resourceRoot).filePath(resourcePath));
    if (source.isNull())
        return {};
    // A template: only its coverage counts, drawn in the title colour.
    QImage shape = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), SettingsTheme::title());
    painter.end();
    return shape;
}

void BrackwelWordmarkImage::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

void BrackwelWordmarkImage::paint(QPainter *painter)
{
    QImage shown = image();
    if (shown.isNull() || width() <= 0 || height() <= 0)
        return;
    if (m_color != SettingsTheme::title()) {
        QPainter tint(&shown);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shown.rect(), m_color);
    }
    QSizeF fitted = QSizeF(shown.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, shown);
}

SidebarLogoImage::SidebarLogoImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    const QImage &shown = image();
    if (!shown.isNull())
        setImplicitSize(shown.width() / shown.devicePixelRatio(), shown.height() / shown.devicePixelRatio());
}

const QImage &SidebarLogoImage::image()
{
    static const QImage loaded = loadImage(AppResources::root());
    return loaded;
}

QImage SidebarLogoImage::loadImage(const QString &resourceRoot)
{
    if (resourceRoot.isEmpty())
        return {};
    const QImage source = QImage(QDir(resourceRoot).filePath(resourcePath)).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull())
        return {};
    int left = source.width();
    int right = -1;
    int top = source.height();
    int bottom = -1;
    for (int y = 0; y < source.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < left || bottom < top)
        return {};
    return source.copy(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void SidebarLogoImage::paint(QPainter *painter)
{
    const QImage &shown = image();
    if (shown.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(shown.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, shown);
}

} // namespace Tessaline
