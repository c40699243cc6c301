#pragma once

#include "Tessaline/Motion/NotchAnim.h"
#include "Tessaline/Settings/SettingsStore.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPainterPath>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace Tessaline {

// The part of a keyboard around one hold key, as KeyboardShortcutPreview.qml
// draws it: one row of keycaps beside the chosen key, mostly ending in a
// space bar cut off where the drawing ends. The chosen trigger's key is
// lit, and drawn pressed while held; a second trigger may be lit too, and
// the lit keys may carry a "2×" badge. A pure function of its inputs.
namespace KeyboardShortcutPreview {

// Every layout is this tall: the 78-point keys with 18 points above and below.
inline constexpr double naturalHeight = 114;
inline constexpr double keyHeight = 78;
inline constexpr double padding = 18;
inline constexpr double itemSpacing = 7;
inline constexpr QSizeF arrowClusterSize{140, 77};

struct Input
{
    HotkeyTrigger trigger = HotkeyTrigger::fn;
    bool isHeld = false;
    std::optional<HotkeyTrigger> secondaryTrigger;
    bool isSecondaryHeld = false;
    bool showsDoubleTap = false;
    // Points; none: no limit.
    std::optional<double> maximumWidth;
};

// The side on which a space bar is cut straight.
enum class CroppedEdge { leading, trailing };

// One drawn thing of the keyboard, placed in the keyboard's natural frame
// (its top-left corner at 0, 0).
struct Shape
{
    enum class Kind { key, spacebar };
    Kind kind = Kind::key;
    QRectF frame;
    // Keys: the label (none on the space bar), an optional detail under it,
    // the label's size, the trigger that can light it (none: never lit).
    QString label;
    QString detail;
    double labelSize = 24;
    std::optional<HotkeyTrigger> trigger;
    // The space bar's cut side.
    CroppedEdge croppedEdge = CroppedEdge::trailing;
};

// The row of `trigger`'s layout, left to right, the arrow cluster's four
// keys in place.
[[nodiscard]] std::vector<Shape> layout(HotkeyTrigger trigger);
// The natural width of a trigger's drawing (a fixed table).
[[nodiscard]] double naturalWidth(HotkeyTrigger trigger);
// The 18 points of padding are on the right for the right-hand keys but
// Command, on the left for the others.
[[nodiscard]] bool isPaddedOnRight(HotkeyTrigger trigger);
// 21 points for the function key's label, 24 for every other.
[[nodiscard]] double labelSize(const QString &label);

// Whether a key that `key` can light is lit, and pressed; a key without a
// trigger is neither.
[[nodiscard]] bool isLit(const Input &input, std::optional<HotkeyTrigger> key);
[[nodiscard]] bool isPressed(const Input &input, std::optional<HotkeyTrigger> key);

// min(maximum width / natural width, 1): the drawing is never enlarged.
[[nodiscard]] double scale(const Input &input);
// What the view occupies: the natural size times the scale.
[[nodiscard]] QSizeF size(const Input &input);
// "Keyboard location for " and the triggers' labels, each followed by
// ", pressed" while held, joined with " and ".
[[nodiscard]] QString accessibilityDescription(const Input &input);

// The space bar's outline in `rect`, cut straight on `edge` with the other
// two corners rounded by quadratic curves of 12 points.
[[nodiscard]] QPainterPath croppedSpacebarPath(const QRectF &rect, CroppedEdge edge);
// A path in the SVG path syntax (M, L, C, Z), for a QML shape.
[[nodiscard]] QString svgPath(const QPainterPath &path);
// A keycap's outline in its own frame: a continuous rectangle of radius 11.
[[nodiscard]] QPainterPath keycapPath(const QSizeF &size);
// The keyboard's background over its natural frame: radius 22.
[[nodiscard]] QPainterPath backgroundPath(HotkeyTrigger trigger);

// How a keycap is drawn.
struct KeyLook
{
    QColor content;
    QColor fill;
    QColor stroke;
    double strokeWidth = 1;
    QColor shadow;
    double shadowRadius = 0;
    double scale = 1;
    friend bool operator==(const KeyLook &, const KeyLook &) = default;
};
[[nodiscard]] KeyLook keyLook(bool lit, bool pressed);

} // namespace KeyboardShortcutPreview

