#pragma once

#include "FakeBackend.h"
#include "FakeKeychain.h"
#include "ManualClock.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Integrations/KeychainStore.h"

#include <QJsonDocument>
#include <QtTest>

namespace Tessaline::Testing {

// The account side of the application against the loopback backend: a
// manual clock, the shared HTTP session, a keychain in memory, preferences
// pointing at the fake backend, and the account store over them.
struct BackendWorld
{
    ManualClock clock;
    HttpSession http{clock};
    FakeKeychain keychain;
    KeychainStore store{keychain};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    FakeBackend backend{clock};
    ProductAnalytics analytics{defaults, clock};
    // No Google client from the environment of the test run.
    AuthStore auth{store, http, AppConfig(defaults, [](const QString &) { return std::optional<QString>(); }), defaults,
                   analytics};

    BackendWorld()
    {
        backend.serveStandardAccount({});
        backend.listen();
        defaults.setString(AppConfig::backendBaseURLKey, backend.baseURL().toString());
    }

    // Stores a session for the account the way a sign-in would, then
    // restores it as at launch.
    BackendSessionTokens signIn(const std::optional<QString> &email, Duration left = std::chrono::hours(1))
    {
        const auto pair = backend.issueSession(email.value_or(QStringLiteral("someone@example.com")));
        BackendSessionTokens tokens{pair.accessToken, pair.refreshToken,
                                    clock.wallNow().addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()),
                                    email};
        storeSession(tokens);
        QCoro::waitFor(auth.restore());
        return tokens;
    }

    void storeSession(const BackendSessionTokens &tokens)
    {
        keychain.items.insert({KeychainStore::service, BackendSessionTokens::keychainAccount},
                              QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    }

    [[nodiscard]] std::optional<BackendSessionTokens> storedSession() const
    {
        if (!keychain.contains(KeychainStore::service, BackendSessionTokens::keychainAccount))
            return std::nullopt;
        return BackendSessionTokens::fromJson(
            QJsonDocument::fromJson(keychain.item(KeychainStore::service, BackendSessionTokens::keychainAccount)).object());
    }
};

} // namespace Tessaline::Testing
