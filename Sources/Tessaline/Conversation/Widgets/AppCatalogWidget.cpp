#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QQuickItem>

#include <algorithm>

namespace Tessaline {

namespace {

// The catalogue's own order of the services.
const QList<ConnectableApp> &catalogOrder()
{
    static const QList<ConnectableApp> order{
        ConnectableApp::googledrive, ConnectableApp::gmail,  ConnectableApp::googlecalendar, ConnectableApp::googledocs,
        ConnectableApp::googlesheets, ConnectableApp::youtube, ConnectableApp::notion,      ConnectableApp::slack,
        ConnectableApp::figma,       ConnectableApp::github, ConnectableApp::todoist,        ConnectableApp::ticktick,
        ConnectableApp::linear,      ConnectableApp::outlook,
    };
    return order;
}

QCoro::Task<void> refreshOf(std::shared_ptr<ManagedIntegrations> store)
{
    co_await store->refresh();
}

} // namespace

int AppCatalogTiles::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tiles.size());
}

QVariant AppCatalogTiles::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Tile &tile = m_tiles.at(index.row());
    switch (role) {
    case appIDRole:
        return tile.id;
    case titleRole:
        return tile.title;
    case connectedRole:
        return tile.connected;
    case busyRole:
        return tile.busy;
    default:
        return {};
    }
}

QHash<int, QByteArray> AppCatalogTiles::roleNames() const
{
    return {{appIDRole, "appID"}, {titleRole, "title"}, {connectedRole, "connected"}, {busyRole, "busy"}};
}

void AppCatalogTiles::update(const QList<Tile> &tiles)
{
    if (tiles == m_tiles)
        return;
    const auto sameEntry = [](const Tile &a, const Tile &b) { return a.id == b.id; };
    const qsizetype shared = std::min(tiles.size(), m_tiles.size());
    const bool samePrefix = std::equal(m_tiles.cbegin(), m_tiles.cbegin() + shared, tiles.cbegin(), sameEntry);
    if (!samePrefix || tiles.size() < m_tiles.size()) {
        beginResetModel();
        m_tiles = tiles;
        endResetModel();
        return;
    }
    for (qsizetype row = 0; row < shared; ++row) {
        if (m_tiles.at(row) == tiles.at(row))
            continue;
        m_tiles[row] = tiles.at(row);
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
    }
    if (tiles.size() > shared) {
        beginInsertRows({}, int(shared), int(tiles.size() - 1));
        m_tiles.append(tiles.mid(shared));
        endInsertRows();
    }
}

AppCatalogModel::AppCatalogModel(std::shared_ptr<ManagedIntegrations> store,
                                 std::function<void(ConnectableApp)> onSelect, std::function<void()> onDismiss,
                                 QObject *parent)
    : QObject(parent), onSelect(std::move(onSelect)), onDismiss(std::move(onDismiss)), m_store(std::move(store)),
      m_tiles(new AppCatalogTiles(this))
{
    QObject::connect(m_store.get(), &ManagedIntegrations::integrationsChanged, this, &AppCatalogModel::appsChanged);
    QObject::connect(m_store.get(), &ManagedIntegrations::accountsChanged, this, &AppCatalogModel::appsChanged);
    // The tiles follow before anything else hears of the change.
    QObject::connect(this, &AppCatalogModel::appsChanged, this, &AppCatalogModel::updateTiles);
    updateTiles();
}

AppCatalogModel::~AppCatalogModel() = default;

void AppCatalogModel::setExpanded(bool expanded)
{
    if (!expanded || m_expanded)
        return;
    m_expanded = true;
    Q_EMIT expandedChanged();
    Q_EMIT appsChanged();
}

void AppCatalogModel::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    Q_EMIT stoppedChanged();
}

QList<ConnectableApp> AppCatalogModel::apps() const
{
    const QList<ManagedIntegrations::Integration> &catalog = m_store->integrations();
    if (catalog.isEmpty())
        return catalogOrder();
    QList<ConnectableApp> listed;
    for (ConnectableApp app : catalogOrder())
        if (std::ranges::any_of(catalog, [&](const auto &entry) { return entry.id == ConnectableApps::rawValue(app); }))
            listed << app;
    return listed;
}

