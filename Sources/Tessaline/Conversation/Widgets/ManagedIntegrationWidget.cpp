#include "Tessaline/Conversation/Widgets/ManagedIntegrationWidget.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Turn/ConnectableApp.h"

#include <QQuickItem>
#include <QVariantMap>

#include <algorithm>

TESSALINE_LOGGING_CATEGORY(lcManagedAction, "ManagedAction")

namespace Tessaline {

namespace {

enum Step { loadStep, approveStep, connectStep, cancelStep };

QString interruptedText(const QString &title)
{
    return QStringLiteral("This action was interrupted and may have completed. Check ") + title
        + QStringLiteral(" before trying again.");
}

} // namespace

ManagedActionModel::ManagedActionModel(std::shared_ptr<ManagedIntegrations> store, QString operationID, Clock &clock,
                                       QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_operationID(std::move(operationID)), m_clock(clock)
{
}

ManagedActionModel::~ManagedActionModel()
{
    m_expiry.cancel();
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

// What the card shows.

QString ManagedActionModel::title() const
{
    return m_operation ? m_operation->reviewTitle() : QStringLiteral("App connection");
}

QString ManagedActionModel::subtitle() const
{
    return m_operation ? m_operation->title : QString();
}

WidgetIcon ManagedActionModel::icon() const
{
    if (m_operation)
        if (const std::optional<WidgetIcon> icon = WidgetIcon::forService(m_operation->toolkit))
            return *icon;
    return WidgetIcon::symbol(QStringLiteral("link"));
}

QString ManagedActionModel::accountLine() const
{
    if (!m_operation || isFinished())
        return {};
    for (const auto &account : m_operation->activeAccounts())
        if (account.id == m_operation->accountID)
            return account.label;
    return {};
}

QString ManagedActionModel::detailLine() const
{
    if (!m_operation || isFinished() || !argumentRows().isEmpty() || m_operation->canExecute())
        return {};
    return QStringLiteral("Connect your account to continue this request.");
}

QString ManagedActionModel::argumentLabel(const QString &name)
{
    QStringList words = QString(name).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

QVariantList ManagedActionModel::argumentRows() const
{
    QVariantList rows;
    if (!m_operation || isFinished() || m_operation->risk == QLatin1String("READ")
        || m_operation->autoApprove.value_or(false) || m_operation->arguments.isEmpty())
        return rows;
    // By the names' Unicode scalar values.
    QStringList names = m_operation->arguments.keys();
    std::ranges::sort(names, [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString &name : names)
        rows << QVariantMap{{QStringLiteral("name"), name},
                            {QStringLiteral("label"), argumentLabel(name)},
                            {QStringLiteral("value"), m_operation->arguments.value(name).display()}};
    return rows;
}

QString ManagedActionModel::primaryTitle() const
{
    if (!m_operation)
        return {};
    if (!m_operation->canExecute())
        return QStringLiteral("Connect ") + m_operation->title;
    if (m_operation->risk == QLatin1String("READ") || m_operation->autoApprove.value_or(false))
        return QStringLiteral("Continue");
    if (m_operation->risk == QLatin1String("DESTRUCTIVE"))
        return QStringLiteral("Delete");
    return QStringLiteral("Approve");
}

QString ManagedActionModel::primarySymbol() const
{
    return m_operation && !m_operation->canExecute() ? QStringLiteral("link") : QString();
}

QString ManagedActionModel::endLine() const
{
    if (!isFinished())
        return {};
    return m_error ? QStringLiteral("Request ended") : QStringLiteral("Request handled");
}

bool ManagedActionModel::showsConnectionCard() const
{
    return m_operation && !isFinished() && m_operation->activeAccounts().isEmpty()
        && ConnectableApps::fromRawValue(m_operation->toolkit).has_value();
}

QString ManagedActionModel::connectionAppID() const
{
    return showsConnectionCard() ? m_operation->toolkit : QString();
}

QString ManagedActionModel::connectionTitle() const
{
    const auto app = m_operation ? ConnectableApps::fromRawValue(m_operation->toolkit) : std::nullopt;
    return app ? QStringLiteral("Connect ") + ConnectableApps::title(*app) : QString();
}

QString ManagedActionModel::connectionSubtitle() const
{
    const auto app = m_operation ? ConnectableApps::fromRawValue(m_operation->toolkit) : std::nullopt;
    return app ? ConnectableApps::subtitle(*app) : QString();
}

QString ManagedActionModel::connectionScope() const
{
    const auto app = m_operation ? ConnectableApps::fromRawValue(m_operation->toolkit) : std::nullopt;
    return app ? ConnectableApps::scope(*app) : QString();
}

// State.

void ManagedActionModel::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT changed();
}

void ManagedActionModel::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT changed();
}

void ManagedActionModel::setOperation(ManagedIntegrations::Operation operation)
{
    m_operation = std::move(operation);
    m_error.reset();
    Q_EMIT changed();
}

void ManagedActionModel::complete(const QString &output)
{
    if (m_output)
        return;
    m_output = output;
    m_expiry.cancel();
    qCInfo(lcManagedAction) << "app action finished";
    Q_EMIT changed();
    if (const auto waiter = std::exchange(m_waiter, nullptr))
        waiter->settle(output);
}

// The steps.

QCoro::Task<QString> ManagedActionModel::wait()
{
    if (m_output)
        co_return QString(*m_output);
    auto waiter = std::make_shared<Outcome<QString>>();
    m_waiter = waiter;
    // Counted from the start of the wait, not from the card's appearance.
    m_expiry = m_clock.schedule(
        expiryDelay, [this] { cancel(); }, this);
    co_return co_await waiter->wait();
}

QCoro::Task<void> ManagedActionModel::load()
{
    const QPointer<ManagedActionModel> self(this);
    const std::shared_ptr<ManagedIntegrations> store = m_store;
    auto fetched = co_await store->operation(m_operationID);
    if (!self)
        co_return;
    if (!fetched) {
        setError(fetched.error().message);
        complete(QStringLiteral("Action unavailable: ") + fetched.error().message);
        co_return;
    }
    setOperation(*fetched);
    const ManagedIntegrations::Operation &operation = *m_operation;
    if (operation.state != QLatin1String("pending")) {
        const QString message = operation.state == QLatin1String("executing") || operation.state == QLatin1String("unknown")
            ? interruptedText(operation.title)
            : QStringLiteral("This request is no longer pending. Ask again to start a new request.");
        setError(message);
        complete(message);
        co_return;
    }
    const QList<ManagedIntegrations::Account> active = operation.activeAccounts();
    if (operation.accountID.isEmpty() && active.size() >= 2 && !m_busy) {
        const auto remembered = store->selectedAccount(operation.toolkit);
        if (remembered && std::ranges::any_of(active, [&](const auto &a) { return a.id == remembered->id; })) {
            co_await select(remembered->id);
            co_return;
        }
    }
    if (operation.autoApprove.value_or(false) && operation.canExecute() && !m_busy) {
        setBusy(true);
        co_await executeWhileBusy();
        if (self)
            setBusy(false);
    }
}

QCoro::Task<void> ManagedActionModel::select(QString accountID)
{
    if (m_busy || isFinished())
        co_return;
    const QPointer<ManagedActionModel> self(this);
    const std::shared_ptr<ManagedIntegrations> store = m_store;
    setBusy(true);
    auto changedOperation = co_await store->selectAccount(m_operationID, accountID);
    if (!self)
        co_return;
    if (!changedOperation) {
        setError(changedOperation.error().message);
        setBusy(false);
        co_return;
    }
    setOperation(*changedOperation);
    if (m_operation->autoApprove.value_or(false))
        co_await executeWhileBusy();
    if (self)
        setBusy(false);
}

QCoro::Task<void> ManagedActionModel::executeWhileBusy()
{
    if (!m_operation || !m_operation->canExecute() || isFinished())
        co_return;
    const QPointer<ManagedActionModel> self(this);
    const std::shared_ptr<ManagedIntegrations> store = m_store;
    m_executing = true;
    Q_EMIT changed();
    const auto result = co_await store->execute(*m_operation);
    if (!self)
        co_return;
    if (result) {
        complete(result->toolOutput());
    } else {
        setError(result.error().message);
        complete(QStringLiteral("Action could not be confirmed: ") + result.error().message
                 + QStringLiteral(". Do not retry a write automatically; check the connected app first."));
    }
    m_executing = false;
    Q_EMIT changed();
}

QCoro::Task<void> ManagedActionModel::execute()
{
    if (m_busy || isFinished())
        co_return;
    const QPointer<ManagedActionModel> self(this);
    setBusy(true);
    co_await executeWhileBusy();
    if (self)
        setBusy(false);
}

QCoro::Task<void> ManagedActionModel::connect()
{
    if (!m_operation || m_busy || isFinished())
        co_return;
    const QPointer<ManagedActionModel> self(this);
    const std::shared_ptr<ManagedIntegrations> store = m_store;
    setBusy(true);
    setError(std::nullopt);
    const auto link = co_await store->connect(m_operation->toolkit);
    if (!self)
        co_return;
    if (!link) {
        setError(link.error().message);
        setBusy(false);
        co_return;
    }
    m_connectAttempt = link->id;
    const auto account = co_await store->waitForConnection(link->id);
    if (!self)
        co_return;
    if (!account) {
        setError(account.error().message);
        setBusy(false);
        co_return;
    }
    m_connectAttempt.reset();
    co_await load();
    if (!self)
        co_return;
    if (m_operation && (m_operation->risk == QLatin1String("READ") || m_operation->autoApprove.value_or(false))
        && m_operation->canExecute())
        co_await executeWhileBusy();
    if (self)
        setBusy(false);
}

QCoro::Task<void> ManagedActionModel::cancel()
{
    if (m_executing) {
        complete(QStringLiteral("Action was already approved and may have completed. Check the connected app before retrying."));
        co_return;
    }
    complete(ActionReview::cancelledOutput());
    const std::shared_ptr<ManagedIntegrations> store = m_store;
    const std::optional<QString> attempt = m_connectAttempt;
    co_await store->cancel(m_operationID);
    if (attempt)
        co_await store->cancel(*attempt);
}

// The view's presses: each starts its step in a new task.

QCoro::Task<void> ManagedActionModel::run(QPointer<ManagedActionModel> model, int which)
{
    if (!model)
        co_return;
    // The card may be let go while a step runs: keep it for the step.
    switch (which) {
    case loadStep: co_await model->load(); break;
    case approveStep: co_await model->execute(); break;
    case connectStep: co_await model->connect(); break;
    case cancelStep: co_await model->cancel(); break;
    }
}

void ManagedActionModel::appeared()
{
    if (m_operation || m_loadStarted)
        return;
    m_loadStarted = true;
    run(this, loadStep);
}

void ManagedActionModel::approve()
{
    run(this, approveStep);
}

void ManagedActionModel::connectApp()
{
    run(this, connectStep);
}

void ManagedActionModel::cancelAction()
{
    run(this, cancelStep);
}

void ManagedActionModel::primary()
{
    if (m_operation && m_operation->canExecute())
        approve();
    else
        connectApp();
}

QQuickItem *ManagedActionPayload::makeContent(QQuickItem *parent) const
{
    return makeWidgetView(parent, QStringLiteral("ManagedActionView"), model);
}

} // namespace Tessaline
