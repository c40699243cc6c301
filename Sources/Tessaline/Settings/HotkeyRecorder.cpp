#include "Tessaline/Settings/HotkeyRecorder.h"

#include "Tessaline/Settings/SettingsChrome.h"

namespace Tessaline {

namespace {

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor black(double opacity)
{
    return QColor::fromRgbF(0, 0, 0, float(opacity));
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

const Spring &keycapSpringValue()
{
    static const Spring spring = Spring::fromResponse(0.24, 0.72);
    return spring;
}

qreal keycapEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = keycapSpringValue();
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

// HotkeyRecorderModel

HotkeyRecorderModel::HotkeyRecorderModel(QObject *parent) : QObject(parent) {}

HotkeyRecorderModel::HotkeyRecorderModel(Platform::GlobalInput &input, QObject *parent)
    : QObject(parent), m_input(&input)
{
}

HotkeyRecorderModel::~HotkeyRecorderModel() = default;

void HotkeyRecorderModel::setInput(QObject *input)
{
    auto *global = qobject_cast<Platform::GlobalInput *>(input);
    if (m_input == global)
        return;
    stop();
    m_input = global;
    Q_EMIT inputChanged();
}

void HotkeyRecorderModel::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
    Q_EMIT lookChanged();
}

void HotkeyRecorderModel::begin(std::function<void(HotkeyTrigger)> onCapture)
{
    stop();
    m_onCapture = std::move(onCapture);
    setRecording(true);
    if (!m_input)
        return;
    m_monitor.install(*m_input, {
        .keyDown = [this](const Platform::KeyEvent &event) { keyDown(event); },
        .keyUp = {},
        .modifiersChanged = [this](Platform::ModifierKeys held, Platform::ModifierKeys) { modifiersChanged(held); },
    });
}

void HotkeyRecorderModel::stop()
{
    m_monitor.remove();
    m_onCapture = {};
    setRecording(false);
}

void HotkeyRecorderModel::toggle()
{
    if (m_isRecording) {
        stop();
        return;
    }
    begin([this](HotkeyTrigger trigger) {
        const QString raw = HotkeyTriggers::rawValue(trigger);
        setSelection(raw);
        Q_EMIT selected(raw);
    });
}

void HotkeyRecorderModel::keyDown(const Platform::KeyEvent &event)
{
    if (!m_isRecording)
        return;
    if (event.key == Qt::Key_Escape) {
        stop();
        return;
    }
    consider(HotkeyTriggers::flags(event.modifiers));
}

void HotkeyRecorderModel::modifiersChanged(Platform::ModifierKeys held)
{
    if (m_isRecording)
        consider(HotkeyTriggers::flags(held));
}

void HotkeyRecorderModel::consider(ModifierFlags flags)
{
    const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::singleTrigger(flags);
    if (!trigger)
        return;
    // Recording has ended by the time the binding is written.
    const std::function<void(HotkeyTrigger)> handler = m_onCapture;
    stop();
    if (handler)
        handler(*trigger);
}

void HotkeyRecorderModel::setSelection(const QString &raw)
{
    const HotkeyTrigger trigger = HotkeyKeys::triggerNamed(raw);
    if (m_selection == trigger)
        return;
    m_selection = trigger;
    Q_EMIT lookChanged();
}

void HotkeyRecorderModel::setSquareKeycap(bool square)
{
    if (m_squareKeycap == square)
        return;
    m_squareKeycap = square;
    Q_EMIT lookChanged();
}

void HotkeyRecorderModel::setUsesLiquidGlass(bool glass)
{
    if (m_usesLiquidGlass == glass)
        return;
    m_usesLiquidGlass = glass;
    Q_EMIT lookChanged();
}

void HotkeyRecorderModel::setIdleLabel(const QString &label)
{
    const std::optional<QString> value = label.isEmpty() ? std::nullopt : std::optional(label);
    if (m_idleLabel == value)
        return;
    m_idleLabel = value;
    Q_EMIT lookChanged();
}

HotkeyRecorderModel::LookInput HotkeyRecorderModel::lookInput() const
{
    return LookInput{m_selection, m_squareKeycap, m_usesLiquidGlass, m_idleLabel, m_isRecording};
}

// The keys of the look:
//   both: foreground, showsDot, dotSize, help, glass (wrapped in the glass
//     surface), shadowColor, shadowRadius, shadowY, cornerRadius, fill,
//     border, borderWidth (drawn inside the shape), width, height (0: as the
//     content needs), spacing
//   square: glyph, glyphSize, word, wordSize, wordBold
//   pill: text, textSize, monospaced, horizontalPadding
QVariantMap HotkeyRecorderModel::look(const LookInput &input)
{
    const QColor accent = SettingsTheme::accent();
    const bool recording = input.isRecording;
    QVariantMap look{
        {QStringLiteral("foreground"), recording ? accent : SettingsTheme::title()},
        {QStringLiteral("showsDot"), recording},
        {QStringLiteral("help"), recording ? recordingHelp : idleHelp},
        {QStringLiteral("glass"), input.usesLiquidGlass},
        {QStringLiteral("borderWidth"), 1.0},
    };
    if (input.squareKeycap) {
        const HotkeyTriggers::KeyNames &names = HotkeyTriggers::keyNames(input.selection);
        look.insert({
            {QStringLiteral("dotSize"), 7.0},
            {QStringLiteral("spacing"), 3.0},
            {QStringLiteral("glyph"), recording ? QString() : names.glyph},
            {QStringLiteral("glyphSize"), 23.0},
            {QStringLiteral("word"), recording ? pressWord : names.recorderWord},
            {QStringLiteral("wordSize"), 8.0},
            {QStringLiteral("wordBold"), recording},
            {QStringLiteral("width"), 62.0},
            {QStringLiteral("height"), 62.0},
            {QStringLiteral("cornerRadius"), 8.0},
            {QStringLiteral("fill"), recording ? withOpacity(accent, 0.1) : white(0.58)},
            {QStringLiteral("border"), recording ? withOpacity(accent, 0.72) : black(0.13)},
            {QStringLiteral("shadowColor"), black(0.13)},
            {QStringLiteral("shadowRadius"), 3.0},
            {QStringLiteral("shadowY"), 3.0},
        });
        return look;
    }
    const bool glass = input.usesLiquidGlass;
    look.insert({
        {QStringLiteral("dotSize"), 6.0},
        {QStringLiteral("spacing"), 7.0},
        {QStringLiteral("text"), recording       ? recordingText
                                 : input.idleLabel ? *input.idleLabel
                                                   : HotkeyTriggers::shortLabel(input.selection)},
        {QStringLiteral("textSize"), 12.0},
        {QStringLiteral("monospaced"), !input.idleLabel.has_value()},
        {QStringLiteral("horizontalPadding"), 12.0},
        {QStringLiteral("width"), 0.0},
        {QStringLiteral("height"), glass ? 42.0 : 30.0},
        {QStringLiteral("cornerRadius"), glass ? 11.0 : 7.0},
        {QStringLiteral("fill"), glass ? QColor(Qt::transparent) : recording ? withOpacity(accent, 0.1) : black(0.055)},
        {QStringLiteral("border"), glass ? QColor(Qt::transparent) : recording ? withOpacity(accent, 0.65) : black(0.1)},
        {QStringLiteral("shadowColor"), QColor(Qt::transparent)},
        {QStringLiteral("shadowRadius"), 0.0},
        {QStringLiteral("shadowY"), 0.0},
    });
    return look;
}

SpringCurve HotkeyRecorderModel::springCurve()
{
    return SettingsAnimation::springCurve();
}

// HotkeyKeyProbe

HotkeyKeyProbe::HotkeyKeyProbe(Platform::GlobalInput &input, QObject *parent) : QObject(parent), m_input(input) {}

HotkeyKeyProbe::~HotkeyKeyProbe() = default;

void HotkeyKeyProbe::start(HotkeyTrigger expected)
{
    stop();
    m_expected = expected;
    m_monitor.install(m_input, {
        .keyDown = {},
        .keyUp = [this](const Platform::KeyEvent &event) { observe(HotkeyTriggers::flags(event.modifiers)); },
        .modifiersChanged = [this](Platform::ModifierKeys held, Platform::ModifierKeys) {
            observe(HotkeyTriggers::flags(held));
        },
    });
}

void HotkeyKeyProbe::start(const QString &expected)
{
    start(HotkeyKeys::triggerNamed(expected));
}

void HotkeyKeyProbe::stop()
{
    m_monitor.remove();
    m_expected.reset();
    setIsHeld(false);
    setIsFnHeld(false);
    setIsControlHeld(false);
}

void HotkeyKeyProbe::observe(ModifierFlags flags)
{
    if (!m_expected)
        return;
    setIsHeld(flags & HotkeyTriggers::flagBit(*m_expected));
    setIsFnHeld(flags & HotkeyTriggers::flagBit(HotkeyTrigger::fn));
    setIsControlHeld(flags
                     & (HotkeyTriggers::flagBit(HotkeyTrigger::leftControl)
                        | HotkeyTriggers::flagBit(HotkeyTrigger::rightControl)));
}

void HotkeyKeyProbe::setIsHeld(bool held)
{
    if (m_isHeld == held)
        return;
    m_isHeld = held;
    Q_EMIT isHeldChanged();
}

void HotkeyKeyProbe::setIsFnHeld(bool held)
{
    if (m_isFnHeld == held)
        return;
    m_isFnHeld = held;
    Q_EMIT isFnHeldChanged();
}

void HotkeyKeyProbe::setIsControlHeld(bool held)
{
    if (m_isControlHeld == held)
        return;
    m_isControlHeld = held;
    Q_EMIT isControlHeldChanged();
}

// HotkeyKeys

HotkeyKeys::HotkeyKeys(QObject *parent) : QObject(parent) {}

HotkeyTrigger HotkeyKeys::triggerNamed(const QString &raw)
{
    return HotkeyTriggers::fromRawValue(raw).value_or(HotkeyTrigger::leftControl);
}

QVariantMap HotkeyKeys::names(const QString &trigger)
{
    const HotkeyTriggers::KeyNames &names = HotkeyTriggers::keyNames(triggerNamed(trigger));
    return {
        {QStringLiteral("label"), names.label},
        {QStringLiteral("glyph"), names.glyph},
        {QStringLiteral("keyWord"), names.keyWord},
        {QStringLiteral("keycapWord"), names.keycapWord},
        {QStringLiteral("recorderWord"), names.recorderWord},
    };
}

QString HotkeyKeys::keycapAccessibleName(HotkeyTrigger trigger, bool active)
{
    return HotkeyTriggers::shortLabel(trigger) + (active ? QStringLiteral(", pressed") : QString());
}

// The keys of the look: size, cornerRadius, spacing, glyph, glyphSize, word,
// wordSize, foreground, fill, glassTint, shadowColor, shadowRadius, shadowY,
// scale, accessibleName.
QVariantMap HotkeyKeys::keycapLook(const QString &trigger, bool active, const QColor &accent,
                                   const QColor &inactiveForeground)
{
    const HotkeyTrigger key = triggerNamed(trigger);
    const HotkeyTriggers::KeyNames &names = HotkeyTriggers::keyNames(key);
    return {
        {QStringLiteral("size"), 68.0},
        {QStringLiteral("cornerRadius"), 12.0},
        {QStringLiteral("spacing"), 3.0},
        {QStringLiteral("glyph"), names.glyph},
        {QStringLiteral("glyphSize"), 24.0},
        {QStringLiteral("word"), names.keycapWord},
        {QStringLiteral("wordSize"), 8.0},
        {QStringLiteral("foreground"), active ? QColor(Qt::white) : inactiveForeground},
        {QStringLiteral("fill"), active ? withOpacity(accent, 0.58) : white(0.03)},
        {QStringLiteral("glassTint"), active ? 0.08 : 0.13},
        {QStringLiteral("shadowColor"), withOpacity(accent, active ? 0.62 : 0.17)},
        {QStringLiteral("shadowRadius"), active ? 18.0 : 10.0},
        {QStringLiteral("shadowY"), active ? 2.0 : 4.0},
        {QStringLiteral("scale"), active ? 1.055 : 1.0},
        {QStringLiteral("accessibleName"), keycapAccessibleName(key, active)},
    };
}

SpringCurve HotkeyKeys::keycapSpring()
{
    const Spring &spring = keycapSpringValue();
    SpringCurve curve;
    curve.response = spring.response();
    curve.dampingFraction = spring.dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring.settlingDuration());
    curve.easing.setCustomType(keycapEasing);
    return curve;
}

} // namespace Tessaline
