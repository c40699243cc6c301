#pragma once

#include "Tessaline/Features/Onboarding/OnboardingAccount.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class AuthStore;
struct ProfilePreferences;

// The choice grid of the occupation, music-service and favourite-sports
// stages over the account store: every tap is saved at once as a profile
// preference of the signed-in account (nothing is stored while signed out),
// and what is selected is read back from the store. It keeps no choice of
// its own and never advances the onboarding.
class OnboardingPreferenceChoicesModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tessaline::OnboardingAccount *account READ account WRITE setAccount NOTIFY accountChanged)
    // The stage's raw value; any stage but the three shows nothing.
    Q_PROPERTY(QString stage READ stage WRITE setStage NOTIFY stageChanged)
    // [{value, label, selected, icon}], in the order of the choices' cases.
    Q_PROPERTY(QVariantList choices READ choiceList NOTIFY choicesChanged)
    // 1 on the music-service stage, 3 on the other two.
    Q_PROPERTY(int columns READ columns NOTIFY stageChanged)
    Q_PROPERTY(bool showsIcons READ showsIcons NOTIFY stageChanged)
public:
    struct Choice
    {
        QString value; // the wire value
        QString label;
        bool selected = false;
        QUrl icon; // the music service's picture; empty: the music note
        friend bool operator==(const Choice &, const Choice &) = default;
    };

    explicit OnboardingPreferenceChoicesModel(QObject *parent = nullptr);

    // "CEO", "Product manager", "Spotify", "YouTube Music", "Apple Music",
    // "Formula 1"; every other wire value with each word's first letter in
    // upper case.
    [[nodiscard]] static QString label(const QString &wireValue);
    [[nodiscard]] static QList<Choice> choices(const QString &stage, const ProfilePreferences &preferences);
    [[nodiscard]] static int columns(const QString &stage);
    // "SettingsDesign/assets/ios-apps/<wire value>.png" under the
    // resources; empty when missing or unreadable (looked up once each).
    [[nodiscard]] static QUrl musicIcon(const QString &wireValue);

    [[nodiscard]] OnboardingAccount *account() const { return m_account; }
    void setAccount(OnboardingAccount *account);
    [[nodiscard]] const QString &stage() const { return m_stage; }
    void setStage(const QString &stage);
    [[nodiscard]] QVariantList choiceList() const;
    [[nodiscard]] int columns() const { return columns(m_stage); }
    [[nodiscard]] bool showsIcons() const;

    // A tap on the choice with this wire value: the occupation or the music
    // service is chosen, or cleared when it was the chosen one; a sport is
    // added or removed.
    Q_INVOKABLE void choose(const QString &wireValue);

Q_SIGNALS:
    void accountChanged();
    void stageChanged();
    void choicesChanged();

private:
    [[nodiscard]] AuthStore *store() const;

    QPointer<OnboardingAccount> m_account;
    QMetaObject::Connection m_storeConnection;
    QString m_stage;
};

} // namespace Tessaline
