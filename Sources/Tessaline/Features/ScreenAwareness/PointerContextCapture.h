#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/ScreenAwareness/PointerContext.h"
#include "Tessaline/Features/ScreenAwareness/PointerTrail.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

namespace Tessaline {

// The pointer gesture of a spoken question turned into what the
// conversation sends and shows.
namespace PointerContextCapture {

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

// What a spoken question's gesture points at: the pointed image, the note
// for the model, whether the pointer moved, a circled area. Reading the
// screen under the gesture plugs in here; until then a gesture gives none.
[[nodiscard]] QCoro::Task<std::optional<PointerContext>> capture(PointerGesture gesture);

} // namespace PointerContextCapture

} // namespace Tessaline
