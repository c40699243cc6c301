#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class HttpSession;
class KeychainStore;
class OAuthSession;
class ProductAnalytics;

// The user's own Google connection (calendar, mail, Drive, Docs and Sheets):
// the OAuth session of the provider configuration "google", whose
// credentials the keychain keeps under that id. connect() runs the browser
// sign-in and publishes its progress; each attempt's outcome is reported as
// "Integration Connection Result". The account session borrows the session
// through currentSession() to sign in without a browser. The keychain is not
// read at start, so the state is `disconnected` until a connect() of this
// run. Main thread.
class GoogleConnection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
public:
    // The connection's provider configuration; nothing while no Google client
    // identifier is configured.
    using Configuration = std::function<std::optional<OAuthProviderConfig>()>;

    struct State
    {
        enum class Case { connected, failed, notConfigured, disconnected, connecting, needsReauth };
        Case kind = Case::disconnected;
        // connected: the stored account label; failed: the failure's sentence.
        std::optional<QString> email;
        QString message;

        [[nodiscard]] static State connected(std::optional<QString> email) { return {Case::connected, std::move(email), {}}; }
        [[nodiscard]] static State failed(QString message) { return {Case::failed, std::nullopt, std::move(message)}; }
        [[nodiscard]] static State of(Case kind) { return {kind, std::nullopt, {}}; }
        friend bool operator==(const State &, const State &) = default;
    };

    GoogleConnection(KeychainStore &keychain, HttpSession &http, ProductAnalytics &analytics,
                     Configuration configuration, QObject *parent = nullptr);
    ~GoogleConnection() override;

    [[nodiscard]] const State &state() const { return m_state; }
    // The case by name ("connected", "connecting", …), for views.
    [[nodiscard]] QString stateName() const;
    [[nodiscard]] QString email() const { return m_state.email.value_or(QString()); }

    // The browser sign-in: `notConfigured` without a client identifier, else
    // `connecting`, then `connected` with the account label or `failed` with
    // the failure's sentence. Never fails.
    [[nodiscard]] QCoro::Task<void> connect();
    // The held session; one is made (and kept) when none is held. Nothing
    // while no client identifier is configured.
    [[nodiscard]] std::shared_ptr<OAuthSession> currentSession();

    // Opens the sign-in page; empty: the desktop's browser.
    std::function<void(const QUrl &)> openURL;

Q_SIGNALS:
    void stateChanged();

private:
    [[nodiscard]] std::shared_ptr<OAuthSession> makeSession() const;
    void setState(State state);

    KeychainStore &m_keychain;
    HttpSession &m_http;
    ProductAnalytics &m_analytics;
    Configuration m_configuration;
    State m_state;
    std::shared_ptr<OAuthSession> m_session;
};

} // namespace Tessaline
