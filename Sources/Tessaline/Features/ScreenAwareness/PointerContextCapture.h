#pragma once

#include "Platform/Accessibility.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/ScreenAwareness/PointerGesture.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

namespace Tessaline {

namespace Platform {
class DesktopWindows;
class DisplayProbe;
class PrivacyAccess;
class ScreenCapture;
} // namespace Platform

// The pointer gesture of a spoken question turned into what the
// conversation sends and shows.
namespace PointerContextCapture {

// What lay under the pointer: the application's and window's names, the
// element's summary with its role, an enclosing element's summary, and the
// frame the crop is built around (global logical pixels).
struct Target
{
    std::optional<QString> app;
    std::optional<QString> window;
    std::optional<QString> element;
    std::optional<QString> container;
    std::optional<QRectF> frame;
};

struct Services
{
    Platform::DisplayProbe &displays;
    Platform::PrivacyAccess &privacy;
    Platform::ScreenCapture &screen;
    Platform::DesktopWindows &windows;
    Platform::Accessibility &accessibility;
    // This process, whose own elements are never read.
    qint64 ownPid = 0;
};

// What lies under a point: the front-most shown window there with an owner
// process (its class and title), and, for another process's window with
// accessibility allowed, the element at the point with its role and the
// nearest enclosing element of its own (up to 8 up, until one is at least
// 220 by 120 or larger than half the display).
[[nodiscard]] Target describeTarget(const Services &services, QPointF point, const QRectF &display);

// One element in a line: its role name (with `includeRole`), its first
// text of name, description and value (cut to 240, between straight double
// quotes), and "→ " with its link (cut to 300); nothing without a text and
// a link.
[[nodiscard]] std::optional<QString> summary(Platform::Accessibility &accessibility,
                                             const Platform::AccessibleElementRef &element,
                                             bool includeRole);

inline const QString openingWithImage = QStringLiteral(
    "The user pointed at part of their screen while asking. The attached image is ONLY that part, cropped around "
    "their cursor, not the whole screen. A blue ring marks exactly where the cursor was. Words like \"this\", "
    "\"that\", \"here\", \"him\" or \"her\" refer to what is at or nearest the ring. Answer from this crop and the "
    "details below; do not ask for a full screenshot.");
inline const QString openingWithoutImage = QStringLiteral(
    "The user pointed at part of their screen while asking. No image is available (Screen Recording is off), only "
    "these details from the app. Words like \"this\" or \"that\" refer to the element below.");
inline const QString welcomeWindowTitle = QStringLiteral("Welcome to Tessaline");

// The parts of a circled area that an answer is about, from rectangles
// normalised to the cropped image (the first three count): each mapped into
// the crop in screen points, clipped to the crop's part on the display,
// pieces under 6 points wide or high dropped. Nothing when the crop or the
// circle lies wholly off the display, when no piece is left, or when the
// pieces cover 60 % or more of the circle's part on the display (the answer
// is about the whole circle). Otherwise the pieces normalised to the
// display, with the area's display frame and bounds.
[[nodiscard]] std::optional<ScreenHighlight> narrowedHighlight(const QList<QRectF> &parts,
                                                               const PointerContext::CircledArea &area);

// The question the vision service is asked to narrow a circle for the
// user's question (its first 500 characters): box the part of the image the
// answer is about instead of answering.
[[nodiscard]] QString narrowingQuestion(const QString &question);

// The note for the model: the opening with or without image, then the
// application and window, the element under the cursor and the one around.
[[nodiscard]] QString note(const Target &target, bool hasImage);

// The part of the display the image shows, around the focus (or the circle,
// or the element under the pointer), at least 320 by 200, at most 1100 by
// 760, no flatter or taller than 2.6 to 1, inside the display, whole points.
[[nodiscard]] QRectF cropRect(QPointF focus, const std::optional<QRectF> &circled, const std::optional<QRectF> &element,
                              const QRectF &display);

// The circled rectangle as a highlight of the display; nothing when less
// than 8 by 8 of it lies on the display.
[[nodiscard]] std::optional<ScreenHighlight> highlight(const QRectF &circled, const QRectF &displayBounds,
                                                       const QRectF &displayFrame);

// The picture as JPEG (0.86) with the blue ring drawn around `ring`
// (picture pixels): white under blue, radius a fortieth of the shorter side
// and at least 10.
[[nodiscard]] std::optional<QByteArray> jpeg(const QImage &picture, QPointF ring);

// What a spoken question's gesture points at: the pointed image, the note
// for the model, whether the pointer moved, a circled area. Nothing when
// neither an image nor an element could be read.
[[nodiscard]] QCoro::Task<std::optional<PointerContext>> capture(Services services, PointerGesture gesture);

} // namespace PointerContextCapture

} // namespace Tessaline
