#pragma once

#include "Platform/Accessibility.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace Tessaline {

// Turns the guidance service's approximate rectangle for a step into a real
// on-screen target: the element under its centre (and, when the control's
// label is known, under up to 88 probe points around it), climbing to a
// pressable control, or for typing steps an editable field, whose names
// match the label, and accepting its frame only when it is plausible. Falls
// back to the rectangle's centre. It only finds; it never acts. Main
// thread; keeps nothing between calls.
class ScreenTargeting
{
public:
    struct RefinedTarget
    {
        // Global display point to act on or to show.
        QPointF point;
        // The verified frame, clipped to the display.
        std::optional<QRectF> frame;
        Platform::AccessibleElementRef element;
    };

    struct Services
    {
        Platform::Accessibility &accessibility;
        // Whether accessibility may be used.
        std::function<bool()> isTrusted;
        // The process whose window is topmost at a global point.
        std::function<std::optional<qint64>(QPointF)> processAt;
        // Every screen's frame, global.
        std::function<QList<QRectF>()> screenFrames;
    };

    static constexpr int climbLimit = 7;
    static constexpr std::array<double, 5> ringRadii{8, 16, 24, 32, 44};

    explicit ScreenTargeting(Services services) : m_services(std::move(services)) {}

    // For click steps.
    [[nodiscard]] RefinedTarget refine(const QRectF &normalizedRect, const QRectF &displayBounds,
                                       const std::optional<QString> &expecting) const;
    // For typing steps.
    [[nodiscard]] RefinedTarget refineEditable(const QRectF &normalizedRect, const QRectF &displayBounds,
                                               const std::optional<QString> &expecting) const;
    // Whether the element takes typed text: a text role, or a value it lets
    // be set (never a password field, a slider or a push button).
    [[nodiscard]] bool isEditable(const Platform::AccessibleElementRef &element) const;

    [[nodiscard]] static QRectF screenRect(const QRectF &normalizedRect, const QRectF &bounds);
    [[nodiscard]] static QRectF normalizedRect(const QRectF &rect, const QRectF &bounds);
    // The centre, a 3 by 3 grid and five rings of 16, repeats (by rounded
    // coordinates) dropped.
    [[nodiscard]] static QList<QPointF> probePoints(const QRectF &rect);
    [[nodiscard]] static QString normalizedLabel(const QString &text);
    [[nodiscard]] static bool matches(const QString &label, const QString &title);

private:
    RefinedTarget refining(const QRectF &normalizedRect, const QRectF &displayBounds,
                           const std::optional<QString> &expecting, bool editable) const;
    // The qualifying element at `point` and its frame.
    std::optional<std::pair<Platform::AccessibleElementRef, QRectF>> search(QPointF point,
                                                                            const std::optional<QString> &label,
                                                                            bool editable) const;
    bool isPressable(const Platform::AccessibleElementRef &element) const;
    bool isReasonable(const QRectF &frame) const;

    Services m_services;
};

} // namespace Tessaline
