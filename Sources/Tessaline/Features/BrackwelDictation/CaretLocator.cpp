#include "Tessaline/Features/BrackwelDictation/CaretLocator.h"

#include "Platform/DesktopWindows.h"
#include "Platform/PrivacyAccess.h"

#include <algorithm>

namespace Tessaline {

CaretLocator::CaretLocator(Services services) : m_services(std::move(services)) {}

bool CaretLocator::overlaps(const QRectF &area, const QRectF &rect)
{
    const auto along = [](double start, double length, double areaStart, double areaEnd) {
        if (length > 0)
            return start < areaEnd && start + length > areaStart;
        return start >= areaStart && start < areaEnd;
    };
    return along(rect.left(), rect.width(), area.left(), area.right())
        && along(rect.top(), rect.height(), area.top(), area.bottom());
}

std::optional<Platform::DisplayInfo> CaretLocator::screenContaining(const QRectF &rect,
                                                                    const std::vector<Platform::DisplayInfo> &screens)
{
    for (const Platform::DisplayInfo &screen : screens)
        if (overlaps(QRectF(screen.geometry), rect))
            return screen;
    return std::nullopt;
}

std::optional<QRectF> CaretLocator::fieldRect(const Platform::AccessibleElementRef &element,
                                              const std::vector<Platform::DisplayInfo> &screens) const
{
    const std::optional<QRectF> frame = m_services.accessibility.frame(element);
    if (!frame || !(frame->width() > minimumFieldSide) || !(frame->height() > minimumFieldSide))
        return std::nullopt;
    if (!screenContaining(*frame, screens))
        return std::nullopt;
    return frame;
}

std::optional<QRectF> CaretLocator::caretRect(const Platform::AccessibleElementRef &element,
                                              const std::optional<QRectF> &field,
                                              const std::vector<Platform::DisplayInfo> &screens) const
{
    const std::optional<Platform::Accessibility::TextRange> range = m_services.accessibility.selectedRange(element);
    if (!range)
        return std::nullopt;
    const std::optional<QRectF> caret = m_services.accessibility.caretBounds(element, range->location);
    if (!caret || !(caret->height() > minimumCaretHeight) || !screenContaining(*caret, screens))
        return std::nullopt;
    if (field && !overlaps(field->adjusted(-caretTolerance, -caretTolerance, caretTolerance, caretTolerance), *caret))
        return std::nullopt;
    return caret;
}

std::optional<CaretLocator::Anchor> CaretLocator::anchor(qint64 pid) const
{
    if (m_services.privacy.status(Platform::PrivacyAccess::Kind::accessibility) != Platform::PrivacyAccess::Status::granted)
        return std::nullopt;
    const std::optional<Platform::DesktopApplication> front = m_services.windows.frontmostApplication();
    if (!front || front->pid != pid)
        return std::nullopt;
    const std::vector<Platform::DisplayInfo> screens = m_services.displays.displays();
    Platform::Accessibility &accessibility = m_services.accessibility;

    // While a hold key is down the keyboard is ours, and the application in
    // front has lost the focus to that grab: its caret stays where the
    // element that had the focus last holds it.
    Platform::AccessibleElementRef focused = accessibility.focusedElement(pid);
    if (!focused)
        focused = accessibility.lastFocusedElement(pid);
    if (focused) {
        const std::optional<QRectF> field = fieldRect(focused, screens);
        if (const std::optional<QRectF> caret = caretRect(focused, field, screens))
            return Anchor{*caret, true, false};
        if (field) {
            const std::optional<Platform::DisplayInfo> screen = screenContaining(*field, screens);
            const bool usable = field->height() <= tallestField
                && screen && field->width() <= widestFieldShare * double(screen->geometry.width());
            return Anchor{*field, false, !usable};
        }
    }
    if (const Platform::AccessibleElementRef window = accessibility.activeWindow(pid)) {
        if (const std::optional<QRectF> frame = fieldRect(window, screens))
            return Anchor{*frame, false, true};
    }
    if (screens.empty())
        return std::nullopt;
    const QPointF pointer = m_services.pointer ? m_services.pointer() : QPointF();
    const auto underPointer = std::find_if(screens.begin(), screens.end(), [&](const Platform::DisplayInfo &screen) {
        return QRectF(screen.geometry).contains(pointer);
    });
    const Platform::DisplayInfo &screen = underPointer != screens.end() ? *underPointer : screens.front();
    return Anchor{QRectF(screen.availableGeometry), false, true};
}

namespace CaretPillPlacement {

QRectF clamp(const QRectF &rect, const QRectF &visible)
{
    const double x = std::min(std::max(rect.x(), visible.left() + margin),
                              std::max(visible.right() - rect.width() - margin, visible.left() + margin));
    const double y = std::min(std::max(rect.y(), visible.top() + margin), visible.bottom() - rect.height() - margin);
    return QRectF(QPointF(x, y), rect.size());
}

QPointF origin(QSizeF pill, const QRectF &anchor, bool isCaret, const QRectF &visible)
{
    const double gap = isCaret ? caretGap : fieldGap;
    const double w = pill.width();
    const double h = pill.height();
    const double x = isCaret ? anchor.center().x() - w / 2 : anchor.left();
    const QRectF guard = anchor.adjusted(-clearance, -clearance, clearance, clearance);
    const QPointF candidates[] = {
        {x, anchor.bottom() + gap},                          // below
        {x, anchor.top() - gap - h},                         // above
        {anchor.right() + gap, anchor.center().y() - h / 2}, // right
        {anchor.left() - gap - w, anchor.center().y() - h / 2}, // left
    };
    for (const QPointF &candidate : candidates) {
        const QRectF placed = clamp(QRectF(candidate, pill), visible);
        if (!placed.intersects(guard))
            return placed.topLeft();
    }
    const double y = std::min(visible.bottom() - margin - h, anchor.bottom() + gap);
    return clamp(QRectF(QPointF(x, y), pill), visible).topLeft();
}

QPointF fallbackOrigin(QSizeF pill, const QRectF &region, const QRectF &visible)
{
    QRectF area = region.intersected(visible);
    if (area.isEmpty())
        area = visible;
    const QPointF centred(area.center().x() - pill.width() / 2, area.bottom() - fallbackLift - pill.height());
    return clamp(QRectF(centred, pill), visible).topLeft();
}

} // namespace CaretPillPlacement

} // namespace Tessaline
