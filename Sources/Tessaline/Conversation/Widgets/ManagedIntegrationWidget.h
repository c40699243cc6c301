#pragma once

#include "Tessaline/Backend/ActionReview.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Outcome.h"

#include <QObject>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <memory>
#include <optional>

class QQuickItem;

namespace Tessaline {

class ManagedIntegrations;

// The review card's model of one agent action that the backend holds for the
// user's approval ("_composio_interaction" in a turn). The turn awaits wait()
// and hands its text back to the agent unchanged. Main thread.
//
// What the card shows of the action, and the approval, the account choice
// and the connection, arrive with the integrations' own work; for now a card
// ends when it is cancelled (the turn ends, or the card expires 590 seconds
// after the wait began).
class ManagedActionModel : public QObject, public ActionReview
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString iconSymbol READ iconSymbol CONSTANT)
    Q_PROPERTY(bool finished READ isFinished NOTIFY finishedChanged)
    // "Request handled" once finished; empty before.
    Q_PROPERTY(QString endLine READ endLine NOTIFY finishedChanged)
public:
    static constexpr Duration expiryDelay = std::chrono::seconds(590);

    ManagedActionModel(std::shared_ptr<ManagedIntegrations> store, QString operationID, Clock &clock,
                       QObject *parent = nullptr);
    ~ManagedActionModel() override;

    [[nodiscard]] const QString &operationID() const { return m_operationID; }
    [[nodiscard]] ManagedIntegrations &store() const { return *m_store; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString iconSymbol() const;
    [[nodiscard]] bool isFinished() const { return m_output.has_value(); }
    [[nodiscard]] QString endLine() const;

    // The review's wait; the expiry counts from its start.
    [[nodiscard]] QCoro::Task<QString> wait() override;
    // Cancels the action: the Cancel button, the expiry, and the end of the
    // turn that waits.
    QCoro::Task<void> cancel() override;

    // A new review of the operation with its card: what the backend client
    // makes for each app action it is asked to review.
    [[nodiscard]] static ActionReviewCard reviewCard(std::shared_ptr<ManagedIntegrations> store, QString operationID,
                                                     Clock &clock);

Q_SIGNALS:
    void finishedChanged();

private:
    // Fixes the outcome; the first one wins.
    void complete(const QString &output);

    std::shared_ptr<ManagedIntegrations> m_store;
    QString m_operationID;
    Clock &m_clock;
    std::optional<QString> m_output;
    std::shared_ptr<Outcome<QString>> m_waiter;
    ScheduledWork m_expiry;
};

// The widget record of the review card. The model is shared: the turn keeps
// it to await wait(), and the widget keeps it alive while it is shown.
struct ManagedActionPayload
{
    std::shared_ptr<ManagedActionModel> model;

    [[nodiscard]] static QString kindName() { return QStringLiteral("ManagedActionPayload"); }
    [[nodiscard]] std::optional<double> preferredWidth() const { return 540; }
    [[nodiscard]] bool replacesRepeats() const { return true; }
    // ManagedActionView (module Tessaline.Widgets) over the model, under
    // `parent`, in parent's QML engine; nothing when parent has no engine.
    [[nodiscard]] QQuickItem *makeContent(QQuickItem *parent) const;
};

} // namespace Tessaline
