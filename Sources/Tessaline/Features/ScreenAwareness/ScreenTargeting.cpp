#include "Tessaline/Features/ScreenAwareness/ScreenTargeting.h"

#include "Tessaline/Features/ScreenAwareness/ScreenCoordinateSpace.h"

#include <QSet>

#include <cmath>
#include <numbers>

namespace Tessaline {

namespace {

bool validBounds(const QRectF &bounds)
{
    return std::isfinite(bounds.width()) && std::isfinite(bounds.height()) && bounds.width() > 0
           && bounds.height() > 0;
}

const QStringList &stopWords()
{
    static const QStringList words{QStringLiteral("button"), QStringLiteral("menu"),  QStringLiteral("item"),
                                   QStringLiteral("icon"),   QStringLiteral("control"), QStringLiteral("field"),
                                   QStringLiteral("input")};
    return words;
}

bool hasAction(const QStringList &actions, std::initializer_list<const char *> names)
{
    for (const QString &action : actions)
        for (const char *name : names)
            if (action.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

QRectF ScreenTargeting::screenRect(const QRectF &normalized, const QRectF &bounds)
{
    if (!validBounds(bounds))
        return QRectF();
    const QRectF u = ScreenCoordinateSpace::clampedUnitRect(normalized);
    return QRectF(bounds.x() + u.x() * bounds.width(), bounds.y() + u.y() * bounds.height(), u.width() * bounds.width(),
                  u.height() * bounds.height());
}

QRectF ScreenTargeting::normalizedRect(const QRectF &rect, const QRectF &bounds)
{
    if (!validBounds(bounds))
        return QRectF();
    return ScreenCoordinateSpace::clampedUnitRect(QRectF((rect.x() - bounds.x()) / bounds.width(),
                                                         (rect.y() - bounds.y()) / bounds.height(),
                                                         rect.width() / bounds.width(), rect.height() / bounds.height()));
}

QList<QPointF> ScreenTargeting::probePoints(const QRectF &r)
{
    QList<QPointF> points;
    QSet<std::pair<long long, long long>> seen;
    const auto add = [&](QPointF p) {
        const std::pair<long long, long long> key{std::llround(p.x()), std::llround(p.y())};
        if (seen.contains(key))
            return;
        seen.insert(key);
        points << p;
    };
    const QPointF centre = r.center();
    add(centre);
    const double dx = std::min(0.25 * r.width(), 2.0);
    const double dy = std::min(0.25 * r.height(), 2.0);
    for (const double y : {r.top() + dy, centre.y(), r.bottom() - dy})
        for (const double x : {r.left() + dx, centre.x(), r.right() - dx})
            add(QPointF(x, y));
    for (const double radius : ringRadii)
        for (int k = 0; k < 16; ++k) {
            const double angle = k * 2 * std::numbers::pi / 16;
            add(QPointF(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle)));
        }
    return points;
}

QString ScreenTargeting::normalizedLabel(const QString &text)
{
    QStringList pieces;
    QString piece;
    const QString lower = text.toLower();
    for (const QChar c : lower) {
        if (c.isLetterOrNumber()) {
            piece += c;
            continue;
        }
        if (!piece.isEmpty())
            pieces << std::exchange(piece, QString());
    }
    if (!piece.isEmpty())
        pieces << piece;
    pieces.removeIf([](const QString &word) { return stopWords().contains(word); });
    return pieces.join(QLatin1Char(' '));
}

bool ScreenTargeting::matches(const QString &label, const QString &title)
{
    const QString a = normalizedLabel(label);
    const QString b = normalizedLabel(title);
    if (a.isEmpty() || b.isEmpty())
        return false;
    if (a == b)
        return true;
    if (a.size() >= 3 && b.size() >= 3 && (a.contains(b) || b.contains(a)))
        return true;
    const QStringList aWords = a.split(QLatin1Char(' '));
    const QStringList bWords = b.split(QLatin1Char(' '));
    const QSet<QString> aSet(aWords.begin(), aWords.end());
    const QSet<QString> bSet(bWords.begin(), bWords.end());
    const qsizetype shared = QSet<QString>(aSet).intersect(bSet).size();
    return shared >= std::min<qsizetype>({2, aSet.size(), bSet.size()});
}

bool ScreenTargeting::isEditable(const Platform::AccessibleElementRef &element) const
{
    using Role = Platform::Accessibility::Role;
    Platform::Accessibility &accessibility = m_services.accessibility;
    const std::optional<Role> role = accessibility.role(element);
    if (role == Role::passwordText)
        return false;
    if (role == Role::entry || role == Role::text || role == Role::comboBox)
        return true;
    const bool settable = accessibility.hasEditableText(element) || accessibility.isEditable(element) == true;
    if (!settable)
        return false;
    return role != Role::slider && role != Role::pushButton;
}

bool ScreenTargeting::isPressable(const Platform::AccessibleElementRef &element) const
{
    const QStringList actions = m_services.accessibility.actionNames(element);
    return hasAction(actions, {"click", "press", "activate"}) || hasAction(actions, {"showMenu", "popup"});
}

bool ScreenTargeting::isReasonable(const QRectF &frame) const
{
    if (!(frame.width() >= 2) || !(frame.height() >= 2))
        return false;
    const QList<QRectF> screens = m_services.screenFrames ? m_services.screenFrames() : QList<QRectF>();
    double widest = 0;
    double tallest = 0;
    for (const QRectF &screen : screens) {
        widest = std::max(widest, screen.width());
        tallest = std::max(tallest, screen.height());
    }
    if (screens.isEmpty() || widest <= 0 || tallest <= 0)
        return true;
    return frame.width() * frame.height() <= 0.25 * widest * tallest && frame.width() <= 0.5 * widest
           && frame.height() <= 0.5 * tallest;
}

std::optional<std::pair<Platform::AccessibleElementRef, QRectF>>
ScreenTargeting::search(QPointF point, const std::optional<QString> &label, bool editable) const
{
    Platform::Accessibility &accessibility = m_services.accessibility;
    const std::optional<qint64> pid = m_services.processAt ? m_services.processAt(point) : std::nullopt;
    if (!pid)
        return std::nullopt;
    Platform::AccessibleElementRef element = accessibility.elementAtPoint(*pid, point);
    QStringList names;
    for (int visited = 0; element && visited < climbLimit; ++visited) {
        using Role = Platform::Accessibility::Role;
        // A password field is never read, not even its names.
        if (accessibility.role(element) != Role::passwordText) {
            for (const std::optional<QString> &name :
                 {accessibility.name(element), accessibility.description(element),
                  accessibility.attribute(element, QStringLiteral("tooltip")), accessibility.roleName(element),
                  accessibility.attribute(element, QStringLiteral("placeholder-text"))})
                if (name && !name->isEmpty())
                    names << *name;
        }
        const bool qualifies = editable ? isEditable(element) : isPressable(element);
        if (qualifies) {
            const std::optional<QRectF> frame = accessibility.frame(element);
            if (frame && isReasonable(*frame)) {
                const bool named = !label || std::ranges::any_of(names, [&](const QString &name) {
                    return matches(*label, name);
                });
                if (named)
                    return std::pair{element, *frame};
            }
        }
        element = accessibility.parent(element);
    }
    return std::nullopt;
}

ScreenTargeting::RefinedTarget ScreenTargeting::refining(const QRectF &normalized, const QRectF &bounds,
                                                         const std::optional<QString> &expecting, bool editable) const
{
    const QRectF estimate = screenRect(normalized, bounds);
    const QPointF centre = estimate.center();
    const RefinedTarget fallback{centre, std::nullopt, nullptr};
    if (m_services.isTrusted && !m_services.isTrusted())
        return fallback;
    const ScreenCoordinateSpace space{bounds};
    const auto verified = [&](const std::optional<std::pair<Platform::AccessibleElementRef, QRectF>> &found,
                              QPointF hit) -> std::optional<RefinedTarget> {
        if (!found)
            return std::nullopt;
        const std::optional<QRectF> frame = space.validatedAccessibilityFrame(found->second, hit, estimate);
        if (!frame)
            return std::nullopt;
        return RefinedTarget{frame->center(), *frame, found->first};
    };
    const std::optional<QString> label =
        expecting && !normalizedLabel(*expecting).isEmpty() ? expecting : std::optional<QString>();
    if (const auto target = verified(search(centre, editable ? std::nullopt : expecting, editable), centre))
        return *target;
    if (!label)
        return fallback;
    const QList<QPointF> probes = probePoints(estimate);
    for (qsizetype i = 1; i < probes.size(); ++i)
        if (const auto target = verified(search(probes[i], label, editable), probes[i]))
            return *target;
    return fallback;
}

ScreenTargeting::RefinedTarget ScreenTargeting::refine(const QRectF &normalized, const QRectF &bounds,
                                                       const std::optional<QString> &expecting) const
{
    return refining(normalized, bounds, expecting, false);
}

ScreenTargeting::RefinedTarget ScreenTargeting::refineEditable(const QRectF &normalized, const QRectF &bounds,
                                                               const std::optional<QString> &expecting) const
{
    return refining(normalized, bounds, expecting, true);
}

} // namespace Tessaline
