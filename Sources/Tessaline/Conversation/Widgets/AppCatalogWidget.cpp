#include "Tessaline/Conversation/Widgets/AppCatalogWidget.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QQuickItem>
#include <QVariantMap>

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

AppCatalogModel::AppCatalogModel(std::shared_ptr<ManagedIntegrations> store,
                                 std::function<void(ConnectableApp)> onSelect, std::function<void()> onDismiss,
                                 QObject *parent)
    : QObject(parent), onSelect(std::move(onSelect)), onDismiss(std::move(onDismiss)), m_store(std::move(store))
{
    connect(m_store.get(), &ManagedIntegrations::integrationsChanged, this, &AppCatalogModel::appsChanged);
    connect(m_store.get(), &ManagedIntegrations::accountsChanged, this, &AppCatalogModel::appsChanged);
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

QList<ConnectableApp> AppCatalogModel::visibleApps() const
{
    const QList<ConnectableApp> all = apps();
    return m_expanded || all.size() <= collapsedCount ? all : all.first(collapsedCount);
}

bool AppCatalogModel::showsMoreApps() const
{
    return !m_expanded && apps().size() > collapsedCount;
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

void AppCatalogModel::select(const QString &appID)
{
    if (const auto app = ConnectableApps::fromRawValue(appID))
        select(*app);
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
    refreshOf(m_store);
}

QVariantList AppCatalogModel::visibleAppEntries() const
{
    QVariantList entries;
    for (ConnectableApp app : visibleApps())
        entries << QVariantMap{{QStringLiteral("id"), ConnectableApps::rawValue(app)},
                               {QStringLiteral("title"), ConnectableApps::title(app)},
                               {QStringLiteral("connected"), isConnected(app)}};
    return entries;
}

QQuickItem *AppCatalogPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("AppCatalogCard"), model);
}

} // namespace Tessaline
