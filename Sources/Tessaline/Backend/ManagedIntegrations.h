#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ManagedValue.h"
#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Outcome.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The backend-managed app connections: the integration catalogue, the
// connected accounts per toolkit and the user's remembered account per
// toolkit, all reached under "/v1/composio/" with the account session's
// bearer token. Stores share nothing in memory; they meet in the backend and
// in the stored remembered accounts. Main thread.
class ManagedIntegrations : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)
    Q_PROPERTY(QList<Tessaline::ManagedIntegrations::Integration> integrations READ integrations NOTIFY integrationsChanged)
    Q_PROPERTY(Tessaline::ManagedIntegrations::AccountsByToolkit accounts READ accounts NOTIFY accountsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(Tessaline::ManagedIntegrations::Selections selections READ selections NOTIFY selectionsChanged)
    Q_PROPERTY(QList<Tessaline::ManagedIntegrations::Pending> pending READ pending NOTIFY pendingChanged)
    Q_PROPERTY(QSet<QString> connecting READ connecting NOTIFY connectingChanged)
public:
    // One entry of the catalogue ("toolkit"). Every key is required.
    struct Integration
    {
        QString id;
        QString title;
        QString category;
        QString description;
        bool enabled = false;

        // The first missing or mistyped key as the failure.
        [[nodiscard]] static std::expected<Integration, QString> fromJson(const QJsonValue &value);
        friend bool operator==(const Integration &, const Integration &) = default;
    };

    // One connected account of a toolkit. Every key is required.
    struct Account
    {
        QString id;
        QString status;
        QString label;

        // Exactly "ACTIVE".
        [[nodiscard]] bool isActive() const { return status == QLatin1String("ACTIVE"); }
        [[nodiscard]] static std::expected<Account, QString> fromJson(const QJsonValue &value);
        friend bool operator==(const Account &, const Account &) = default;
    };

    // One agent action waiting for review, as the list of pending actions
    // gives it. Every key is required.
    struct Pending
    {
        QString id;
        QString title;
        QString toolkit;
        QString state;
        QString tool;

        [[nodiscard]] static std::expected<Pending, QString> fromJson(const QJsonValue &value);
        [[nodiscard]] QJsonObject toJson() const;
        friend bool operator==(const Pending &, const Pending &) = default;
    };

    // The connect link of a toolkit: the attempt's id and the platform's page.
    struct Link
    {
        QString id;
        QString authorizeURL;

        [[nodiscard]] static std::expected<Link, QString> fromJson(const QJsonValue &value);
    };

    // The state of one connect attempt.
    struct Attempt
    {
        QString state;
        Account account;

        [[nodiscard]] static std::expected<Attempt, QString> fromJson(const QJsonValue &value);
    };

    // The outcome of an executed action. "result": null counts as absent.
    struct Result
    {
        std::optional<ManagedValue> result;
        QString prompt;
        QString operationID;
        std::optional<QString> accountID;

        [[nodiscard]] static std::expected<Result, QString> fromJson(const QJsonValue &value);
        // "prompt" and "operation_id" always, "result" and "account_id" when
        // present.
        [[nodiscard]] QJsonObject toJson() const;
        // The record as compact JSON: what the agent is handed back.
        [[nodiscard]] QString toolOutput() const;
    };

    // One agent action the backend holds for review. Decoded only; every key
    // but "approval_token" and "auto_approve" is required.
    struct Operation
    {
        QString id;
        QString toolkit;
        QString title;
        QString tool;
        QString risk;
        QString state;
        QList<Account> accounts;
        QString accountID;
        ManagedValue::Object arguments;
        std::optional<QString> approvalToken;
        QString prompt;
        std::optional<bool> autoApprove;

        // The accounts whose status is exactly "ACTIVE", in order.
        [[nodiscard]] QList<Account> activeAccounts() const;
        // Pending, with the chosen account among its active ones.
        [[nodiscard]] bool canExecute() const;
        // "Continue with …" for a read, "Review deletion", "Review email" for
        // a Gmail message, else "Review … action".
        [[nodiscard]] QString reviewTitle() const;
        [[nodiscard]] static std::expected<Operation, QString> fromJson(const QJsonValue &value);
    };

    using AccountsByToolkit = QMap<QString, QList<Account>>;
    using Selections = QMap<QString, QString>;

    // Why a request of the store failed, with the sentence to show.
    struct Error
    {
        enum class Kind {
            // Made by the store (code 1) or a refusal of the backend (the
            // HTTP status as the code); domain "Tessaline.ManagedIntegrations".
            integration,
            // No access token could be had.
            session,
            // Below HTTP (offline, timed out, cancelled).
            transport,
            // A reply that does not read as the record asked for.
            decoding,
        };
        Kind kind = Kind::integration;
        int code = 1;
        QString message;

        [[nodiscard]] bool isCancellation() const
        {
            return kind != Kind::integration && kind != Kind::decoding && code == TransportError::cancelled;
        }
        friend bool operator==(const Error &, const Error &) = default;
    };

    // Where the remembered accounts of one identity are kept: this prefix and
    // the SHA-256 of the identity in lowercase hexadecimal.
    static inline const QString selectionKeyPrefix = QStringLiteral("Tessaline.managed.primary.");
    // Toolkits that never appear in the catalogue.
    [[nodiscard]] static const QSet<QString> &retiredToolkits();
    // The category left out of the catalogue.
    static inline const QString businessAppsCategory = QStringLiteral("Business apps");

    // Connect attempts are polled this often, at most this many times.
    static constexpr Duration pollInterval = std::chrono::seconds(3);
    static constexpr int pollLimit = 120;
    static inline const QString googleCalendarToolkit = QStringLiteral("googlecalendar");

    explicit ManagedIntegrations(AuthStore &auth, QObject *parent = nullptr);
    ~ManagedIntegrations() override;

    // Nothing once the account store is gone.
    [[nodiscard]] AuthStore *auth() const { return m_auth; }

    [[nodiscard]] bool available() const { return m_available; }
    // The catalogue in the backend's order, without retired toolkits and
    // without the "Business apps" category.
    [[nodiscard]] const QList<Integration> &integrations() const { return m_integrations; }
    [[nodiscard]] const AccountsByToolkit &accounts() const { return m_accounts; }
    // The toolkits the example prompts may name: none while the service is
    // unavailable, else the enabled catalogue entries with at least one
    // active account. Changes with `available`, `integrations` and
    // `accounts`.
    [[nodiscard]] QSet<QString> suggestionToolkits() const;
    [[nodiscard]] const std::optional<QString> &error() const { return m_error; }
    [[nodiscard]] QString errorText() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool refreshing() const { return m_runningRefresh != nullptr; }
    [[nodiscard]] const Selections &selections() const { return m_selections; }
    // The pending actions of catalogue toolkits, in the backend's order.
    [[nodiscard]] const QList<Pending> &pending() const { return m_pending; }
    // Toolkits being connected or turned off.
    [[nodiscard]] const QSet<QString> &connecting() const { return m_connecting; }
    // Moves on with every reset(); not published.
    [[nodiscard]] quint64 generation() const { return m_generation; }

    // Loads the catalogue and the connected accounts and publishes them,
    // unless the store was reset meanwhile. A call while another refresh runs
    // waits for that one instead of loading. Never fails: a failure becomes
    // `error`.
    [[nodiscard]] QCoro::Task<void> refresh();
    // The accounts of the enabled catalogue entries: "connections" at once,
    // or, when the backend answers that with 404 or 405, one toolkit after
    // the other in ascending order.
    [[nodiscard]] QCoro::Task<std::expected<AccountsByToolkit, Error>> loadAccounts();
    // Back to the fresh state at once; a refresh in flight keeps none of its
    // results. Nothing stored is deleted.
    void reset();

    // The account that actions for the toolkit use: the remembered one when
    // it is active, else the first active one, else nothing.
    [[nodiscard]] std::optional<Account> selectedAccount(const QString &toolkit) const;
    // Remembers (or, with nothing, forgets) the toolkit's account and stores
    // every remembered account under selectionKey().
    void remember(const QString &toolkit, const std::optional<QString> &accountID);

    // Opens a connect page in the user's browser; true when it opened.
    // Defaults to the desktop's opener.
    std::function<bool(const QUrl &)> openURL;

    // Whether a connect link may be opened: https, exactly the connect-page
    // host, no user or password, no port but 443.
    [[nodiscard]] static bool isSafeConnectURL(const QString &text, const QString &connectHost);
    [[nodiscard]] bool isSafeConnectURL(const QString &text) const;
    // Asks for the toolkit's connect link and opens its page.
    [[nodiscard]] QCoro::Task<std::expected<Link, Error>> connect(QString toolkit, CancellationHandle cancel = {});
    // Polls the attempt every three seconds until its account is active
    // (at most 120 polls); a failed, cancelled or expired attempt fails.
    [[nodiscard]] QCoro::Task<std::expected<Account, Error>> waitForConnection(QString attemptID,
                                                                              CancellationHandle cancel = {});
    // The whole connection of a toolkit, unless it already has a usable
    // account: dead accounts removed, the page opened, the wait, the
    // account remembered and a refresh. Failures go to `error`.
    [[nodiscard]] QCoro::Task<void> connectAndWait(QString toolkit);
    // Removes every account of the toolkit and forgets its remembered one.
    [[nodiscard]] QCoro::Task<void> turnOff(QString toolkit);
    // The local calendar becomes the calendar source: a Google Calendar
    // connection is turned off, and "Tessaline.appleCalendar.enabled" set.
    [[nodiscard]] QCoro::Task<void> chooseAppleCalendar();

    // The user's zone for the times of widget writes (the system's when
    // absent).
    std::function<QTimeZone()> currentTimeZone;

    // One action under review ("GET" "operations/<id>").
    [[nodiscard]] QCoro::Task<std::expected<Operation, Error>> operation(QString id);
    // Sets the account an action runs with; the action as it now stands.
    [[nodiscard]] QCoro::Task<std::expected<Operation, Error>> selectAccount(QString id, QString accountID);
    // Runs a fetched action with its approval token; callers check
    // canExecute() first.
    [[nodiscard]] QCoro::Task<std::expected<Result, Error>> execute(Operation operation);
    // Cancels an action (or a connect attempt); never fails.
    [[nodiscard]] QCoro::Task<void> cancel(QString id);

    // A Google REST client whose every request goes through the backend's
    // read proxy for the connected account; it holds the store weakly.
    [[nodiscard]] GoogleAPI googleAPI(const QString &toolkit, const QString &accountID, const QString &feature);
    // One Google read through the proxy: only "GET" requests to https and
    // the Google API host; the answer's JSON as compact bytes. A 404 reads
    // as Google's expired history.
    [[nodiscard]] QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>>
    googleRead(HttpRequest request, QString toolkit, QString accountID, QString feature);

    // A new mail from the selected Gmail account, sent when the user
    // presses a draft's Send: the sentence for the card. `requestID` is
    // the card's, the same for every press.
    [[nodiscard]] QCoro::Task<QString> sendEmail(QUuid requestID, QString to, QString subject, QString body);
    // A reply in the target's thread from the given account.
    [[nodiscard]] QCoro::Task<QString> sendReply(QString accountID, QUuid requestID, GmailService::ReplyTarget target,
                                                 QString body);

    // A new event in the selected Google Calendar account, written when the
    // user saves a draft card: the sentence for the card. `requestID` is the
    // card's, the same for every press.
    [[nodiscard]] QCoro::Task<QString> createCalendarEvent(QUuid requestID, QString title, QString start,
                                                           std::optional<QString> end, std::optional<QString> notes);
    // The review request's id for a widget write: the first 16 bytes of the
    // SHA-256 of the base id's text and the arguments' sorted compact JSON,
    // so an unchanged draft repeats its request and a changed one does not.
    [[nodiscard]] static QUuid widgetRequestID(const QUuid &base, const ManagedValue::Object &arguments);

    // The identity the remembered accounts are stored under, read from the
    // account session now.
    [[nodiscard]] QString identity() const;
    [[nodiscard]] QString selectionKey() const;

    // An error the store makes itself: code 1 with the sentence.
    [[nodiscard]] static Error failure(const QString &message);
    // An id from the backend as one path segment: percent-encoded, so that
    // "/" cannot reach another path; nothing for an empty id, "." or "..".
    [[nodiscard]] static std::optional<QString> pathSegment(const QString &id);

Q_SIGNALS:
    void availableChanged();
    void integrationsChanged();
    void accountsChanged();
    void errorChanged();
    void refreshingChanged();
    void selectionsChanged();
    void pendingChanged();
    void connectingChanged();

private:
    // One request below "/v1/composio/"; the reply's JSON on a success. A 404
    // to "catalog" reads as an unavailable, empty catalogue.
    // Cancelling `cancel` abandons the request.
    QCoro::Task<std::expected<QJsonValue, Error>> request(QString path, QByteArray method, QByteArray body,
                                                          CancellationHandle cancel = {});
    // A request whose path ends in ids: each id becomes one segment.
    QCoro::Task<std::expected<QJsonValue, Error>> requestFor(QString prefix, QStringList ids, QString suffix,
                                                             QByteArray method, QByteArray body);
    QCoro::Task<std::expected<void, Error>> removeAccounts(QString toolkit, QList<Account> accounts);
    [[nodiscard]] Clock *clock() const;
    static QCoro::Task<std::expected<QByteArray, GoogleAPI::Failure>>
    proxiedRead(QPointer<ManagedIntegrations> store, HttpRequest request, QString toolkit, QString accountID,
                QString feature);
    QCoro::Task<void> load();
    // Prepare for review, fetch back, check it is what the user saw, run it.
    QCoro::Task<QString> performWidgetWrite(QString toolkit, QString tool, QUuid baseRequestID,
                                            ManagedValue::Object arguments, QString success, QString destination);
    // "POST" "review" of the action; the prepared operation's id.
    QCoro::Task<std::expected<QString, Error>> prepare(QUuid requestID, QString tool, QString accountID,
                                                       ManagedValue::Object arguments);
    // Prepares the action and fetches it back as the service holds it, for
    // the caller to check before it runs; a cancelled transport error where
    // this object went away on the way.
    QCoro::Task<std::expected<Operation, Error>> preparedOperation(QUuid requestID, QString tool, QString accountID,
                                                                   ManagedValue::Object arguments);

    void setAvailable(bool available);
    void setIntegrations(const QList<Integration> &integrations);
    void setAccounts(const AccountsByToolkit &accounts);
    void setError(const std::optional<QString> &error);
    void setSelections(const Selections &selections);
    void setPending(const QList<Pending> &pending);
    void setConnecting(const QString &toolkit, bool connecting);
    [[nodiscard]] Selections storedSelections() const;

    QPointer<AuthStore> m_auth;
    bool m_available = false;
    QList<Integration> m_integrations;
    AccountsByToolkit m_accounts;
    std::optional<QString> m_error;
    Selections m_selections;
    QList<Pending> m_pending;
    QSet<QString> m_connecting;
    quint64 m_generation = 0;
    // Settled when the running refresh ends; later callers await it.
    std::shared_ptr<Outcome<bool>> m_runningRefresh;
};

} // namespace Tessaline
