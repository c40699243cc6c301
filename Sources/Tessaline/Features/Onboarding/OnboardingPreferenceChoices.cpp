#include "Tessaline/Features/Onboarding/OnboardingPreferenceChoices.h"

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/ProfilePreferences.h"
#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Settings/SettingsChrome.h"

#include <QDir>
#include <QHash>
#include <QImageReader>

namespace Tessaline {

namespace {

const QString occupationStage = QStringLiteral("occupation");
const QString musicStage = QStringLiteral("musicPreference");
const QString sportsStage = QStringLiteral("sportsPreference");

template<typename Enum>
void append(QList<OnboardingPreferenceChoicesModel::Choice> &list, auto isSelected, bool icons)
{
    for (const auto &[choice, raw] : ProfileChoices<Enum>::cases) {
        const QString value = QString::fromLatin1(raw);
        list.append({value, OnboardingPreferenceChoicesModel::label(value), isSelected(choice),
                     icons ? OnboardingPreferenceChoicesModel::musicIcon(value) : QUrl()});
    }
}

} // namespace

OnboardingPreferenceChoicesModel::OnboardingPreferenceChoicesModel(QObject *parent) : QObject(parent) {}

QString OnboardingPreferenceChoicesModel::label(const QString &wireValue)
{
    static const QHash<QString, QString> fixed{
        {QStringLiteral("ceo"), QStringLiteral("CEO")},
        {QStringLiteral("product_manager"), QStringLiteral("Product manager")},
        {QStringLiteral("spotify"), QStringLiteral("Spotify")},
        {QStringLiteral("youtube_music"), QStringLiteral("YouTube Music")},
        {QStringLiteral("apple_music"), QStringLiteral("Apple Music")},
        {QStringLiteral("f1"), QStringLiteral("Formula 1")},
    };
    if (const auto found = fixed.constFind(wireValue); found != fixed.constEnd())
        return *found;
    QString text = wireValue;
    bool wordStart = true;
    for (QChar &character : text) {
        if (character.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            character = character.toUpper();
            wordStart = false;
        }
    }
    return text;
}

QList<OnboardingPreferenceChoicesModel::Choice> OnboardingPreferenceChoicesModel::choices(const QString &stage,
                                                                                          const ProfilePreferences &preferences)
{
    QList<Choice> list;
    if (stage == occupationStage) {
        append<ProfileOccupation>(list, [&](ProfileOccupation choice) { return preferences.occupation == choice; }, false);
    } else if (stage == musicStage) {
        append<PreferredMusicService>(
            list, [&](PreferredMusicService choice) { return preferences.musicService == choice; }, true);
    } else if (stage == sportsStage) {
        append<FavoriteSport>(list, [&](FavoriteSport choice) {
            return preferences.favoriteSports && preferences.favoriteSports->contains(choice);
        }, false);
    }
    return list;
}

int OnboardingPreferenceChoicesModel::columns(const QString &stage)
{
    return stage == musicStage ? 1 : 3;
}

QUrl OnboardingPreferenceChoicesModel::musicIcon(const QString &wireValue)
{
    static QHash<QString, QUrl> found;
    if (const auto known = found.constFind(wireValue); known != found.constEnd())
        return *known;
    QUrl url;
    const QString root = AppResources::root();
    if (!root.isEmpty() && !wireValue.contains(u'/')) {
        const QString path = QDir(root).filePath(QStringLiteral("SettingsDesign/assets/ios-apps/") + wireValue
                                                 + QStringLiteral(".png"));
        QImageReader reader(path);
        if (reader.canRead() && !reader.size().isEmpty())
            url = QUrl::fromLocalFile(path);
    }
    found.insert(wireValue, url);
    return url;
}

void OnboardingPreferenceChoicesModel::setAccount(OnboardingAccount *account)
{
    if (m_account == account)
        return;
    disconnect(m_storeConnection);
    m_account = account;
    if (AuthStore *auth = store())
        m_storeConnection = connect(auth, &AuthStore::profilePreferencesChanged, this,
                                    &OnboardingPreferenceChoicesModel::choicesChanged);
    Q_EMIT accountChanged();
    Q_EMIT choicesChanged();
}

void OnboardingPreferenceChoicesModel::setStage(const QString &stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
    Q_EMIT choicesChanged();
}

bool OnboardingPreferenceChoicesModel::showsIcons() const
{
    return m_stage == musicStage;
}

AuthStore *OnboardingPreferenceChoicesModel::store() const
{
    return m_account ? m_account->store() : nullptr;
}

QVariantList OnboardingPreferenceChoicesModel::choiceList() const
{
    const AuthStore *auth = store();
    const ProfilePreferences preferences = auth ? auth->profilePreferences() : ProfilePreferences{};
    QVariantList list;
    for (const Choice &choice : choices(m_stage, preferences))
        list.append(QVariantMap{{QStringLiteral("value"), choice.value},
                                {QStringLiteral("label"), choice.label},
                                {QStringLiteral("selected"), choice.selected},
                                {QStringLiteral("icon"), choice.icon}});
    return list;
}

void OnboardingPreferenceChoicesModel::choose(const QString &wireValue)
{
    AuthStore *auth = store();
    if (!auth)
        return;
    if (m_stage == occupationStage) {
        if (const auto occupation = fromRawValue<ProfileOccupation>(wireValue))
            auth->toggleOccupation(*occupation);
    } else if (m_stage == musicStage) {
        if (const auto service = fromRawValue<PreferredMusicService>(wireValue))
            auth->toggleMusicService(*service);
    } else if (m_stage == sportsStage) {
        if (const auto sport = fromRawValue<FavoriteSport>(wireValue))
            auth->toggleFavoriteSport(*sport);
    }
}

} // namespace Tessaline
