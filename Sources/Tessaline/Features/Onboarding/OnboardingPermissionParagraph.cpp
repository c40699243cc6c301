#include "Tessaline/Features/Onboarding/OnboardingPermissionParagraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessaline::OnboardingPermissionParagraph {

const std::array<Button, 3> &buttons()
{
    static const std::array<Button, 3> table{{
        {Permission::voice,
         {ProductOnboardingAccess::microphone, ProductOnboardingAccess::speech},
         QStringLiteral("Microphone & Speech"),
         QStringLiteral("mic.fill"),
         QStringLiteral("Allow microphone and speech recognition to turn your voice into text.")},
        {Permission::shortcuts,
         {ProductOnboardingAccess::inputMonitoring},
         QStringLiteral("Input Monitoring"),
         QStringLiteral("keyboard"),
         QStringLiteral("Open Input Monitoring settings to enable shortcuts across apps.")},
        {Permission::control,
         {ProductOnboardingAccess::accessibility},
         QStringLiteral("Accessibility"),
         QStringLiteral("cursorarrow"),
         QStringLiteral("Open Accessibility settings to allow writing and clicking when you ask.")},
    }};
    return table;
}

const Button &button(Permission permission)
{
    return buttons()[std::size_t(permission)];
}

QString rawValue(Permission permission)
{
    switch (permission) {
    case Permission::voice: return QStringLiteral("voice");
    case Permission::shortcuts: return QStringLiteral("shortcuts");
    case Permission::control: return QStringLiteral("control");
    }
    return {};
}

std::optional<Permission> permissionNamed(const QString &name)
{
    for (const Button &entry : buttons())
        if (rawValue(entry.permission) == name)
            return entry.permission;
    return std::nullopt;
}

bool isGranted(const Button &button, const AccessStates &access)
{
    return std::all_of(button.requests.begin(), button.requests.end(), [&access](ProductOnboardingAccess kind) {
        return access.value(kind, ProductAccessState::unknown) == ProductAccessState::granted;
    });
}

bool isDenied(const Button &button, const AccessStates &access)
{
    return std::any_of(button.requests.begin(), button.requests.end(), [&access](ProductOnboardingAccess kind) {
        return access.value(kind, ProductAccessState::unknown) == ProductAccessState::denied;
    });
}

bool isHighlighted(const Button &button, std::optional<ProductOnboardingAccess> highlighted)
{
    return highlighted && button.requests.contains(*highlighted);
}

QString accessibilityValue(bool granted, bool denied)
{
    if (granted)
        return QStringLiteral("Allowed");
    if (denied)
        return QStringLiteral("Not allowed");
    return QStringLiteral("Not enabled");
}

QString accessibilityHint(const Button &button, bool granted)
{
    return granted ? QString() : button.hint;
}

QString tooltip(const Button &button, bool granted)
{
    return granted ? QStringLiteral("Access allowed") : button.hint;
}

QString trailingSymbol(bool granted)
{
    return granted ? QStringLiteral("checkmark") : QStringLiteral("arrow.up.right");
}

QString accessibilityLabel()
{
    return QStringLiteral("You talk, I\u2019ll do the typing with Microphone & Speech. Turn on Input Monitoring so your "
                          "shortcuts work wherever you are, and Accessibility so I can write and click when you ask.");
}

double wordProgress(std::optional<double> time, OnboardingNarrationCues::Interval interval, bool reduceMotion)
{
    double progress = 1;
    if (time) {
        if (!std::isfinite(*time)) {
            progress = 0;
        } else {
            const double fraction = (*time - interval.start) / (interval.end - interval.start);
            // NaN (an empty interval at its start) counts as not started.
            progress = fraction >= 1 ? 1 : (fraction > 0 ? fraction : 0);
        }
    }
    if (reduceMotion)
        progress = progress > 0 ? 1 : 0;
    return progress;
}

