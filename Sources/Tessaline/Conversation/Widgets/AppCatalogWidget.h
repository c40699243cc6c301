#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Integrations/MacAppConnector.h"
#include "Tessaline/Turn/ConnectableApp.h"

#include <variant>

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace Tessaline {

class ManagedIntegrations;

// One entry of the catalogue: a backend-managed service or one of the
// computer's own apps.
struct AppCatalogItem
{
    std::variant<ConnectableApp, MacApp> app;

    [[nodiscard]] QString id() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] const MacApp *mac() const { return std::get_if<MacApp>(&app); }
    [[nodiscard]] const ConnectableApp *managed() const { return std::get_if<ConnectableApp>(&app); }
    friend bool operator==(const AppCatalogItem &, const AppCatalogItem &) = default;
};

// The tiles the catalogue card shows, one row per shown entry, with the
// roles "appID", "title", "connected" and "busy". A list that grows at its
// end (the catalogue expanded) inserts the new rows, so the tiles already
// shown stay and only the new ones enter; a change of marks changes the
// rows in place; any other change makes the list anew. Main thread.
class AppCatalogTiles : public QAbstractListModel
{
    Q_OBJECT
public:
    struct Tile
    {
        QString id;
        QString title;
        bool connected = false;
        bool busy = false;
        friend bool operator==(const Tile &, const Tile &) = default;
    };
    enum Role { appIDRole = Qt::UserRole + 1, titleRole, connectedRole, busyRole };

    explicit AppCatalogTiles(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] const QList<Tile> &tiles() const { return m_tiles; }
    void update(const QList<Tile> &tiles);

private:
    QList<Tile> m_tiles;
};

// The app catalogue card's model: the services the user can connect, which
// of them are connected, and the pick that hands an unconnected one to the
// card's creator; the computer's own apps connect in place. Once stopped
// (dismissed, or replaced by a newer catalogue) it ignores every user
// action. Main thread.
class AppCatalogModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY stoppedChanged)
    // The shown entries as tiles.
    Q_PROPERTY(QAbstractItemModel *tiles READ tiles CONSTANT)
    Q_PROPERTY(bool showsMoreApps READ showsMoreApps NOTIFY appsChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
public:
    // Without `expanded`, this many services are shown.
    static constexpr int collapsedCount = 10;

    AppCatalogModel(std::shared_ptr<ManagedIntegrations> store, std::function<void(ConnectableApp)> onSelect,
                    std::function<void()> onDismiss, QObject *parent = nullptr);
    ~AppCatalogModel() override;


    // Once true, only ever true.
    [[nodiscard]] bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    [[nodiscard]] bool stopped() const { return m_stopped; }
    void stop();

    // The services in the catalogue's fixed order; when the backend's
    // catalogue lists entries, only the services it names (exactly).
    [[nodiscard]] QList<ConnectableApp> apps() const;
    // The services, with the two local apps after Google Calendar (at the
    // end without it).
    [[nodiscard]] QList<AppCatalogItem> items() const;
    [[nodiscard]] QList<AppCatalogItem> visibleItems() const;
    [[nodiscard]] bool showsMoreApps() const;
    [[nodiscard]] AppCatalogTiles *tiles() const { return m_tiles; }
    [[nodiscard]] std::optional<MacApp> connectingMac() const { return m_connectingMac; }
    [[nodiscard]] int macRevision() const { return m_macRevision; }
    // The service has an account whose status is exactly "ACTIVE".
    [[nodiscard]] bool isConnected(ConnectableApp app) const;

    // A tile's action: an unconnected service of the list goes to onSelect;
    // nothing while stopped.
    void select(ConnectableApp app);
    void select(const AppCatalogItem &item);
    Q_INVOKABLE void select(const QString &appID);
    // Connects a local app in place; one at a time.
    void connect(MacApp app);
    // "More apps".
    Q_INVOKABLE void expand();
    // The close button: stops the card and calls onDismiss, once.
    Q_INVOKABLE void dismiss();
    // The card came on screen: the store is brought up to date.
    Q_INVOKABLE void refreshStore();

    [[nodiscard]] static QString title() { return QStringLiteral("Talk to your favorite apps"); }
    [[nodiscard]] static QString subtitle() { return QStringLiteral("Link your favorite apps to Tessaline."); }

    std::function<void(ConnectableApp)> onSelect;
    std::function<void()> onDismiss;
    // Whether a local app is connected now; none: never.
    std::function<bool(MacApp)> macConnected;
    // Connects a local app: nothing on success, else the connector's
    // sentence (which the card does not show).
    std::function<QCoro::Task<std::optional<QString>>(MacApp)> connectMac;

Q_SIGNALS:
    void expandedChanged();
    void stoppedChanged();
    void appsChanged();

private:
    void updateTiles();
    [[nodiscard]] bool isMacConnected(MacApp app) const { return macConnected && macConnected(app); }
    static QCoro::Task<void> runMacConnection(QPointer<AppCatalogModel> model, MacApp app);

    std::shared_ptr<ManagedIntegrations> m_store;
    AppCatalogTiles *m_tiles;
    bool m_expanded = false;
    bool m_stopped = false;
    std::optional<MacApp> m_connectingMac;
    int m_macRevision = 0;
};

// The widget record of the app catalogue.
struct AppCatalogPayload
{
    std::shared_ptr<AppCatalogModel> model;

    [[nodiscard]] static QString kindName() { return QStringLiteral("AppCatalogPayload"); }
    [[nodiscard]] std::optional<double> preferredWidth() const { return 580; }
    [[nodiscard]] std::optional<double> preferredHeight() const { return 440; }
    [[nodiscard]] bool replacesRepeats() const { return true; }
    [[nodiscard]] bool hidesSearchInput() const { return true; }
    // AppCatalogCard (module Tessaline.Widgets) over the model, under
    // `parent`; nothing when parent has no QML engine.
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

} // namespace Tessaline
