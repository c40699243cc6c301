#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Turn/ConnectableApp.h"

#include <QPointer>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace Tessaline {

class ManagedIntegrations;

// The connection card's model for one service: what connecting grants,
// Connect (the service's connect page in the browser, the wait for its
// account, a refresh of the store, then onConnected) and the dismiss
// control. Once dismissed it does nothing more. Main thread.
class AppConnectionModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appID READ appID CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString scope READ scope CONSTANT)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool dismissed READ dismissed NOTIFY dismissedChanged)
public:
    AppConnectionModel(ConnectableApp app, std::shared_ptr<ManagedIntegrations> store,
                       std::function<void()> onConnected, std::function<void()> onDismiss,
                       QObject *parent = nullptr);
    ~AppConnectionModel() override;

    [[nodiscard]] ConnectableApp app() const { return m_app; }
    [[nodiscard]] QString appID() const { return ConnectableApps::rawValue(m_app); }
    // "Connect " and the service's title.
    [[nodiscard]] QString title() const { return QStringLiteral("Connect ") + ConnectableApps::title(m_app); }
    [[nodiscard]] QString subtitle() const { return ConnectableApps::subtitle(m_app); }
    [[nodiscard]] QString scope() const { return ConnectableApps::scope(m_app); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool dismissed() const { return m_dismissed; }

    // Starts a connection unless one runs or the card was dismissed.
    Q_INVOKABLE void connect();
    // Marks the card dismissed, cancels a running connection and clears
    // busy; onDismiss is not called.
    void stop();
    // "Not now" and the close button: stop(), then onDismiss, once.
    Q_INVOKABLE void dismiss();

    // The account of the service is active.
    std::function<void()> onConnected;
    std::function<void()> onDismiss;

Q_SIGNALS:
    void busyChanged();
    void errorChanged();
    void dismissedChanged();

private:
    static QCoro::Task<void> connection(QPointer<AppConnectionModel> model, std::shared_ptr<ManagedIntegrations> store,
                                        ConnectableApp app, CancellationHandle cancel);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);

    ConnectableApp m_app;
    CancellationHandle m_task;
    std::shared_ptr<ManagedIntegrations> m_store;
    bool m_busy = false;
    std::optional<QString> m_error;
    bool m_dismissed = false;
};

// The widget record of the connection card.
struct AppConnectionPayload
{
    std::shared_ptr<AppConnectionModel> model;

    [[nodiscard]] static QString kindName() { return QStringLiteral("AppConnectionPayload"); }
    [[nodiscard]] std::optional<double> preferredWidth() const { return 520; }
    [[nodiscard]] bool replacesRepeats() const { return true; }
    [[nodiscard]] bool hidesSearchInput() const { return true; }
    // AppConnectionCard (module Tessaline.Widgets) over the model.
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

} // namespace Tessaline