QColor ink(bool darkBackground)
{
    return darkBackground ? QColor::fromRgbF(1, 1, 1, 0.9f) : QColor::fromRgbF(0, 0, 0, 0.78f);
}

Arrangement arrangement(std::optional<double> width, const QList<QSizeF> &sizes, double spacing, double lineGap)
{
    Arrangement result{QSizeF(0, 0), {}};
    if (sizes.isEmpty())
        return result;
    const double maximum = width && std::isfinite(*width) ? std::max(*width, 0.0) : std::numeric_limits<double>::max();

    qsizetype lineStart = 0;
    double used = 0;
    double lineHeight = 0;
    double top = 0;
    double widest = 0;
    result.origins.resize(sizes.size());
    const auto finishLine = [&](qsizetype end) {
        double x = 0;
        for (qsizetype i = lineStart; i < end; ++i) {
            result.origins[i] = QPointF(x, top + (lineHeight - sizes[i].height()) / 2);
            x += sizes[i].width() + spacing;
        }
        widest = std::max(widest, used);
    };
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        if (i == lineStart) {
            used = size.width();
        } else if (used + spacing + size.width() > maximum) {
            finishLine(i);
            top += lineHeight + lineGap;
            lineStart = i;
            used = size.width();
            lineHeight = 0;
        } else {
            used += spacing + size.width();
        }
        lineHeight = std::max(lineHeight, size.height());
    }
    finishLine(sizes.size());
    result.size = QSizeF(widest, std::max(0.0, top + lineHeight));
    return result;
}

} // namespace Tessaline::OnboardingPermissionParagraph

