#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Outcome.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimeZone>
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
        QJsonObject arguments;
        std::optional<QString> approvalToken;
        QString prompt;
        std::optional<bool> autoApprove;

        // Pending, with the chosen account among its active ones.
        [[nodiscard]] bool canExecute() const;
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

    // The user's zone for the times of widget writes (the system's when
    // absent).
    std::function<QTimeZone()> currentTimeZone;

    // One action under review ("GET" "operations/<id>").
    [[nodiscard]] QCoro::Task<std::expected<Operation, Error>> operation(QString id);
    // Runs a fetched action with its approval token; callers check
    // canExecute() first.
    [[nodiscard]] QCoro::Task<std::expected<void, Error>> execute(Operation operation);

    // A new event in the selected Google Calendar account, written when the
    // user saves a draft card: the sentence for the card. `requestID` is the
    // card's, the same for every press.
    [[nodiscard]] QCoro::Task<QString> createCalendarEvent(QUuid requestID, QString title, QString start,
                                                           std::optional<QString> end, std::optional<QString> notes);
    // The review request's id for a widget write: the first 16 bytes of the
    // SHA-256 of the base id's text and the arguments' sorted compact JSON,
    // so an unchanged draft repeats its request and a changed one does not.
    [[nodiscard]] static QUuid widgetRequestID(const QUuid &base, const QJsonObject &arguments);

    // The identity the remembered accounts are stored under, read from the
    // account session now.
    [[nodiscard]] QString identity() const;
    [[nodiscard]] QString selectionKey() const;

    // An error the store makes itself: code 1 with the sentence.
    [[nodiscard]] static Error failure(const QString &message);

Q_SIGNALS:
    void availableChanged();
    void integrationsChanged();
    void accountsChanged();
    void errorChanged();
    void refreshingChanged();
    void selectionsChanged();

private:
    // One request below "/v1/composio/"; the reply's JSON on a success. A 404
    // to "catalog" reads as an unavailable, empty catalogue.
    QCoro::Task<std::expected<QJsonValue, Error>> request(QString path, QByteArray method, QByteArray body);
    QCoro::Task<void> load();
    // Prepare for review, fetch back, check it is what the user saw, run it.
    QCoro::Task<QString> performWidgetWrite(QString toolkit, QString tool, QUuid baseRequestID, QJsonObject arguments,
                                            QString success, QString destination);

    void setAvailable(bool available);
    void setIntegrations(const QList<Integration> &integrations);
    void setAccounts(const AccountsByToolkit &accounts);
    void setError(const std::optional<QString> &error);
    void setSelections(const Selections &selections);
    [[nodiscard]] Selections storedSelections() const;

    QPointer<AuthStore> m_auth;
    bool m_available = false;
    QList<Integration> m_integrations;
    AccountsByToolkit m_accounts;
    std::optional<QString> m_error;
    Selections m_selections;
    quint64 m_generation = 0;
    // Settled when the running refresh ends; later callers await it.
    std::shared_ptr<Outcome<bool>> m_runningRefresh;
};

} // namespace Tessaline
