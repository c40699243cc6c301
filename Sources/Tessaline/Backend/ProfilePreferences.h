#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <set>

namespace Tessaline {

class Preferences;

// The three preferences of the signed-in user's profile: an occupation, a
// preferred music service and favourite sports. Each enumeration is stored
// and sent by its raw value; its cases are listed in declaration order.
enum class ProfileOccupation {
    student,
    engineer,
    designer,
    founder,
    ceo,
    productManager,
    marketer,
    writer,
    researcher,
    educator,
    consultant,
    other,
};

enum class PreferredMusicService {
    spotify,
    youtubeMusic,
    appleMusic,
};

enum class FavoriteSport {
    football,
    cricket,
    f1,
    tennis,
    basketball,
    baseball,
    rugby,
    badminton,
    hockey,
    golf,
    esports,
};

// The cases of a preference enumeration with their raw values, in
// declaration order.
template<typename Enum>
struct ProfileChoices;

template<>
struct ProfileChoices<ProfileOccupation>
{
    static constexpr std::array<std::pair<ProfileOccupation, const char *>, 12> cases{{
        {ProfileOccupation::student, "student"},
        {ProfileOccupation::engineer, "engineer"},
        {ProfileOccupation::designer, "designer"},
        {ProfileOccupation::founder, "founder"},
        {ProfileOccupation::ceo, "ceo"},
        {ProfileOccupation::productManager, "product_manager"},
        {ProfileOccupation::marketer, "marketer"},
        {ProfileOccupation::writer, "writer"},
        {ProfileOccupation::researcher, "researcher"},
        {ProfileOccupation::educator, "educator"},
        {ProfileOccupation::consultant, "consultant"},
        {ProfileOccupation::other, "other"},
    }};
};

template<>
struct ProfileChoices<PreferredMusicService>
{
    static constexpr std::array<std::pair<PreferredMusicService, const char *>, 3> cases{{
        {PreferredMusicService::spotify, "spotify"},
        {PreferredMusicService::youtubeMusic, "youtube_music"},
        {PreferredMusicService::appleMusic, "apple_music"},
    }};
};

template<>
struct ProfileChoices<FavoriteSport>
{
    static constexpr std::array<std::pair<FavoriteSport, const char *>, 11> cases{{
        {FavoriteSport::football, "football"},
        {FavoriteSport::cricket, "cricket"},
        {FavoriteSport::f1, "f1"},
        {FavoriteSport::tennis, "tennis"},
        {FavoriteSport::basketball, "basketball"},
        {FavoriteSport::baseball, "baseball"},
        {FavoriteSport::rugby, "rugby"},
        {FavoriteSport::badminton, "badminton"},
        {FavoriteSport::hockey, "hockey"},
        {FavoriteSport::golf, "golf"},
        {FavoriteSport::esports, "esports"},
    }};
};

template<typename Enum>
[[nodiscard]] QString rawValue(Enum value)
{
    for (const auto &[choice, raw] : ProfileChoices<Enum>::cases)
        if (choice == value)
            return QString::fromLatin1(raw);
    return {};
}

// Nothing for a text that is not one of the raw values.
template<typename Enum>
[[nodiscard]] std::optional<Enum> fromRawValue(const QString &text)
{
    for (const auto &[choice, raw] : ProfileChoices<Enum>::cases)
        if (text == QLatin1String(raw))
            return choice;
    return std::nullopt;
}

// Where the music service plays a search on the web: the service's root page
// for an empty query (after trimming), else its search page for the query.
[[nodiscard]] QUrl destination(PreferredMusicService service, const QString &query);

struct ProfilePreferences
{
    // A preference by name: in the dirty set and in the change set sent to
    // the backend, as its JSON name.
    enum class Key {
        occupation,
        musicService,
        favoriteSports,
    };
    static constexpr std::array<Key, 3> allKeys{Key::occupation, Key::musicService, Key::favoriteSports};

    std::optional<ProfileOccupation> occupation;
    std::optional<PreferredMusicService> musicService;
    // In stored order.
    std::optional<QList<FavoriteSport>> favoriteSports;

    // "occupation", "music_service", "favorite_sports".
    [[nodiscard]] static QString jsonName(Key key);
    [[nodiscard]] static std::optional<Key> keyNamed(const QString &jsonName);

    // Absent values are left out.
    [[nodiscard]] QJsonObject toJson() const;
    // A missing key or null is absent; a present value must be a known raw
    // value (a list of them for the sports), else the whole object fails.
    [[nodiscard]] static std::optional<ProfilePreferences> fromJson(const QJsonObject &object);

    // The JSON value of one preference: its raw text, the list of raw texts
    // (an empty list stays an empty array), or null when it is absent.
    [[nodiscard]] QJsonValue value(Key key) const;

    friend bool operator==(const ProfilePreferences &, const ProfilePreferences &) = default;
};

// The local copy of an account's preferences, with the keys changed here and
// not yet confirmed by the backend. Kept in the preferences under
// "Tessaline.profilePreferences." and the account's lower-cased e-mail.
struct ProfilePreferenceRecord
{
    static inline const QString keyPrefix = QStringLiteral("Tessaline.profilePreferences.");

    ProfilePreferences values;
    std::set<ProfilePreferences::Key> dirty;

    [[nodiscard]] static QString storageKey(const QString &account);

    // {"values": …, "dirty": [JSON names]}; both are required to read one back.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static std::optional<ProfilePreferenceRecord> fromJson(const QJsonObject &object);

    // The account's record; the empty record when there is none or it does
    // not read.
    [[nodiscard]] static ProfilePreferenceRecord load(const QString &account, const Preferences &defaults);
    void save(const QString &account, Preferences &defaults) const;

    // The backend's values replace the local ones for every key that is not
    // dirty (an absent remote value clears the local one).
    void merge(const ProfilePreferences &remote);
    // The record as it was when a change set was sent: each sent key whose
    // value is still the one sent is no longer dirty.
    void acknowledge(const ProfilePreferenceRecord &sent);
    // The change set: one member per dirty key with its JSON value.
    [[nodiscard]] QJsonObject patch() const;

    friend bool operator==(const ProfilePreferenceRecord &, const ProfilePreferenceRecord &) = default;
};

} // namespace Tessaline
