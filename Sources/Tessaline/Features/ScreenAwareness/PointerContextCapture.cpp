#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"

namespace Tessaline::PointerContextCapture {

namespace {

constexpr int partLimit = 3;
constexpr double smallestPiece = 6;
constexpr double wholeCircleShare = 0.6;

double area(const QRectF &rect)
{
    return rect.width() * rect.height();
}

} // namespace

std::optional<ScreenHighlight> narrowedHighlight(const QList<QRectF> &parts, const PointerContext::CircledArea &circle)
{
    const QRectF &bounds = circle.displayBounds;
    if (!circle.crop.intersects(bounds) || !circle.circled.intersects(bounds) || bounds.isEmpty())
        return std::nullopt;
    const QRectF visibleCrop = circle.crop.intersected(bounds);
    const QRectF visibleCircle = circle.circled.intersected(bounds);

    QList<QRectF> pieces;
    for (const QRectF &part : parts.mid(0, partLimit)) {
        const QRectF mapped(circle.crop.x() + part.x() * circle.crop.width(),
                            circle.crop.y() + part.y() * circle.crop.height(), part.width() * circle.crop.width(),
                            part.height() * circle.crop.height());
        const QRectF piece = mapped.intersected(visibleCrop);
        if (piece.width() < smallestPiece || piece.height() < smallestPiece)
            continue;
        pieces << piece;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    double covered = 0;
    for (const QRectF &piece : pieces)
        covered += area(piece);
    if (covered >= wholeCircleShare * area(visibleCircle))
        return std::nullopt;

    ScreenHighlight highlight;
    highlight.displayFrame = circle.displayFrame;
    highlight.displayBounds = bounds;
    for (const QRectF &piece : pieces) {
        ScreenHighlight::Region region;
        region.normalizedRect = QRectF((piece.x() - bounds.x()) / bounds.width(), (piece.y() - bounds.y()) / bounds.height(),
                                       piece.width() / bounds.width(), piece.height() / bounds.height());
        highlight.regions << region;
    }
    return highlight;
}

QString narrowingQuestion(const QString &question)
{
    return QStringLiteral("Do not answer this question. The user circled this part of the screen and asked: ")
        + question.left(500)
        + QStringLiteral("\nBox only the specific part of the image that the answer is about: at most 3 boxes, each "
                         "with \"click\" set to false. If the answer is about the image as a whole, return no "
                         "highlights. Set \"answer\" to \"ok\".");
}

QCoro::Task<std::optional<PointerContext>> capture(PointerGesture gesture)
{
    Q_UNUSED(gesture);
    co_return std::nullopt;
}

} // namespace Tessaline::PointerContextCapture
