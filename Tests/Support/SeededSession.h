#pragma once

#include "FakeBackend.h"
#include "FakeKeychain.h"

#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonDocument>

namespace Tessaline::Testing {

// A signed-in user for tests of the whole application: the loopback backend
// issues a session for the e-mail and the keychain holds it the way a
// sign-in leaves it, so the launch restores it.
inline BackendSessionTokens seedSession(FakeKeychain &keychain, FakeBackend &backend, const QString &email,
                                        const QDateTime &expiresAt)
{
    const auto pair = backend.issueSession(email);
    const BackendSessionTokens tokens{pair.accessToken, pair.refreshToken, expiresAt, email};
    keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount},
                          QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    return tokens;
}

} // namespace Tessaline::Testing
