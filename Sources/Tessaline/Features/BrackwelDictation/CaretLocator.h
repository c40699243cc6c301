#pragma once

#include "Platform/Accessibility.h"
#include "Platform/DisplayProbe.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <vector>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class PrivacyAccess;
} // namespace Platform

// Where the text caret of the application in front is on screen, or failing
// that its focused field, its active window or the screen the pointer is on.
// An application in front without a focused element (its focus went to a
// keyboard grab, ours while a hold key is down) is measured in the element
// that had the focus last.
// Geometry is Qt's: global logical pixels, origin at the top left, y down.
// Main thread only.
class CaretLocator
{
public:
    struct Anchor
    {
        QRectF rect;
        // The rectangle is the caret (its width may be 0).
        bool isCaret = false;
        // The rectangle only stands in: an oversized field, the focused
        // window or a screen's visible frame.
        bool isFallback = false;
        friend bool operator==(const Anchor &, const Anchor &) = default;
    };

    struct Services
    {
        Platform::PrivacyAccess &privacy;
        Platform::Accessibility &accessibility;
        Platform::DesktopWindows &windows;
        Platform::DisplayProbe &displays;
        // Where the pointer is.
        std::function<QPointF()> pointer;
    };

    // A field or a caret counts only when it is larger than this.
    static constexpr double minimumFieldSide = 1;
    static constexpr double minimumCaretHeight = 1;
    // A caret may lie this far outside its field.
    static constexpr double caretTolerance = 4;
    // A field taller, or wider than this share of its screen, stands in only.
    static constexpr double tallestField = 240;
    static constexpr double widestFieldShare = 0.95;

    explicit CaretLocator(Services services);

    // Nothing when accessibility is not granted, process `pid` is not the
    // application in front, or there is no screen at all.
    [[nodiscard]] std::optional<Anchor> anchor(qint64 pid) const;

    // The first screen (primary first) that the rectangle lies on, where a
    // rectangle of no width or height still lies on the screens it touches.
    [[nodiscard]] static std::optional<Platform::DisplayInfo>
    screenContaining(const QRectF &rect, const std::vector<Platform::DisplayInfo> &screens);
    // Whether a rectangle, also one of no width or height, lies in `area`.
    [[nodiscard]] static bool overlaps(const QRectF &area, const QRectF &rect);

private:
    [[nodiscard]] std::optional<QRectF> fieldRect(const Platform::AccessibleElementRef &element,
                                                  const std::vector<Platform::DisplayInfo> &screens) const;
    [[nodiscard]] std::optional<QRectF> caretRect(const Platform::AccessibleElementRef &element,
                                                  const std::optional<QRectF> &field,
                                                  const std::vector<Platform::DisplayInfo> &screens) const;

    Services m_services;
};

// Where the caret pill goes beside its anchor, inside the visible frame of
// the screen. Qt's coordinates: y grows downward, so "below" is a larger y.
namespace CaretPillPlacement {

inline constexpr double caretGap = 8;
inline constexpr double fieldGap = 10;
// The pill keeps this far inside the visible frame.
inline constexpr double margin = 8;
// The anchor grown by this much on every side must stay uncovered.
inline constexpr double clearance = 2;
// A stand-in region has the pill this far above its bottom edge.
inline constexpr double fallbackLift = 18;

// The pill's top-left corner beside a caret or field: below it, else above,
// right or left of it, the first that, moved inside the visible frame, does
// not cover the anchor; if every side does, below it as far as the frame
// allows.
[[nodiscard]] QPointF origin(QSizeF pill, const QRectF &anchor, bool isCaret, const QRectF &visible);
// The pill's top-left corner for a stand-in region: centred across it, its
// bottom fallbackLift above the region's bottom, inside the visible frame.
[[nodiscard]] QPointF fallbackOrigin(QSizeF pill, const QRectF &region, const QRectF &visible);
// The rectangle moved inside the visible frame less the margin (its size
// kept); one larger than that ends at the left or bottom margin.
[[nodiscard]] QRectF clamp(const QRectF &rect, const QRectF &visible);

} // namespace CaretPillPlacement

} // namespace Tessaline