QString AppCatalogItem::id() const
{
    if (const MacApp *local = mac())
        return MacApps::rawValue(*local);
    return ConnectableApps::rawValue(*managed());
}

QString AppCatalogItem::title() const
{
    if (const MacApp *local = mac())
        return MacApps::title(*local);
    return ConnectableApps::title(*managed());
}

QList<AppCatalogItem> AppCatalogModel::items() const
{
    QList<AppCatalogItem> entries;
    for (ConnectableApp app : apps())
        entries << AppCatalogItem{app};
    qsizetype at = entries.size();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.at(i).managed() && *entries.at(i).managed() == ConnectableApp::googlecalendar)
            at = i + 1;
    entries.insert(at, AppCatalogItem{MacApp::applenotes});
    entries.insert(at, AppCatalogItem{MacApp::applecalendar});
    return entries;
}

QList<AppCatalogItem> AppCatalogModel::visibleItems() const
{
    const QList<AppCatalogItem> all = items();
    return m_expanded || all.size() <= collapsedCount ? all : all.first(collapsedCount);
}

bool AppCatalogModel::showsMoreApps() const
{
    return !m_expanded && items().size() > collapsedCount;
}

bool AppCatalogModel::isConnected(ConnectableApp app) const
{
    const auto accounts = m_store->accounts().value(ConnectableApps::rawValue(app));
    return std::ranges::any_of(accounts, &ManagedIntegrations::Account::isActive);
}

void AppCatalogModel::select(ConnectableApp app)
{
    if (m_stopped || !apps().contains(app) || isConnected(app))
        return;
    if (onSelect) {
        // The creator may let this model go while it handles the pick.
        const auto picked = onSelect;
        picked(app);
    }
}

void AppCatalogModel::select(const AppCatalogItem &item)
{
    if (const MacApp *local = item.mac()) {
        if (m_stopped || m_connectingMac || isMacConnected(*local))
            return;
        connect(*local);
        return;
    }
    select(*item.managed());
}

void AppCatalogModel::select(const QString &appID)
{
    if (const auto app = ConnectableApps::fromRawValue(appID))
        select(*app);
    else if (const auto local = MacApps::fromRawValue(appID))
        select(AppCatalogItem{*local});
}

void AppCatalogModel::connect(MacApp app)
{
    m_connectingMac = app;
    Q_EMIT appsChanged();
    // Started from the event loop, so that a model let go before then
    // connects nothing.
    QMetaObject::invokeMethod(
        this, [this, app] { runMacConnection(this, app); }, Qt::QueuedConnection);
}

QCoro::Task<void> AppCatalogModel::runMacConnection(QPointer<AppCatalogModel> model, MacApp app)
{
    if (!model)
        co_return;
    const auto connectMac = model->connectMac;
    if (connectMac)
        [[maybe_unused]] const std::optional<QString> refused = co_await connectMac(app);
    if (!model)
        co_return;
    model->m_connectingMac.reset();
    ++model->m_macRevision;
    Q_EMIT model->appsChanged();
}

void AppCatalogModel::expand()
{
    if (!m_stopped)
        setExpanded(true);
}

void AppCatalogModel::dismiss()
{
    if (m_stopped)
        return;
    stop();
    if (onDismiss) {
        const auto dismissed = onDismiss;
        dismissed();
    }
}

void AppCatalogModel::refreshStore()
{
    // The local apps' marks publish nothing of their own: read them anew.
    updateTiles();
    refreshOf(m_store);
}

void AppCatalogModel::updateTiles()
{
    QList<AppCatalogTiles::Tile> shown;
    for (const AppCatalogItem &item : visibleItems()) {
        const MacApp *local = item.mac();
        shown << AppCatalogTiles::Tile{item.id(), item.title(),
                                       local ? isMacConnected(*local) : isConnected(*item.managed()),
                                       local && m_connectingMac == *local};
    }
    m_tiles->update(shown);
}

QQuickItem *AppCatalogPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("AppCatalogCard"), model);
}

} // namespace Tessaline
