#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class AuthStore;

// The account session as the onboarding's welcome stage shows it: whether
// the user is signed in or signing in, the failure's sentence, and the
// interactive Google sign-in. Main thread.
class OnboardingAccount : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The onboarding's account is created with the onboarding window.")
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    // The signed-in card's account line: the e-mail, or what the state is.
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY stateChanged)
public:
    explicit OnboardingAccount(AuthStore &auth, QObject *parent = nullptr);
    ~OnboardingAccount() override;

    [[nodiscard]] bool isSignedIn() const;
    [[nodiscard]] bool isSigningIn() const;
    [[nodiscard]] QString failureMessage() const;
    [[nodiscard]] QString accountLine() const;
    // The account store behind it; none once it has gone.
    [[nodiscard]] AuthStore *store() const;

    // "Continue with Google": the browser sign-in; ignored while one runs.
    Q_INVOKABLE void continueWithGoogle();

Q_SIGNALS:
    void stateChanged();

private:
    QPointer<AuthStore> m_auth;
};

} // namespace Tessaline
