#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"

#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Turn/NotchWidget.h"
#include "Tessaline/Core/Logging.h"

#include <QQuickItem>

TESSALINE_LOGGING_CATEGORY(lcManagedAction, "ManagedAction")

namespace Tessaline {

ManagedActionModel::ManagedActionModel(std::shared_ptr<ManagedIntegrations> store, QString operationID, Clock &clock,
                                       QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_operationID(std::move(operationID)), m_clock(clock)
{
}

ManagedActionModel::~ManagedActionModel()
{
    m_expiry.cancel();
}

QString ManagedActionModel::title() const
{
    return QStringLiteral("App connection");
}

QString ManagedActionModel::iconSymbol() const
{
    return QStringLiteral("link");
}

QString ManagedActionModel::endLine() const
{
    return isFinished() ? QStringLiteral("Request handled") : QString();
}

ActionReviewCard ManagedActionModel::reviewCard(std::shared_ptr<ManagedIntegrations> store, QString operationID,
                                                Clock &clock)
{
    // It lives on the main thread; whoever lets go last deletes it from its
    // event loop.
    std::shared_ptr<ManagedActionModel> model(new ManagedActionModel(std::move(store), std::move(operationID), clock),
                                              [](QObject *object) { object->deleteLater(); });
    return {NotchWidget::make(ManagedActionPayload{model}), model};
}

QCoro::Task<QString> ManagedActionModel::wait()
{
    if (m_output)
        co_return *m_output;
    auto waiter = std::make_shared<Outcome<QString>>();
    m_waiter = waiter;
    // Counted from the start of the wait, not from the card's appearance.
    m_expiry = m_clock.schedule(
        expiryDelay, [this] { cancel(); }, this);
    co_return co_await waiter->wait();
}

QCoro::Task<void> ManagedActionModel::cancel()
{
    complete(cancelledOutput());
    co_return;
}

void ManagedActionModel::complete(const QString &output)
{
    if (m_output)
        return;
    m_output = output;
    m_expiry.cancel();
    qCInfo(lcManagedAction) << "app action finished";
    Q_EMIT finishedChanged();
    if (const auto waiter = std::exchange(m_waiter, nullptr))
        waiter->settle(output);
}

QQuickItem *ManagedActionPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("ManagedActionView"), model);
}

} // namespace Tessaline
