#pragma once

#include "Tessaline/Backend/ActionReview.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include "Tessaline/Core/Coroutines.h"

#include <memory>
#include <optional>

class QQuickItem;

namespace Tessaline {

// The review card's model of one agent action that the backend holds for the
// user's approval ("_composio_interaction" in a turn). The card loads the
// action, shows what will be done and with which account, and lets the user
// approve it, connect its app first, or cancel; an action that asks for
// automatic approval runs without a press. The turn awaits wait() and hands
// its text back to the agent unchanged; a card nobody decides cancels
// itself 590 seconds after the wait began. The first outcome is final.
// Main thread.
class ManagedActionModel : public QObject, public ActionReview
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // The icon's case name ("gmail", "symbol") and symbol ("link").
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString iconSymbol READ iconSymbol NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool executing READ executing NOTIFY changed)
    Q_PROPERTY(bool finished READ isFinished NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The chosen account's label; empty when none of the active ones is.
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    // "Connect your account to continue this request." when the action can't
    // run yet and shows no arguments; else empty.
    Q_PROPERTY(QString detailLine READ detailLine NOTIFY changed)
    // Each {"label", "value"}, by argument name; empty when none are shown.
    Q_PROPERTY(QVariantList argumentRows READ argumentRows NOTIFY changed)
    Q_PROPERTY(QString primaryTitle READ primaryTitle NOTIFY changed)
    Q_PROPERTY(QString primarySymbol READ primarySymbol NOTIFY changed)
    // "Request handled" or "Request ended" once finished; empty before.
    Q_PROPERTY(QString endLine READ endLine NOTIFY changed)
    // The body is the app's connection card instead of the review.
    Q_PROPERTY(bool showsConnectionCard READ showsConnectionCard NOTIFY changed)
    Q_PROPERTY(QString connectionAppID READ connectionAppID NOTIFY changed)
    Q_PROPERTY(QString connectionTitle READ connectionTitle NOTIFY changed)
    Q_PROPERTY(QString connectionSubtitle READ connectionSubtitle NOTIFY changed)
    Q_PROPERTY(QString connectionScope READ connectionScope NOTIFY changed)
public:
    static constexpr Duration expiryDelay = std::chrono::seconds(590);

    ManagedActionModel(std::shared_ptr<ManagedIntegrations> store, QString operationID, Clock &clock,
                       QObject *parent = nullptr);
    ~ManagedActionModel() override;

    [[nodiscard]] const QString &operationID() const { return m_operationID; }
    [[nodiscard]] ManagedIntegrations &store() const { return *m_store; }
    [[nodiscard]] const std::optional<ManagedIntegrations::Operation> &operation() const { return m_operation; }
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] const std::optional<QString> &connectAttempt() const { return m_connectAttempt; }

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString subtitle() const;
    [[nodiscard]] WidgetIcon icon() const;
    [[nodiscard]] QString iconName() const { return icon().name(); }
    [[nodiscard]] QString iconSymbol() const { return icon().symbolName; }
    [[nodiscard]] bool loaded() const { return m_operation.has_value(); }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool executing() const { return m_executing; }
    [[nodiscard]] bool isFinished() const { return m_output.has_value(); }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString accountLine() const;
    [[nodiscard]] QString detailLine() const;
    [[nodiscard]] QVariantList argumentRows() const;
    [[nodiscard]] QString primaryTitle() const;
    [[nodiscard]] QString primarySymbol() const;
    [[nodiscard]] QString endLine() const;
    [[nodiscard]] bool showsConnectionCard() const;
    [[nodiscard]] QString connectionAppID() const;
    [[nodiscard]] QString connectionTitle() const;
    [[nodiscard]] QString connectionSubtitle() const;
    [[nodiscard]] QString connectionScope() const;

    // An argument name as a row label: "_" as spaces, each word capitalised
    // ("recipient_email" → "Recipient Email", "startTime" → "Starttime").
    [[nodiscard]] static QString argumentLabel(const QString &name);

    // The review's wait; the expiry counts from its start.
    [[nodiscard]] QCoro::Task<QString> wait() override;
    // Fetches the action and applies the automatic steps (remembered
    // account, automatic approval).
    [[nodiscard]] QCoro::Task<void> load();
    // The account the action runs with.
    [[nodiscard]] QCoro::Task<void> select(QString accountID);
    // The user's approval.
    [[nodiscard]] QCoro::Task<void> execute();
    // Connects the action's app, then goes on with the action.
    [[nodiscard]] QCoro::Task<void> connect();
    // Cancels the action: the Cancel button, the connection card's dismiss,
    // the expiry, and the end of the turn that waits.
    QCoro::Task<void> cancel() override;

    // The view came on screen: loads once.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void approve();
    Q_INVOKABLE void connectApp();
    Q_INVOKABLE void cancelAction();
    // The primary button: approve or connect.
    Q_INVOKABLE void primary();

    // A new review of the operation with its card: what the backend client
    // makes for each app action it is asked to review.
    [[nodiscard]] static ActionReviewCard reviewCard(std::shared_ptr<ManagedIntegrations> store, QString operationID,
                                                     Clock &clock);

Q_SIGNALS:
    void changed();

private:
    // Fixes the outcome; the first one wins.
    void complete(const QString &output);
    QCoro::Task<void> executeWhileBusy();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void setOperation(ManagedIntegrations::Operation operation);
    static QCoro::Task<void> run(QPointer<ManagedActionModel> model, int which);

    std::shared_ptr<ManagedIntegrations> m_store;
    QString m_operationID;
    Clock &m_clock;
    std::optional<ManagedIntegrations::Operation> m_operation;
    std::optional<QString> m_error;
    bool m_busy = false;
    bool m_executing = false;
    bool m_loadStarted = false;
    std::optional<QString> m_output;
    std::shared_ptr<Outcome<QString>> m_waiter;
    ScheduledWork m_expiry;
    std::optional<QString> m_connectAttempt;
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
