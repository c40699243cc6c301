#include "Tessaline/Features/ScreenAwareness/PointerContextCapture.h"

#include "Platform/Accessibility.h"
#include "Platform/DesktopWindows.h"
#include "Platform/DisplayProbe.h"
#include "Platform/PrivacyAccess.h"
#include "Platform/ScreenCapture.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Tessaline::PointerContextCapture {

namespace {

constexpr int partLimit = 3;
constexpr double smallestPiece = 6;
constexpr double wholeCircleShare = 0.6;
constexpr qsizetype questionLimit = 500;
constexpr qsizetype titleLimit = 160;

double area(const QRectF &rect)
{
    return rect.width() * rect.height();
}

// The intersection; nothing where the two share no point.
std::optional<QRectF> intersection(const QRectF &a, const QRectF &b)
{
    const double x0 = std::max(a.left(), b.left());
    const double y0 = std::max(a.top(), b.top());
    const double x1 = std::min(a.right(), b.right());
    const double y1 = std::min(a.bottom(), b.bottom());
    if (x1 < x0 || y1 < y0)
        return std::nullopt;
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

QRectF centred(QPointF centre, QSizeF size)
{
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

QRectF normalizedIn(const QRectF &rect, const QRectF &bounds)
{
    return {(rect.x() - bounds.x()) / bounds.width(), (rect.y() - bounds.y()) / bounds.height(),
            rect.width() / bounds.width(), rect.height() / bounds.height()};
}

} // namespace

std::optional<ScreenHighlight> narrowedHighlight(const QList<QRectF> &parts, const PointerContext::CircledArea &circle)
{
    const QRectF &bounds = circle.displayBounds;
    const std::optional<QRectF> visibleCrop = intersection(circle.crop, bounds);
    const std::optional<QRectF> visibleCircle = intersection(circle.circled, bounds);
    if (!visibleCrop || !visibleCircle || bounds.width() <= 0 || bounds.height() <= 0)
        return std::nullopt;

    QList<QRectF> pieces;
    for (const QRectF &part : parts.mid(0, partLimit)) {
        const QRectF mapped(circle.crop.x() + part.x() * circle.crop.width(),
                            circle.crop.y() + part.y() * circle.crop.height(), part.width() * circle.crop.width(),
                            part.height() * circle.crop.height());
        const std::optional<QRectF> piece = intersection(mapped, *visibleCrop);
        if (!piece || piece->width() < smallestPiece || piece->height() < smallestPiece)
            continue;
        pieces << *piece;
    }
    if (pieces.isEmpty())
        return std::nullopt;
    double covered = 0;
    for (const QRectF &piece : pieces)
        covered += area(piece);
    if (covered >= wholeCircleShare * area(*visibleCircle))
        return std::nullopt;

    ScreenHighlight highlight;
    highlight.displayFrame = circle.displayFrame;
    highlight.displayBounds = bounds;
    for (const QRectF &piece : pieces)
        highlight.regions << ScreenHighlight::Region{normalizedIn(piece, bounds), std::nullopt, std::nullopt};
    return highlight;
}

QString narrowingQuestion(const QString &question)
{
    return QStringLiteral("The user circled this part of their screen and asked: \"") + question.left(questionLimit)
        + QStringLiteral("\"\nDo not answer the question. Find the specific part of this image the answer is about "
                         "(for example one column, one row, one cell, one figure, one line of text or one control) "
                         "and return it as a highlight with a tight box and \"click\": false. If the answer concerns "
                         "a few separate parts, box each one, at most ")
        + QString::number(partLimit)
        + QStringLiteral(". If the answer is about the image as a whole, return no highlights. Set \"answer\" to "
                         "\"ok\".");
}

QString note(const Target &target, bool hasImage)
{
    QStringList lines{hasImage ? openingWithImage : openingWithoutImage};
    if (target.app) {
        QString line = QStringLiteral("App: ") + *target.app;
        if (target.window)
            line += QStringLiteral(" — window \"") + target.window->left(titleLimit) + QStringLiteral("\"");
        lines << line;
    }
    if (target.element)
        lines << QStringLiteral("Under the cursor: ") + *target.element;
    if (target.container)
        lines << QStringLiteral("Inside: ") + *target.container;
    return lines.join(QLatin1Char('\n'));
}

QRectF cropRect(QPointF focus, const std::optional<QRectF> &circled, const std::optional<QRectF> &element,
                const QRectF &display)
{
    QRectF rect;
    if (circled) {
        rect = circled->adjusted(-0.2 * circled->width(), -0.2 * circled->height(), 0.2 * circled->width(),
                                 0.2 * circled->height());
    } else {
        rect = centred(focus, {640, 400});
        if (element) {
            const QRectF near = element->adjusted(-40, -40, 40, 40);
            if (near.contains(focus))
                rect = element->adjusted(-16, -16, 16, 16);
        }
    }
    rect = rect.united(centred(focus, {120, 80}));
    if (rect.width() < 320)
        rect.adjust(-(320 - rect.width()) / 2, 0, (320 - rect.width()) / 2, 0);
    if (rect.height() < 200)
        rect.adjust(0, -(200 - rect.height()) / 2, 0, (200 - rect.height()) / 2);
    if (rect.width() > 1100) {
        const double x = std::min(std::max(rect.x(), focus.x() - 550), rect.right() - 1100);
        rect = QRectF(x, rect.y(), 1100, rect.height());
    }
    if (rect.height() > 760) {
        const double y = std::min(std::max(rect.y(), focus.y() - 380), rect.bottom() - 760);
        rect = QRectF(rect.x(), y, rect.width(), 760);
    }
    if (rect.width() > 2.6 * rect.height()) {
        const double height = rect.width() / 2.6;
        rect = QRectF(rect.x(), focus.y() - height / 2, rect.width(), height);
    } else if (rect.height() > 2.6 * rect.width()) {
        const double width = rect.height() / 2.6;
        rect = QRectF(focus.x() - width / 2, rect.y(), width, rect.height());
    }
    const double x = std::min(std::max(rect.x(), display.left()), std::max(display.left(), display.right() - rect.width()));
    const double y = std::min(std::max(rect.y(), display.top()), std::max(display.top(), display.bottom() - rect.height()));
    rect.moveTo(x, y);
    const QRectF inside = intersection(rect, display).value_or(QRectF());
    const double left = std::floor(inside.left());
    const double top = std::floor(inside.top());
    return QRectF(QPointF(left, top), QPointF(std::ceil(inside.right()), std::ceil(inside.bottom())));
}

std::optional<ScreenHighlight> highlight(const QRectF &circled, const QRectF &displayBounds, const QRectF &displayFrame)
{
    const std::optional<QRectF> onDisplay = intersection(circled, displayBounds);
    if (!onDisplay || onDisplay->width() < 8 || onDisplay->height() < 8 || displayBounds.width() <= 0
        || displayBounds.height() <= 0)
        return std::nullopt;
    ScreenHighlight result;
    result.regions << ScreenHighlight::Region{normalizedIn(*onDisplay, displayBounds), std::nullopt, std::nullopt};
    result.displayFrame = displayFrame;
    result.displayBounds = displayBounds;
    return result;
}

std::optional<QByteArray> jpeg(const QImage &picture, QPointF ring)
{
    if (picture.isNull())
        return std::nullopt;
    QImage canvas = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        const double r = std::max(0.025 * std::min(canvas.width(), canvas.height()), 10.0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 0.45 * r));
        painter.drawEllipse(ring, r, r);
        painter.setPen(QPen(QColor::fromRgbF(0.16f, 0.52f, 1.0f), 0.25 * r));
        painter.drawEllipse(ring, r, r);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(86);
    if (!writer.write(canvas.convertToFormat(QImage::Format_RGB32)) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QString> summary(Platform::Accessibility &accessibility, const Platform::AccessibleElementRef &element,
                               bool includeRole)
{
    if (!element)
        return std::nullopt;
    const std::optional<QString> role = accessibility.roleName(element);
    std::optional<QString> text;
    for (const std::optional<QString> &candidate :
         {accessibility.name(element), accessibility.description(element), accessibility.valueText(element)}) {
        if (!candidate)
            continue;
        const QString trimmed = candidate->trimmed();
        if (!trimmed.isEmpty()) {
            text = trimmed;
            break;
        }
    }
    const std::optional<QString> link = accessibility.link(element);
    if (!text && (!link || link->isEmpty()))
        return std::nullopt;
    QStringList parts;
    if (includeRole && role && !role->isEmpty())
        parts << *role;
    if (text)
        parts << QStringLiteral("\"") + text->left(240) + QStringLiteral("\"");
    if (link && !link->isEmpty())
        parts << QStringLiteral("→ ") + link->left(300);
    return parts.join(QLatin1Char(' '));
}

Target describeTarget(const Services &services, QPointF point, const QRectF &display)
{
    Target target;
    const Platform::WindowStackSnapshot stack = services.windows.windowStack();
    const Platform::WindowStackSnapshot::Client *found = nullptr;
    for (auto client = stack.bottomToTop.rbegin(); client != stack.bottomToTop.rend(); ++client) {
        if (!client->pid || client->isHidden || !client->frame || !client->frame->contains(point))
            continue;
        found = &*client;
        break;
    }
    if (!found)
        return target;
    if (!found->windowClass.isEmpty())
        target.app = found->windowClass;
    if (!found->title.isEmpty())
        target.window = found->title;
    using Kind = Platform::PrivacyAccess::Kind;
    if (*found->pid == services.ownPid
        || services.privacy.status(Kind::accessibility) != Platform::PrivacyAccess::Status::granted)
        return target;
    const Platform::AccessibleElementRef hit = services.accessibility.elementAtPoint(*found->pid, point);
    if (!hit)
        return target;
    target.element = summary(services.accessibility, hit, true);
    const auto frameOf = [&](const Platform::AccessibleElementRef &element) -> std::optional<QRectF> {
        const std::optional<QRectF> frame = services.accessibility.frame(element);
        if (!frame || frame->width() <= 1 || frame->height() <= 1)
            return std::nullopt;
        return frame;
    };
    std::optional<QRectF> current = frameOf(hit);
    target.frame = current;
    Platform::AccessibleElementRef node = hit;
    const double displayArea = display.width() * display.height();
    for (int climbed = 0; climbed < 8; ++climbed) {
        if (current && current->width() >= 220 && current->height() >= 120)
            break;
        node = services.accessibility.parent(node);
        if (!node)
            break;
        const std::optional<QRectF> frame = frameOf(node);
        if (!frame || frame->width() * frame->height() > displayArea / 2)
            break;
        const std::optional<QString> around = summary(services.accessibility, node, false);
        if (around && around != target.element)
            target.container = around;
        current = frame;
    }
    target.frame = current;
    return target;
}

QCoro::Task<std::optional<PointerContext>> capture(Services services, PointerGesture gesture)
{
    const std::vector<Platform::DisplayInfo> displays = services.displays.displays();
    if (displays.empty())
        co_return std::nullopt;
    auto screen = std::ranges::find_if(displays, [&](const Platform::DisplayInfo &d) {
        return QRectF(d.geometry).contains(gesture.focus);
    });
    if (screen == displays.end())
        screen = std::ranges::find_if(displays, &Platform::DisplayInfo::isPrimary);
    if (screen == displays.end())
        screen = displays.begin();
    const QRectF bounds(screen->geometry);
    const qreal scaleFactor = screen->devicePixelRatio;

    const Target target = describeTarget(services, gesture.focus, bounds);
    const QRectF crop = cropRect(gesture.focus, gesture.circled, target.frame, bounds);

    std::optional<QByteArray> image;
    using Kind = Platform::PrivacyAccess::Kind;
    if (services.privacy.status(Kind::screenRecording) == Platform::PrivacyAccess::Status::granted && crop.width() >= 8
        && crop.height() >= 8) {
        const std::optional<QImage> grabbed = co_await services.screen.grab(crop.toAlignedRect());
        if (grabbed && !grabbed->isNull()) {
            const double scale = std::min(1400 / std::max(crop.width(), crop.height()), scaleFactor);
            const QSize size(std::max(1, int(std::round(crop.width() * scale))),
                             std::max(1, int(std::round(crop.height() * scale))));
            const QImage picture = grabbed->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QPointF ring((gesture.focus.x() - crop.x()) * picture.width() / crop.width(),
                               (gesture.focus.y() - crop.y()) * picture.height() / crop.height());
            image = jpeg(picture, ring);
        }
    }
    if (!image && !target.element && !target.container)
        co_return std::nullopt;

    PointerContext context;
    context.image = image;
    context.note = note(target, image.has_value());
    context.moved = gesture.moved;
    if (gesture.circled) {
        context.circledHighlight = highlight(*gesture.circled, bounds, bounds);
        context.circledArea = PointerContext::CircledArea{crop, *gesture.circled, bounds, bounds};
    }
    co_return context;
}

} // namespace Tessaline::PointerContextCapture