namespace Tessaline {

namespace Paragraph = OnboardingPermissionParagraph;

namespace {

std::optional<OnboardingNarrationCues::Passage> passageNamed(const QString &name)
{
    using OnboardingNarrationCues::Passage;
    static const QHash<QString, Passage> names{
        {QStringLiteral("voiceLead"), Passage::voiceLead},
        {QStringLiteral("shortcutsLead"), Passage::shortcutsLead},
        {QStringLiteral("shortcutsTail"), Passage::shortcutsTail},
        {QStringLiteral("controlLead"), Passage::controlLead},
        {QStringLiteral("controlTail"), Passage::controlTail},
    };
    const auto found = names.constFind(name);
    if (found == names.cend())
        return std::nullopt;
    return *found;
}

QVariantMap cueMap(const OnboardingNarrationCues::WordCue &cue)
{
    return {{QStringLiteral("text"), cue.text},
            {QStringLiteral("start"), cue.interval.start},
            {QStringLiteral("end"), cue.interval.end}};
}

std::optional<ProductAccessState> stateNamed(const QString &name)
{
    for (const ProductAccessState state : {ProductAccessState::unknown, ProductAccessState::granted,
                                           ProductAccessState::denied})
        if (caseName(state) == name)
            return state;
    return std::nullopt;
}

std::optional<ProductOnboardingAccess> accessNamed(const QString &name)
{
    for (const ProductOnboardingAccess kind : allProductOnboardingAccess)
        if (rawValue(kind) == name)
            return kind;
    return std::nullopt;
}

} // namespace

PermissionParagraphSupport::PermissionParagraphSupport(QObject *parent) : QObject(parent) {}

QVariantMap PermissionParagraphSupport::fullStop()
{
    return cueMap(OnboardingNarrationCues::voiceFullStop());
}

QVariantList PermissionParagraphSupport::words(const QString &passage)
{
    QVariantList list;
    if (const auto found = passageNamed(passage))
        for (const OnboardingNarrationCues::WordCue &cue : OnboardingNarrationCues::words(*found))
            list.append(cueMap(cue));
    return list;
}

QVariantMap PermissionParagraphSupport::button(const QString &name, const QVariantMap &access,
                                               const QString &highlighted)
{
    const std::optional<Paragraph::Permission> permission = Paragraph::permissionNamed(name);
    if (!permission)
        return {};
    Paragraph::AccessStates states;
    for (auto it = access.cbegin(); it != access.cend(); ++it) {
        const auto kind = accessNamed(it.key());
        const auto state = stateNamed(it.value().toString());
        if (kind && state)
            states.insert(*kind, *state);
    }
    const Paragraph::Button &entry = Paragraph::button(*permission);
    const bool granted = Paragraph::isGranted(entry, states);
    const bool denied = Paragraph::isDenied(entry, states);
    QStringList requests;
    for (const ProductOnboardingAccess kind : entry.requests)
        requests << rawValue(kind);
    return {
        {QStringLiteral("text"), entry.text},
        {QStringLiteral("leadingSymbol"), entry.leadingSymbol},
        {QStringLiteral("trailingSymbol"), Paragraph::trailingSymbol(granted)},
        {QStringLiteral("requests"), requests},
        {QStringLiteral("granted"), granted},
        {QStringLiteral("denied"), denied},
        {QStringLiteral("highlighted"), Paragraph::isHighlighted(entry, accessNamed(highlighted))},
        {QStringLiteral("accessibilityValue"), Paragraph::accessibilityValue(granted, denied)},
        {QStringLiteral("accessibilityHint"), Paragraph::accessibilityHint(entry, granted)},
        {QStringLiteral("tooltip"), Paragraph::tooltip(entry, granted)},
    };
}

double PermissionParagraphSupport::progress(const QVariant &time, double start, double end, bool reduceMotion)
{
    std::optional<double> seconds;
    if (time.isValid() && !time.isNull()) {
        bool isNumber = false;
        const double value = time.toDouble(&isNumber);
        seconds = isNumber ? value : std::numeric_limits<double>::quiet_NaN();
    }
    return Paragraph::wordProgress(seconds, {start, end}, reduceMotion);
}

QColor PermissionParagraphSupport::ink(bool darkBackground)
{
    return Paragraph::ink(darkBackground);
}

// The layout.

PermissionParagraphLayout::PermissionParagraphLayout(QQuickItem *parent) : QQuickItem(parent) {}

void PermissionParagraphLayout::setWordSpacing(double spacing)
{
    if (m_wordSpacing == spacing)
        return;
    m_wordSpacing = spacing;
    Q_EMIT wordSpacingChanged();
    polish();
}

void PermissionParagraphLayout::setLineSpacing(double spacing)
{
    if (m_lineSpacing == spacing)
        return;
    m_lineSpacing = spacing;
    Q_EMIT lineSpacingChanged();
    polish();
}

void PermissionParagraphLayout::componentComplete()
{
    QQuickItem::componentComplete();
    polish();
}

void PermissionParagraphLayout::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish, Qt::UniqueConnection);
}

void PermissionParagraphLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void PermissionParagraphLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

QList<QQuickItem *> PermissionParagraphLayout::arrangedItems() const
{
    QList<QQuickItem *> items;
    for (QQuickItem *child : childItems()) {
        // A Repeater stands among the items it makes without being one.
        if (!child->isVisible() || child->inherits("QQuickRepeater"))
            continue;
        items.append(child);
    }
    return items;
}

void PermissionParagraphLayout::updatePolish()
{
    const QList<QQuickItem *> items = arrangedItems();
    QList<QSizeF> sizes;
    for (const QQuickItem *item : items)
        sizes.append(QSizeF(item->implicitWidth(), item->implicitHeight()));
    const std::optional<double> limit = widthValid() ? std::optional<double>(width()) : std::nullopt;
    const Paragraph::Arrangement lines = Paragraph::arrangement(limit, sizes, m_wordSpacing, m_lineSpacing);
    const Paragraph::Arrangement oneLine = Paragraph::arrangement(std::nullopt, sizes, m_wordSpacing, m_lineSpacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setSize(sizes[i]);
        items[i]->setPosition(lines.origins[i]);
    }
    setImplicitSize(oneLine.size.width(), lines.size.height());
}

} // namespace Tessaline
