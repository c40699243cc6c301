#include "Tidemark/VoiceCanvas.h"

#include "Tessaline/Core/Logging.h"
#include "Tidemark/VoiceMeter.h"

#include <QAccessible>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QQuickWindow>
#include <QThread>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <limits>

TESSALINE_LOGGING_CATEGORY(lcVoiceCanvas, "VoiceCanvas")

namespace Tidemark {

// ---- OrbEngine ----

double OrbEngine::timeStep(double last, double now)
{
    if (last == 0)
        return 1.0 / 60;
    const double dt = now - last;
    if (!(dt >= 0))
        return 0;
    return std::min(dt, 0.05);
}

PaintStyle OrbEngine::paintStyle(const Input &input, const GlowFollower &glow, double clock)
{
    PaintStyle paint;
    paint.dark = input.dark;
    const VoiceStyle &style = input.style;
    if (!input.colourful) {
        paint.glow = Glow{glow.color(), glow.amount()};
        return paint;
    }
    RGB accent = glow.color();
    double strength = glow.amount();
    if (style.accent) {
        const RGB own = color(*style.accent);
        const RGB toward = glow.color();
        const double k = glow.amount();
        accent = {own.r + k * (toward.r - own.r), own.g + k * (toward.g - own.g), own.b + k * (toward.b - own.b)};
        strength = 1;
    }
    double vivid = std::min(style.saturation - 1, 1.0);
    if (!(vivid >= 0))
        vivid = 0;
    paint.colors = OrbColors{strength * std::min(style.saturation, 1.0),
                             accent,
                             style.gradientAngle + clock * style.gradientSpin,
                             style.neutral,
                             input.size,
                             vivid,
                             style.colorBrightness,
                             style.colorHue,
                             style.gradientStart,
                             style.gradientWidth};
    return paint;
}

void OrbEngine::render(PaintContext &context, double now, const Input &input)
{
    const double dt = timeStep(m_last, now);
    if (std::isfinite(now))
        m_last = now;
    m_lastStep = dt;

    const VoiceStyle &style = input.style;
    const std::vector<double> key{input.size, style.dots, style.dotSize.value_or(-1)};
    const bool hit = m_cache && m_cache->key.size() == key.size()
                     && std::equal(key.begin(), key.end(), m_cache->key.begin());
    if (!hit) {
        ResolvedPreset preset = input.resolve ? input.resolve(input.size) : ResolvedPreset{};
        m_cache = Cache{key, std::move(preset)};
    }
    const ResolvedPreset &preset = m_cache->preset;

    const double sens = preset.gain * style.sensitivity;
    const bool hearing = input.state == VoiceState::listening || input.state == VoiceState::speaking;
    switch (hearing ? input.source.kind() : VoiceSource::Kind::silence) {
    case VoiceSource::Kind::meter:
        if (VoiceMeter *meter = input.source.meterObject(); meter) {
            if (const std::optional<MeterReading> reading = meter->read())
                m_follower.read(*reading, sens, dt);
            else
                m_follower.readSilence();
        } else {
            m_follower.readSilence();
        }
        break;
    case VoiceSource::Kind::level: {
        const auto &level = input.source.levelFunction();
        m_follower.readLevel(level ? level() : 0, sens);
        break;
    }
    case VoiceSource::Kind::silence:
        m_follower.readSilence();
        break;
    }

    FollowerConfig config{sens,
                          style.threshold,
                          style.attack.value_or(preset.attack),
                          style.release,
                          style.idle,
                          preset.driveGain * style.voiceSpeed.value_or(preset.voiceSpeed),
                          style.calm,
                          preset.speed * style.speed,
                          input.state == VoiceState::processing,
                          input.direction,
                          style.leanSpeed};
    const VoiceInput voice = m_follower.step(dt, config, input.still);
    m_lastVoice = voice;

    std::optional<RGB> target;
    double strength = 0;
    if (input.mood && input.mood->confidence > 0.001) {
        target = input.mood->color();
        strength = input.mood->confidence * style.moodStrength;
    }
    m_glow.step(dt, target, strength, input.still);

    Options options = preset.opts;
    for (const auto &[name, value] : style.opts)
        options.insert_or_assign(name, value);

    OrbFrame frame = preset.frame ? preset.frame(input.size, m_follower.t(), voice, options)
                                  : OrbFrame({}, {}, std::nullopt, std::nullopt, false);
    const double b = input.still ? 0 : m_bounce.step(m_press, dt);
    leanFrame(frame, voice.pan, input.size, style.lean.value_or(preset.lean), input.bounds, b);
    m_press = frame.contact ? frame.contact->press : 0;

    paintFrame(context, frame, paintStyle(input, m_glow, m_follower.clock()));
}

// ---- VoiceCanvas ----

namespace {

constexpr double unmeasured = std::numeric_limits<double>::infinity();

// Qt Quick's `Accessible` attached object of `item`, made on first use.
QObject *accessibleAttached(QObject *item)
{
    const QMetaObject *const type = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (!type)
        return nullptr;
    return qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, type), true);
}

} // namespace

