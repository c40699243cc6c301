#pragma once

#include "Tessaline/Features/Integrations/OAuthProviderConfig.h"

#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

class HttpSession;
class KeychainStore;
class OAuthSession;

// The user's Google connection of the integrations: the OAuth session of the
// provider configuration "google" (calendar, mail, Drive), kept in the
// keychain under that id. It starts without a session. Main thread.
class GoogleConnection
{
public:
    // The connection's provider configuration; nothing while no Google client
    // identifier is configured.
    using Configuration = std::function<std::optional<OAuthProviderConfig>()>;

    GoogleConnection(KeychainStore &keychain, HttpSession &http, Configuration configuration);
    ~GoogleConnection();

    // The current OAuth session; none until one is made.
    std::shared_ptr<OAuthSession> session;

    // A new OAuth session over the connection's configuration; nothing without
    // a client identifier.
    [[nodiscard]] std::shared_ptr<OAuthSession> makeSession() const;

private:
    KeychainStore &m_keychain;
    HttpSession &m_http;
    Configuration m_configuration;
};

} // namespace Tessaline