// The preview's inputs and everything it draws, for the view.
// Inputs by case name ("fn"; "" for no secondary trigger) and a maximum
// width below 0 for none. The shapes change only with the trigger, so the
// view's keys stay put (and animate) while keys are pressed; `litKeys` and
// `pressedKeys` name the triggers whose keys are lit and pressed.
class KeyboardShortcutPreviewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY layoutChanged)
    Q_PROPERTY(bool isHeld READ isHeld WRITE setIsHeld NOTIFY stateChanged)
    Q_PROPERTY(QString secondaryTrigger READ secondaryTrigger WRITE setSecondaryTrigger NOTIFY stateChanged)
    Q_PROPERTY(bool isSecondaryHeld READ isSecondaryHeld WRITE setIsSecondaryHeld NOTIFY stateChanged)
    Q_PROPERTY(bool showsDoubleTap READ showsDoubleTap WRITE setShowsDoubleTap NOTIFY stateChanged)
    Q_PROPERTY(double maximumWidth READ maximumWidth WRITE setMaximumWidth NOTIFY stateChanged)

    Q_PROPERTY(QVariantList shapes READ shapes NOTIFY layoutChanged)
    Q_PROPERTY(double naturalWidth READ naturalWidth NOTIFY layoutChanged)
    Q_PROPERTY(double naturalHeight READ naturalHeight CONSTANT)
    // The background's outline over the natural frame (SVG).
    Q_PROPERTY(QString backgroundPath READ backgroundPath NOTIFY layoutChanged)
    Q_PROPERTY(QStringList litKeys READ litKeys NOTIFY stateChanged)
    Q_PROPERTY(QStringList pressedKeys READ pressedKeys NOTIFY stateChanged)
    Q_PROPERTY(double scale READ scale NOTIFY stateChanged)
    Q_PROPERTY(double width READ width NOTIFY stateChanged)
    Q_PROPERTY(double height READ height NOTIFY stateChanged)
    Q_PROPERTY(QString accessibilityDescription READ accessibilityDescription NOTIFY stateChanged)

    Q_PROPERTY(QVariantMap unlitLook READ unlitLook CONSTANT)
    Q_PROPERTY(QVariantMap litLook READ litLook CONSTANT)
    Q_PROPERTY(QVariantMap pressedLook READ pressedLook CONSTANT)
    Q_PROPERTY(QVariantMap chrome READ chrome CONSTANT)
    Q_PROPERTY(Tessaline::SpringCurve pressSpring READ pressSpring CONSTANT)
public:
    explicit KeyboardShortcutPreviewModel(QObject *parent = nullptr);

    [[nodiscard]] const KeyboardShortcutPreview::Input &input() const { return m_input; }

    [[nodiscard]] QString trigger() const { return HotkeyTriggers::rawValue(m_input.trigger); }
    void setTrigger(const QString &raw);
    [[nodiscard]] bool isHeld() const { return m_input.isHeld; }
    void setIsHeld(bool held);
    [[nodiscard]] QString secondaryTrigger() const;
    void setSecondaryTrigger(const QString &raw);
    [[nodiscard]] bool isSecondaryHeld() const { return m_input.isSecondaryHeld; }
    void setIsSecondaryHeld(bool held);
    [[nodiscard]] bool showsDoubleTap() const { return m_input.showsDoubleTap; }
    void setShowsDoubleTap(bool shows);
    [[nodiscard]] double maximumWidth() const { return m_input.maximumWidth.value_or(-1); }
    void setMaximumWidth(double width);

    // Each shape: kind ("key", "spacebar"), x, y, width, height, label,
    // detail, labelSize, trigger (case name, "" for none), path (its
    // outline in its own frame, SVG).
    [[nodiscard]] QVariantList shapes() const { return m_shapes; }
    [[nodiscard]] double naturalWidth() const { return KeyboardShortcutPreview::naturalWidth(m_input.trigger); }
    [[nodiscard]] static double naturalHeight() { return KeyboardShortcutPreview::naturalHeight; }
    [[nodiscard]] QString backgroundPath() const;
    [[nodiscard]] QStringList litKeys() const;
    [[nodiscard]] QStringList pressedKeys() const;
    [[nodiscard]] double scale() const { return KeyboardShortcutPreview::scale(m_input); }
    [[nodiscard]] double width() const { return KeyboardShortcutPreview::size(m_input).width(); }
    [[nodiscard]] double height() const { return KeyboardShortcutPreview::size(m_input).height(); }
    [[nodiscard]] QString accessibilityDescription() const
    {
        return KeyboardShortcutPreview::accessibilityDescription(m_input);
    }

    // The keycap looks (content, fill, stroke, strokeWidth, shadow,
    // shadowRadius, scale), the rest of the drawing (see the .cpp).
    [[nodiscard]] static QVariantMap unlitLook();
    [[nodiscard]] static QVariantMap litLook();
    [[nodiscard]] static QVariantMap pressedLook();
    [[nodiscard]] static QVariantMap chrome();
    // A key's pressed changes: response 0.28 s, damping 0.72.
    [[nodiscard]] static SpringCurve pressSpring();

Q_SIGNALS:
    void layoutChanged();
    void stateChanged();

private:
    void rebuild();

    KeyboardShortcutPreview::Input m_input;
    QVariantList m_shapes;
};

} // namespace Tessaline
