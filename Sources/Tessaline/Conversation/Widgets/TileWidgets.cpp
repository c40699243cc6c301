#include "Tessaline/Conversation/Widgets/TileWidgets.h"

#include "Drawing/ReduceMotion.h"
#include "Tessaline/Conversation/Widgets/WidgetOpener.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Kit/Palette.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Turn/WidgetConversation.h"

#include <QQuickItem>

#include <algorithm>
#include <cmath>

TESSALINE_LOGGING_CATEGORY(lcTileWidgets, "TileWidgets")

namespace Tessaline {

namespace {

enum TileRole { titleRole, subtitleRole, metaRole, symbolRole, symbolColorRole, linkedRole, shownRole };

bool present(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

qreal entryEasing(qreal progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    static const Spring spring = Spring::fromResponse(0.45, 0.85);
    return spring.unitResponse(progress * spring.settlingDuration());
}

} // namespace

QQuickItem *TilesPayload::makeContent(QQuickItem *parent) const
{
    if (!parent)
        return nullptr;
    auto *model = new TilesModel(*this, WidgetHost::enclosing(parent));
    QQuickItem *item = makeWidgetView(parent, QStringLiteral("TilesWidget"), model);
    if (!item) {
        delete model;
        return nullptr;
    }
    model->setParent(item);
    model->start();
    return item;
}

TilesModel::TilesModel(TilesPayload payload, WidgetHost *host, QObject *parent)
    : QObject(parent), openURL([](const QUrl &url) { WidgetOpener::open(url); }),
      m_payload(std::move(payload)), m_host(host),
      m_reduceMotion(host ? host->reduceMotion() : ReduceMotion::shared()->enabled()),
      m_tiles(new WidgetRows({"title", "subtitle", "meta", "symbol", "symbolColor", "linked", "shown"}, this))
{
    if (m_payload.conversation && !dynamic_cast<WidgetConversation *>(m_payload.conversation.data()))
        TESSALINE_LOG_ERROR(lcTileWidgets, "the tiles' conversation does not take widget calls");
    // Without motion, or without a clock to wait on, the tiles stand at once.
    const bool shownAtOnce = m_reduceMotion || !host || !host->clock();
    QList<QVariantList> rows;
    for (const TilesPayload::Tile &tile : std::as_const(m_payload.tiles)) {
        // The symbol shows only beside a fact.
        const QString symbol = present(tile.meta) ? tile.metaSymbol.value_or(QString()) : QString();
        rows << QVariantList{tile.title,
                             tile.subtitle.value_or(QString()),
                             tile.meta.value_or(QString()),
                             symbol,
                             symbolColor(symbol),
                             tile.link.has_value(),
                             shownAtOnce};
    }
    m_tiles->reset(std::move(rows));
    if (host)
        connect(host, &WidgetHost::widgetContentWidthChanged, this, &TilesModel::availableChanged);
}

bool TilesModel::reserveFooter() const
{
    return std::ranges::any_of(m_payload.tiles,
                               [](const TilesPayload::Tile &tile) { return present(tile.meta) || tile.link; });
}

double TilesModel::viewportWidth() const
{
    const double available = m_host ? m_host->widgetContentWidth() : WidgetHost::defaultContentWidth;
    if (std::isnan(available))
        return 380;
    return std::max(available, 380.0);
}

bool TilesModel::isShown(qint64 index) const
{
    return m_tiles->value(int(index), shownRole).toBool();
}

double TilesModel::tileHeight(bool reserveFooter)
{
    return 11 + 32 + 3 + 26 + (reserveFooter ? 3 + 14 : 0) + 11;
}

QColor TilesModel::symbolColor(const QString &symbol)
{
    if (symbol.startsWith(QLatin1String("star")))
        return QColor::fromRgbF(1, 0.78f, 0.24f);
    return Palette::withOpacity(Qt::white, 0.45);
}

Duration TilesModel::entryDelay(qint64 index)
{
    return seconds(double(index) * 0.09 + 0.22);
}

std::optional<QUrl> TilesModel::openableLink(const std::optional<QString> &link)
{
    if (!link)
        return std::nullopt;
    const QUrl url(*link, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

double TilesModel::tileOpacity(bool shown, bool hovering, bool linked)
{
    if (!shown)
        return 0;
    return hovering && linked ? 0.72 : 1;
}

double TilesModel::borderOpacity(bool hovering, bool linked)
{
    return hovering && linked ? 0.26 : 0.13;
}

double TilesModel::arrowOpacity(bool hovering)
{
    return hovering ? 0.78 : 0.34;
}

SpringCurve TilesModel::entryCurve()
{
    static const Spring spring = Spring::fromResponse(0.45, 0.85);
    SpringCurve curve;
    curve.response = spring.response();
    curve.dampingFraction = spring.dampingFraction();
    curve.duration = NotchAnim::milliseconds(spring.settlingDuration());
    curve.easing.setCustomType(entryEasing);
    return curve;
}

void TilesModel::start()
{
    for (ScheduledWork &entry : m_entries)
        entry.cancel();
    m_entries.clear();
    Clock *clock = m_host ? m_host->clock() : nullptr;
    if (!clock)
        return;
    for (qint64 i = 0; i < m_tiles->count(); ++i)
        if (!isShown(i))
            m_entries << clock->schedule(entryDelay(i), [this, i] { show(i); }, this);
}

void TilesModel::show(qint64 index)
{
    m_tiles->set(int(index), shownRole, true);
}

void TilesModel::open(int index)
{
    if (index < 0 || index >= m_payload.tiles.size())
        return;
    const TilesPayload::Tile &tile = m_payload.tiles[index];
    if (!tile.link)
        return;
    if (WidgetConversation *host = conversation())
        host->markInteraction();
    const std::optional<QUrl> url = openableLink(tile.link);
    if (!url) {
        qCInfo(lcTileWidgets) << "a tile's link is not a web address; nothing opens";
        return;
    }
    // Copied first: opening may end the view and this model with it.
    const std::function<void(const QUrl &)> opener = openURL;
    if (opener)
        opener(*url);
}

WidgetConversation *TilesModel::conversation() const
{
    return m_payload.conversation ? dynamic_cast<WidgetConversation *>(m_payload.conversation.data()) : nullptr;
}

} // namespace Tessaline
