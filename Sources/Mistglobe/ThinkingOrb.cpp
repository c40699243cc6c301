#include "Mistglobe/ThinkingOrb.h"

#include "Mistglobe/Presets.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPalette>
#include <QtQml/qqml.h>

#include <cmath>

Q_LOGGING_CATEGORY(lcThinkingOrb, "com.marrowfinches.tessaline.ThinkingOrb")

namespace Mistglobe {

namespace {

// Qt Quick's `Accessible` attached object of `item`, made on first use. Qt
// Quick offers it to QML only; its type is found through the metatype that
// QML's registration gives it.
QObject *accessibleAttached(QObject *item)
{
    const QMetaObject *const type = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (!type)
        return nullptr;
    return qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, type), true);
}

std::optional<double> optionalNumber(const QVariant &value, bool *ok)
{
    *ok = true;
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const double number = value.toDouble(ok);
    return *ok ? std::optional<double>(number) : std::nullopt;
}

QVariant variantOf(std::optional<double> value)
{
    return value ? QVariant(*value) : QVariant();
}

} // namespace

ThinkingOrb::ThinkingOrb(QQuickItem *parent) : RasterItem(parent)
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
    updateImplicitSize();
    refresh();
}

ThinkingOrb::~ThinkingOrb() = default;

ThinkingOrb::TimeSource ThinkingOrb::timeSource(double presetSpeed, double speed, bool paused, bool reduceMotion,
                                                std::optional<double> frozenTime, double seconds)
{
    const double v = presetSpeed * speed;
    if (frozenTime)
        return {*frozenTime, false};
    if (reduceMotion || paused)
        return {0.6 * v, false};
    return {v * seconds, true};
}

ThinkingOrb::TimeSource ThinkingOrb::currentTimeSource() const
{
    return timeSource(resolvePreset(m_state, m_size).speed, m_speed, m_paused, reduceMotion(), m_frozenTime, time());
}

void ThinkingOrb::refresh()
{
    const TimeSource source = currentTimeSource();
    m_frameTime = source.t;
    m_frame = orbFrame(resolvePreset(m_state, m_size), rawValue(m_size), source.t);
    repaint();
}

bool ThinkingOrb::wantsFrames() const
{
    return currentTimeSource().animated;
}

void ThinkingOrb::timeAdvanced()
{
    // A still or frozen orb draws the same frame whatever the clock says.
    if (currentTimeSource().animated)
        refresh();
}

void ThinkingOrb::reduceMotionDidChange()
{
    refresh();
}

void ThinkingOrb::appeared()
{
    updateAccessibility();
}

bool ThinkingOrb::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qGuiApp && m_theme == OrbTheme::automatic)
        repaint();
    return RasterItem::eventFilter(watched, event);
}

double ThinkingOrb::side() const
{
    return m_displaySize.value_or(rawValue(m_size));
}

QString ThinkingOrb::accessibleLabel() const
{
    const std::string_view text = label(m_state);
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

void ThinkingOrb::updateAccessibility()
{
    if (!m_accessible)
        m_accessible = accessibleAttached(this);
    if (!m_accessible)
        return;
    m_accessible->setProperty("role", QVariant::fromValue(QAccessible::Graphic));
    m_accessible->setProperty("name", accessibleLabel());
}

void ThinkingOrb::updateImplicitSize()
{
    const double d = side();
    setImplicitSize(d, d);
}

void ThinkingOrb::paint(QPainter &painter) const
{
    const double d = side();
    const double base = rawValue(m_size);
    if (!(d > 0))
        return;
    painter.translate((width() - d) / 2, (height() - d) / 2);
    const double k = d / base;
    if (k != 1)
        painter.scale(k, k);
    paintOrbFrame(painter, m_frame, m_theme, qGuiApp && paletteIsDark(QGuiApplication::palette()));
}

void ThinkingOrb::setOrbState(OrbState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT orbStateChanged();
    if (hasAppeared())
        updateAccessibility();
    refresh();
    updateTimeline();
}

void ThinkingOrb::setOrbSize(OrbSize size)
{
    if (m_size == size)
        return;
    m_size = size;
    Q_EMIT sizeChanged();
    updateImplicitSize();
    refresh();
    updateTimeline();
}

void ThinkingOrb::setTheme(OrbTheme theme)
{
    if (m_theme == theme)
        return;
    m_theme = theme;
    Q_EMIT themeChanged();
    repaint();
}

void ThinkingOrb::setSpeed(double speed)
{
    if (m_speed == speed)
        return;
    m_speed = speed;
    Q_EMIT speedChanged();
    refresh();
}

void ThinkingOrb::setPaused(bool paused)
{
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    refresh();
    updateTimeline();
}

void ThinkingOrb::setDisplaySize(std::optional<double> side)
{
    if (side && !(std::isfinite(*side) && *side >= 0)) {
        qCWarning(lcThinkingOrb, "ThinkingOrb: a display size must be a finite number of points, not %g", *side);
        return;
    }
    if (m_displaySize == side)
        return;
    m_displaySize = side;
    Q_EMIT displaySizeChanged();
    updateImplicitSize();
    repaint();
}

void ThinkingOrb::setFrozenTime(std::optional<double> t)
{
    if (m_frozenTime == t || (m_frozenTime && t && std::isnan(*m_frozenTime) && std::isnan(*t)))
        return;
    m_frozenTime = t;
    Q_EMIT frozenTimeChanged();
    refresh();
    updateTimeline();
}

QString ThinkingOrb::orbStateName() const
{
    const std::string_view raw = rawValue(m_state);
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

void ThinkingOrb::setOrbStateName(const QString &raw)
{
    const QByteArray text = raw.toUtf8();
    if (const auto state = orbStateFromRaw(std::string_view(text.constData(), std::size_t(text.size()))))
        setOrbState(*state);
    else
        qCWarning(lcThinkingOrb, "ThinkingOrb: no orb state is called \"%s\"", text.constData());
}

void ThinkingOrb::setSizeValue(int raw)
{
    if (const auto size = orbSizeFromRaw(raw))
        setOrbSize(*size);
    else
        qCWarning(lcThinkingOrb, "ThinkingOrb: an orb is 64 or 20 points, not %d", raw);
}

QString ThinkingOrb::themeValue() const
{
    const std::string_view name = themeName(m_theme);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

void ThinkingOrb::setThemeValue(const QString &name)
{
    const QByteArray text = name.toUtf8();
    if (const auto theme = orbThemeFromName(std::string_view(text.constData(), std::size_t(text.size()))))
        setTheme(*theme);
    else
        qCWarning(lcThinkingOrb, "ThinkingOrb: no orb theme is called \"%s\"", text.constData());
}

QVariant ThinkingOrb::displaySizeValue() const
{
    return variantOf(m_displaySize);
}

void ThinkingOrb::setDisplaySizeValue(const QVariant &value)
{
    bool ok = false;
    const auto side = optionalNumber(value, &ok);
    if (ok)
        setDisplaySize(side);
    else
        qCWarning(lcThinkingOrb, "ThinkingOrb: a display size is a number of points");
}

QVariant ThinkingOrb::frozenTimeValue() const
{
    return variantOf(m_frozenTime);
}

void ThinkingOrb::setFrozenTimeValue(const QVariant &value)
{
    bool ok = false;
    const auto t = optionalNumber(value, &ok);
    if (ok)
        setFrozenTime(t);
    else
        qCWarning(lcThinkingOrb, "ThinkingOrb: a frozen time is a number");
}

} // namespace Mistglobe
