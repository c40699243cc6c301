#include "Tessaline/Settings/KeyboardShortcutPreview.h"

#include "Tessaline/Kit/Glass.h"
#include "Tessaline/Kit/Palette.h"

#include <QStringList>

#include <algorithm>

namespace Tessaline {

namespace KeyboardShortcutPreview {

namespace {

constexpr double keycapRadius = 11;
constexpr double backgroundRadius = 22;
constexpr double spacebarCorner = 12;

QColor white(double opacity)
{
    return QColor::fromRgbF(1, 1, 1, float(opacity));
}

QColor blue(double opacity)
{
    return Palette::withOpacity(Palette::systemBlue(), opacity);
}

// The row being laid out, left to right, on the keys' bottom line.
class Row
{
public:
    explicit Row(HotkeyTrigger trigger) : m_x(isPaddedOnRight(trigger) ? 0 : padding) {}

    // A modifier keycap named like `named`'s key, lit by `trigger`.
    void modifier(HotkeyTrigger named, double width, std::optional<HotkeyTrigger> trigger)
    {
        const HotkeyTriggers::KeyNames &names = HotkeyTriggers::keyNames(named);
        key(names.glyph, names.keyWord, width, trigger);
    }
    void key(const QString &label, const QString &detail, double width, std::optional<HotkeyTrigger> trigger)
    {
        m_shapes.push_back(keyShape(label, detail, QRectF(m_x, bottom - keyHeight, width, keyHeight), trigger));
        advance(width);
    }
    void letters(std::initializer_list<const char *> labels)
    {
        for (const char *label : labels)
            key(QString::fromUtf8(label), {}, 62, std::nullopt);
    }
    void spacebar(double width, CroppedEdge edge)
    {
        Shape shape;
        shape.kind = Shape::Kind::spacebar;
        shape.frame = QRectF(m_x, bottom - keyHeight, width, keyHeight);
        shape.croppedEdge = edge;
        m_shapes.push_back(shape);
        advance(width);
    }
    // Left arrow, the up arrow over the down arrow, right arrow: 4 points
    // apart, bottom-aligned.
    void arrows()
    {
        const double top = bottom - arrowClusterSize.height();
        m_shapes.push_back(keyShape(QStringLiteral("←"), {}, QRectF(m_x, bottom - 39, 44, 39), std::nullopt));
        m_shapes.push_back(keyShape(QStringLiteral("↑"), {}, QRectF(m_x + 48, top, 44, 37), std::nullopt));
        m_shapes.push_back(keyShape(QStringLiteral("↓"), {}, QRectF(m_x + 48, top + 40, 44, 37), std::nullopt));
        m_shapes.push_back(keyShape(QStringLiteral("→"), {}, QRectF(m_x + 96, bottom - 39, 44, 39), std::nullopt));
        advance(arrowClusterSize.width());
    }

    [[nodiscard]] std::vector<Shape> shapes() && { return std::move(m_shapes); }

private:
    static constexpr double bottom = padding + keyHeight;

    static Shape keyShape(const QString &label, const QString &detail, const QRectF &frame,
                          std::optional<HotkeyTrigger> trigger)
    {
        Shape shape;
        shape.frame = frame;
        shape.label = label;
        shape.detail = detail;
        shape.labelSize = labelSize(label);
        shape.trigger = trigger;
        return shape;
    }
    void advance(double width) { m_x += width + itemSpacing; }

