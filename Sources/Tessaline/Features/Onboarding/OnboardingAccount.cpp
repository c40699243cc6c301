#include "Tessaline/Features/Onboarding/OnboardingAccount.h"

#include "Tessaline/Backend/AuthStore.h"

namespace Tessaline {

using Case = AuthStore::State::Case;

OnboardingAccount::OnboardingAccount(AuthStore &auth, QObject *parent) : QObject(parent), m_auth(&auth)
{
    connect(&auth, &AuthStore::stateChanged, this, &OnboardingAccount::stateChanged);
}

OnboardingAccount::~OnboardingAccount() = default;

AuthStore *OnboardingAccount::store() const
{
    return m_auth.data();
}

bool OnboardingAccount::isSignedIn() const
{
    return m_auth && m_auth->state().kind == Case::signedIn;
}

bool OnboardingAccount::isSigningIn() const
{
    return m_auth && m_auth->state().kind == Case::signingIn;
}

QString OnboardingAccount::accountLine() const
{
    if (!m_auth)
        return QStringLiteral("not signed in");
    const AuthStore::State &state = m_auth->state();
    switch (state.kind) {
    case Case::signedIn: return state.email.value_or(QStringLiteral("signed in"));
    case Case::failed: return state.message;
    case Case::signingIn: return QStringLiteral("signing in…");
    case Case::signedOut: return QStringLiteral("not signed in");
    }
    return QStringLiteral("not signed in");
}

QString OnboardingAccount::failureMessage() const
{
    if (!m_auth || m_auth->state().kind != Case::failed)
        return {};
    return m_auth->state().message;
}

void OnboardingAccount::continueWithGoogle()
{
    if (!m_auth || isSigningIn())
        return;
    [[maybe_unused]] auto signingIn = m_auth->signIn(nullptr, true);
}

} // namespace Tessaline
