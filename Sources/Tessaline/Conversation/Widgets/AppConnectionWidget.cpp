#include "Tessaline/Conversation/Widgets/AppConnectionWidget.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <algorithm>

namespace Tessaline {

AppConnectionModel::AppConnectionModel(ConnectableApp app, std::shared_ptr<ManagedIntegrations> store,
                                       std::function<void()> onConnected, std::function<void()> onDismiss,
                                       QObject *parent)
    : QObject(parent), onConnected(std::move(onConnected)), onDismiss(std::move(onDismiss)), m_app(app),
      m_store(std::move(store))
{
}

AppConnectionModel::~AppConnectionModel() = default;

void AppConnectionModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void AppConnectionModel::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void AppConnectionModel::connect()
{
    if (m_busy || m_dismissed)
        return;
    setBusy(true);
    setError(std::nullopt);
    m_task = CancellationHandle::create();
    connection(this, m_store, m_app, m_task);
}

QCoro::Task<void> AppConnectionModel::connection(QPointer<AppConnectionModel> model,
                                                 std::shared_ptr<ManagedIntegrations> store, ConnectableApp app,
                                                 CancellationHandle cancel)
{
    const QString toolkit = ConnectableApps::rawValue(app);
    auto ended = [&] { return cancel.isCancelled() || !model || model->m_dismissed; };
    auto fail = [&](const ManagedIntegrations::Error &error) {
        model->setBusy(false);
        model->setError(error.message);
    };
    const auto link = co_await store->connect(toolkit, cancel);
    if (ended())
        co_return;
    if (!link) {
        fail(link.error());
        co_return;
    }
    const auto account = co_await store->waitForConnection(link->id, cancel);
    if (ended())
        co_return;
    if (!account) {
        fail(account.error());
        co_return;
    }
    co_await store->refresh();
    if (ended())
        co_return;
    const auto accounts = store->accounts().value(toolkit);
    if (std::ranges::any_of(accounts, &ManagedIntegrations::Account::isActive)) {
        model->setBusy(false);
        if (model->onConnected) {
            // The owner may let this model go while it handles the news.
            const auto connected = model->onConnected;
            connected();
        }
        co_return;
    }
    model->setBusy(false);
    model->setError(QStringLiteral("Connection could not be confirmed. Try again."));
}

void AppConnectionModel::stop()
{
    if (!m_dismissed) {
        m_dismissed = true;
        Q_EMIT dismissedChanged();
    }
    m_task.cancel();
    m_task = {};
    setBusy(false);
}

void AppConnectionModel::dismiss()
{
    if (m_dismissed)
        return;
    stop();
    if (onDismiss) {
        // The owner may let this model go while it handles the dismissal.
        const auto dismissed = onDismiss;
        dismissed();
    }
}

QQuickItem *AppConnectionPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("ObservedAppConnectionCard"), model);
}

} // namespace Tessaline
