#include "Tessaline/Features/Integrations/GoogleConnection.h"

#include "Tessaline/Features/Integrations/OAuthSession.h"

namespace Tessaline {

GoogleConnection::GoogleConnection(KeychainStore &keychain, HttpSession &http, Configuration configuration)
    : m_keychain(keychain), m_http(http), m_configuration(std::move(configuration))
{
}

GoogleConnection::~GoogleConnection() = default;

std::shared_ptr<OAuthSession> GoogleConnection::makeSession() const
{
    const auto config = m_configuration ? m_configuration() : std::nullopt;
    if (!config)
        return nullptr;
    return std::make_shared<OAuthSession>(*config, m_keychain, m_http);
}

} // namespace Tessaline