VoiceCanvas::VoiceCanvas(QQuickItem *parent)
    : RasterItem(parent), m_engine(std::make_unique<OrbEngine>()), m_room{unmeasured, unmeasured}
{
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

VoiceCanvas::~VoiceCanvas() = default;

void VoiceCanvas::inputsChanged()
{
    Q_EMIT canvasChanged();
    updateOverhang();
    updateTimeline();
    repaint();
}

void VoiceCanvas::setResolve(PresetResolver resolve)
{
    m_resolve = std::move(resolve);
    inputsChanged();
}

void VoiceCanvas::setVoiceState(VoiceState state)
{
    if (m_state == state)
        return;
    m_state = state;
    if (hasAppeared())
        updateAccessibility();
    inputsChanged();
}

void VoiceCanvas::setSource(VoiceSource source)
{
    m_source = std::move(source);
    inputsChanged();
}

void VoiceCanvas::setStyle(const VoiceStyle &style)
{
    m_style = style;
    inputsChanged();
}

void VoiceCanvas::setMood(const std::optional<VoiceMood> &mood)
{
    if (m_mood == mood)
        return;
    m_mood = mood;
    inputsChanged();
}

void VoiceCanvas::setDirection(std::optional<double> direction)
{
    if (m_direction == direction)
        return;
    m_direction = direction;
    inputsChanged();
}

void VoiceCanvas::setCanvasSize(double size)
{
    if (m_size == size)
        return;
    m_size = size;
    const double side = std::isfinite(size) ? std::max(size, 0.0) : 0.0;
    setImplicitSize(side, side);
    inputsChanged();
}

void VoiceCanvas::setColourful(bool colourful)
{
    if (m_colourful == colourful)
        return;
    m_colourful = colourful;
    inputsChanged();
}

VoiceCanvas::Overhang VoiceCanvas::overhang(const ResolvedPreset &preset, const VoiceStyle &style, double size,
                                            LeanBounds room)
{
    const LeanAmounts amounts = style.lean.value_or(preset.lean);
    double reach = std::isfinite(size) ? leanReach(amounts, size) : 0;
    if (!std::isfinite(reach) || reach < 0)
        reach = 0;
    Overhang result;
    result.margin = style.leanMargin.value_or(preset.leanMargin);
    if (!std::isfinite(result.margin))
        result.margin = 0;
    const double applied = reach > 0 ? result.margin : 0;
    result.left = std::isnan(room.left) ? reach : std::min(room.left, reach);
    result.right = std::isnan(room.right) ? reach : std::min(room.right, reach);
    result.padLeft = applied + result.left;
    result.padRight = applied + result.right;
    return result;
}

std::optional<LeanBounds> VoiceCanvas::measure(const QRectF &frame, double width, double margin, LeanBounds stored)
{
    const double left = std::max(std::floor(frame.left() - margin), 0.0);
    const double right = std::max(std::floor(width - frame.right() - margin), 0.0);
    if (std::abs(left - stored.left) > 1 || std::abs(right - stored.right) > 1 || std::isinf(stored.left))
        return LeanBounds{left, right};
    return std::nullopt;
}

void VoiceCanvas::updateOverhang()
{
    const Overhang before = m_overhang;
    m_overhang = m_resolve ? overhang(m_resolve(m_size), m_style, m_size, m_room) : Overhang{};
    if (before.padLeft != m_overhang.padLeft || before.padRight != m_overhang.padRight)
        repaint();
}

QRectF VoiceCanvas::footprint() const
{
    const double side = std::isfinite(m_size) ? std::max(m_size, 0.0) : 0.0;
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

void VoiceCanvas::measureRoom()
{
    QQuickWindow *const host = window();
    if (!host)
        return;
    const QRectF frame = mapRectToScene(footprint());
    if (const auto room = measure(frame, host->width(), m_overhang.margin, m_room)) {
        m_room = *room;
        updateOverhang();
    }
}

double VoiceCanvas::bleed() const
{
    return std::max({m_overhang.padLeft, m_overhang.padRight, 0.0});
}

bool VoiceCanvas::wantsFrames() const
{
    return !m_style.paused && m_size > 0 && bool(m_resolve);
}

void VoiceCanvas::timeAdvanced()
{
    repaint();
}

void VoiceCanvas::appeared()
{
    measureRoom();
    updateAccessibility();
}

void VoiceCanvas::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    RasterItem::geometryChange(newGeometry, oldGeometry);
    measureRoom();
}

void VoiceCanvas::itemChange(ItemChange change, const ItemChangeData &value)
{
    RasterItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        disconnect(m_windowWidth);
        if (value.window)
            m_windowWidth = connect(value.window, &QWindow::widthChanged, this, &VoiceCanvas::measureRoom);
        measureRoom();
    }
}