    double m_x;
    std::vector<Shape> m_shapes;
};

} // namespace

std::vector<Shape> layout(HotkeyTrigger trigger)
{
    using enum HotkeyTrigger;
    Row row(trigger);
    switch (trigger) {
    case fn:
    case leftControl:
    case leftOption:
    case leftCommand:
        row.modifier(fn, 84, fn);
        row.modifier(leftControl, 76, leftControl);
        row.modifier(leftOption, 76, leftOption);
        row.modifier(leftCommand, 92, leftCommand);
        row.spacebar(260, CroppedEdge::trailing);
        break;
    case rightCommand:
    case rightOption:
        row.spacebar(290, CroppedEdge::leading);
        row.modifier(rightCommand, 92, rightCommand);
        row.modifier(rightOption, 76, rightOption);
        row.arrows();
        break;
    case rightControl:
        row.spacebar(260, CroppedEdge::leading);
        row.modifier(rightCommand, 92, std::nullopt);
        row.modifier(rightOption, 76, std::nullopt);
        row.modifier(rightControl, 76, rightControl);
        row.arrows();
        break;
    case rightShift:
        row.spacebar(260, CroppedEdge::leading);
        row.letters({"M", ",", "."});
        row.modifier(rightShift, 126, rightShift);
        break;
    case leftShift:
        row.modifier(leftShift, 126, leftShift);
        row.letters({"Z", "X", "C", "V"});
        row.spacebar(260, CroppedEdge::trailing);
        break;
    }
    return std::move(row).shapes();
}

double naturalWidth(HotkeyTrigger trigger)
{
    switch (trigger) {
    case HotkeyTrigger::fn: return 634;
    case HotkeyTrigger::rightCommand: return 637;
    case HotkeyTrigger::leftCommand: return 634;
    case HotkeyTrigger::rightOption: return 637;
    case HotkeyTrigger::leftOption: return 634;
    case HotkeyTrigger::rightControl: return 690;
    case HotkeyTrigger::leftControl: return 634;
    case HotkeyTrigger::rightShift: return 618;
    case HotkeyTrigger::leftShift: return 687;
    }
    return 634;
}

bool isPaddedOnRight(HotkeyTrigger trigger)
{
    switch (trigger) {
    case HotkeyTrigger::rightCommand:
    case HotkeyTrigger::rightOption:
    case HotkeyTrigger::rightControl:
    case HotkeyTrigger::rightShift: return true;
    default: return false;
    }
}

double labelSize(const QString &label)
{
    return label == HotkeyTriggers::keyNames(HotkeyTrigger::fn).glyph ? 21 : 24;
}

bool isLit(const Input &input, std::optional<HotkeyTrigger> key)
{
    return key && (*key == input.trigger || (input.secondaryTrigger && *key == *input.secondaryTrigger));
}

bool isPressed(const Input &input, std::optional<HotkeyTrigger> key)
{
    if (!key)
        return false;
    return (*key == input.trigger && input.isHeld)
           || (input.secondaryTrigger && *key == *input.secondaryTrigger && input.isSecondaryHeld);
}

double scale(const Input &input)
{
    const double natural = naturalWidth(input.trigger);
    return std::min(input.maximumWidth.value_or(natural) / natural, 1.0);
}

QSizeF size(const Input &input)
{
    const double s = scale(input);
    return {naturalWidth(input.trigger) * s, naturalHeight * s};
}

QString accessibilityDescription(const Input &input)
{
    const auto item = [&input](HotkeyTrigger trigger) {
        return HotkeyTriggers::shortLabel(trigger) + (isPressed(input, trigger) ? QStringLiteral(", pressed") : QString());
    };
    QStringList items{item(input.trigger)};
    if (input.secondaryTrigger)
        items << item(*input.secondaryTrigger);
    return QStringLiteral("Keyboard location for ") + items.join(QStringLiteral(" and "));
}

QPainterPath croppedSpacebarPath(const QRectF &rect, CroppedEdge edge)
{
    const double c = spacebarCorner;
    QPainterPath path;
    if (edge == CroppedEdge::leading) {
        path.moveTo(rect.left(), rect.top());
        path.lineTo(rect.right() - c, rect.top());
        path.quadTo(rect.right(), rect.top(), rect.right(), rect.top() + c);
        path.lineTo(rect.right(), rect.bottom() - c);
        path.quadTo(rect.right(), rect.bottom(), rect.right() - c, rect.bottom());
        path.lineTo(rect.left(), rect.bottom());
    } else {
        path.moveTo(rect.right(), rect.top());
        path.lineTo(rect.left() + c, rect.top());
        path.quadTo(rect.left(), rect.top(), rect.left(), rect.top() + c);
        path.lineTo(rect.left(), rect.bottom() - c);
        path.quadTo(rect.left(), rect.bottom(), rect.left() + c, rect.bottom());
        path.lineTo(rect.right(), rect.bottom());
    }
    path.closeSubpath();
    return path;
}

QString svgPath(const QPainterPath &path)
{
    return GlassStyle::svgPath(path);
}

QPainterPath keycapPath(const QSizeF &size)
{
    return GlassStyle::continuousRoundedRect(QRectF(QPointF(0, 0), size), keycapRadius);
}

QPainterPath backgroundPath(HotkeyTrigger trigger)
{
    return GlassStyle::continuousRoundedRect(QRectF(0, 0, naturalWidth(trigger), naturalHeight), backgroundRadius);
}

KeyLook keyLook(bool lit, bool pressed)
{
    if (lit && pressed)
        return {Qt::white, Palette::systemBlue(), white(0.94), 1.4, blue(0.85), 30, 1.06};
    if (lit)
        return {Qt::black, white(0.95), white(0.94), 1.4, blue(0.46), 20, 1};
    return {white(0.76), white(0.10), white(0.14), 1, Qt::transparent, 0, 1};
}

} // namespace KeyboardShortcutPreview

namespace {

namespace Preview = KeyboardShortcutPreview;
using Preview::backgroundRadius;
using Preview::keycapRadius;
using Preview::white;

QVariantMap lookMap(const Preview::KeyLook &look)
{
    return {
        {QStringLiteral("content"), look.content},
        {QStringLiteral("fill"), look.fill},
        {QStringLiteral("stroke"), look.stroke},
        {QStringLiteral("strokeWidth"), look.strokeWidth},
        {QStringLiteral("shadow"), look.shadow},
        {QStringLiteral("shadowRadius"), look.shadowRadius},
        {QStringLiteral("scale"), look.scale},
    };
}

const Spring &pressSpringValue()
{
    static const Spring spring = Spring::fromResponse(0.28, 0.72);
    return spring;
}

qreal pressEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const Spring &spring = pressSpringValue();
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

KeyboardShortcutPreviewModel::KeyboardShortcutPreviewModel(QObject *parent) : QObject(parent)
{
    rebuild();
}

void KeyboardShortcutPreviewModel::setTrigger(const QString &raw)
{
    const HotkeyTrigger trigger = HotkeyTriggers::fromRawValue(raw).value_or(HotkeyTrigger::fn);
    if (m_input.trigger == trigger)
        return;
    m_input.trigger = trigger;
    rebuild();
    Q_EMIT layoutChanged();
    Q_EMIT stateChanged();
}

void KeyboardShortcutPreviewModel::setIsHeld(bool held)
{
    if (m_input.isHeld == held)
        return;
    m_input.isHeld = held;
    Q_EMIT stateChanged();
}

QString KeyboardShortcutPreviewModel::secondaryTrigger() const
{
    return m_input.secondaryTrigger ? HotkeyTriggers::rawValue(*m_input.secondaryTrigger) : QString();
}

void KeyboardShortcutPreviewModel::setSecondaryTrigger(const QString &raw)
{
    const std::optional<HotkeyTrigger> trigger = HotkeyTriggers::fromRawValue(raw);
    if (m_input.secondaryTrigger == trigger)
        return;
    m_input.secondaryTrigger = trigger;
    Q_EMIT stateChanged();
}

void KeyboardShortcutPreviewModel::setIsSecondaryHeld(bool held)
{
    if (m_input.isSecondaryHeld == held)
        return;
    m_input.isSecondaryHeld = held;
    Q_EMIT stateChanged();
}

void KeyboardShortcutPreviewModel::setShowsDoubleTap(bool shows)
{
    if (m_input.showsDoubleTap == shows)
        return;
    m_input.showsDoubleTap = shows;
    Q_EMIT stateChanged();
}

void KeyboardShortcutPreviewModel::setMaximumWidth(double width)
{
    const std::optional<double> maximum = width >= 0 ? std::optional(width) : std::nullopt;
    if (m_input.maximumWidth == maximum)
        return;
    m_input.maximumWidth = maximum;
    Q_EMIT stateChanged();
}

QString KeyboardShortcutPreviewModel::backgroundPath() const
{
    return Preview::svgPath(Preview::backgroundPath(m_input.trigger));
}

QStringList KeyboardShortcutPreviewModel::litKeys() const
{
    QStringList keys;
    for (HotkeyTrigger trigger : HotkeyTriggers::allCases)
        if (Preview::isLit(m_input, trigger))
            keys << HotkeyTriggers::rawValue(trigger);
    return keys;
}

QStringList KeyboardShortcutPreviewModel::pressedKeys() const
{
    QStringList keys;
    for (HotkeyTrigger trigger : HotkeyTriggers::allCases)
        if (Preview::isPressed(m_input, trigger))
            keys << HotkeyTriggers::rawValue(trigger);
    return keys;
}

void KeyboardShortcutPreviewModel::rebuild()
{
    m_shapes.clear();
    for (const Preview::Shape &shape : Preview::layout(m_input.trigger)) {
        const QRectF own(QPointF(0, 0), shape.frame.size());
        const bool spacebar = shape.kind == Preview::Shape::Kind::spacebar;
        m_shapes << QVariantMap{
            {QStringLiteral("kind"), spacebar ? QStringLiteral("spacebar") : QStringLiteral("key")},
            {QStringLiteral("x"), shape.frame.x()},
            {QStringLiteral("y"), shape.frame.y()},
            {QStringLiteral("width"), shape.frame.width()},
            {QStringLiteral("height"), shape.frame.height()},
            {QStringLiteral("label"), shape.label},
            {QStringLiteral("detail"), shape.detail},
            {QStringLiteral("labelSize"), shape.labelSize},
            {QStringLiteral("trigger"), shape.trigger ? HotkeyTriggers::rawValue(*shape.trigger) : QString()},
            {QStringLiteral("path"),
             spacebar ? Preview::svgPath(Preview::croppedSpacebarPath(own, shape.croppedEdge))
                      : Preview::svgPath(Preview::keycapPath(own.size()))},
        };
    }
}

QVariantMap KeyboardShortcutPreviewModel::unlitLook()
{
    return lookMap(Preview::keyLook(false, false));
}

QVariantMap KeyboardShortcutPreviewModel::litLook()
{
    return lookMap(Preview::keyLook(true, false));
}

QVariantMap KeyboardShortcutPreviewModel::pressedLook()
{
    return lookMap(Preview::keyLook(true, true));
}

// The keyboard's background (a continuous rectangle of radius 22 in white
// at 7 % under a 1-point line of white at 16 %, casting black at 26 %,
// radius 22, 10 points down); the space bar (white at 10 % under white at
// 14 %); the keycaps' text (label regular, detail light at 8 points, 4
// points apart); the "2×" badge (semibold 12 on the system blue, padded 7
// and 4, moved 5 right and 5 up from the key's top-right corner).
QVariantMap KeyboardShortcutPreviewModel::chrome()
{
    return {
        {QStringLiteral("backgroundRadius"), backgroundRadius},
        {QStringLiteral("keyRadius"), keycapRadius},
        {QStringLiteral("backgroundFill"), white(0.07)},
        {QStringLiteral("backgroundStroke"), white(0.16)},
        {QStringLiteral("backgroundShadow"), QColor::fromRgbF(0, 0, 0, 0.26f)},
        {QStringLiteral("backgroundShadowRadius"), 22.0},
        {QStringLiteral("backgroundShadowY"), 10.0},
        {QStringLiteral("spacebarFill"), white(0.10)},
        {QStringLiteral("spacebarStroke"), white(0.14)},
        {QStringLiteral("labelSpacing"), 4.0},
        {QStringLiteral("detailSize"), 8.0},
        {QStringLiteral("badgeText"), QStringLiteral("2×")},
        {QStringLiteral("badgeSize"), 12.0},
        {QStringLiteral("badgeColor"), Palette::systemBlue()},
        {QStringLiteral("badgeHorizontalPadding"), 7.0},
        {QStringLiteral("badgeVerticalPadding"), 4.0},
        {QStringLiteral("badgeOffset"), 5.0},
    };
}

SpringCurve KeyboardShortcutPreviewModel::pressSpring()
{
    const Spring &spring = pressSpringValue();
    SpringCurve curve;
    curve.response = spring.response();
    curve.dampingFraction = spring.dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring.settlingDuration());
    curve.easing.setCustomType(pressEasing);
    return curve;
}

} // namespace Tessaline