void VoiceCanvas::updatePolish()
{
    // Every drawn frame measures where the footprint stands now, which
    // follows moves of the items around it too.
    measureRoom();
    RasterItem::updatePolish();
}

bool VoiceCanvas::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ApplicationPaletteChange && watched == qGuiApp
        && m_style.theme == VoiceTheme::automatic)
        repaint();
    return RasterItem::eventFilter(watched, event);
}

bool VoiceCanvas::drawsDark() const
{
    switch (m_style.theme) {
    case VoiceTheme::dark:
        return true;
    case VoiceTheme::light:
        return false;
    case VoiceTheme::automatic:
        break;
    }
    return qGuiApp && QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

QString VoiceCanvas::accessibleLabel() const
{
    const std::string_view text = label(m_state);
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

void VoiceCanvas::updateAccessibility()
{
    if (!m_accessible)
        m_accessible = accessibleAttached(this);
    if (!m_accessible)
        return;
    m_accessible->setProperty("role", QVariant::fromValue(QAccessible::Graphic));
    m_accessible->setProperty("name", accessibleLabel());
}

void VoiceCanvas::paint(QPainter &painter) const
{
    if (QThread::currentThread() != thread()) {
        // The engine belongs to the item's thread; another one draws nothing.
        TESSALINE_LOG_ERROR(lcVoiceCanvas, "VoiceCanvas: drawn off its own thread; nothing drawn");
        return;
    }
    if (!m_resolve || !(m_size > 0) || !std::isfinite(m_size))
        return;
    const QRectF square = footprint();
    const Overhang &pads = m_overhang;
    painter.save();
    painter.setClipRect(QRectF(square.left() - pads.padLeft, square.top(), m_size + pads.padLeft + pads.padRight, m_size),
                        Qt::IntersectClip);
    painter.translate(square.topLeft());
    QPainterPaintContext context(painter);
    OrbEngine::Input input;
    input.resolve = m_resolve;
    input.state = m_state;
    input.source = m_source;
    input.style = m_style;
    input.mood = m_mood;
    input.direction = m_direction;
    input.bounds = LeanBounds{pads.left, pads.right};
    input.size = m_size;
    input.colourful = m_colourful;
    input.dark = drawsDark();
    input.still = m_style.paused || reduceMotion();
    m_engine->render(context, time(), input);
    painter.restore();
}

} // namespace Tidemark
