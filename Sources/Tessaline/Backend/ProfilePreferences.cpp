#include "Tessaline/Backend/ProfilePreferences.h"

#include "Tessaline/Core/Preferences.h"

#include <QJsonArray>

namespace Tessaline {

namespace {

// Each service's public web player.
QString baseAddress(PreferredMusicService service)
{
    switch (service) {
    case PreferredMusicService::spotify:
        return QStringLiteral("https://open.spotify.com/");
    case PreferredMusicService::youtubeMusic:
        return QStringLiteral("https://music.youtube.com/");
    case PreferredMusicService::appleMusic:
        return QStringLiteral("https://music.apple.com/");
    }
    return {};
}

template<typename Enum>
bool readChoice(const QJsonObject &object, const QString &key, std::optional<Enum> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = fromRawValue<Enum>(value.toString());
    return out.has_value();
}

} // namespace

QUrl destination(PreferredMusicService service, const QString &query)
{
    const QString trimmed = query.trimmed();
    const QString base = baseAddress(service);
    if (trimmed.isEmpty())
        return QUrl(base);
    switch (service) {
    case PreferredMusicService::spotify:
        // One path segment: the characters a path allows, but "/" (and "?"
        // and "#", which it never allows) encoded.
        return QUrl::fromEncoded(base.toLatin1() + "search/" + QUrl::toPercentEncoding(trimmed, "!$&'()*+,;=:@"),
                                 QUrl::StrictMode);
    case PreferredMusicService::youtubeMusic:
        // "+" is encoded too: in a query it would read as a space.
        return QUrl::fromEncoded(base.toLatin1() + "search?q=" + QUrl::toPercentEncoding(trimmed), QUrl::StrictMode);
    case PreferredMusicService::appleMusic:
        return QUrl::fromEncoded(base.toLatin1() + "search?term=" + QUrl::toPercentEncoding(trimmed), QUrl::StrictMode);
    }
    return QUrl(base);
}

QString ProfilePreferences::jsonName(Key key)
{
    switch (key) {
    case Key::occupation:
        return QStringLiteral("occupation");
    case Key::musicService:
        return QStringLiteral("music_service");
    case Key::favoriteSports:
        return QStringLiteral("favorite_sports");
    }
    return {};
}

std::optional<ProfilePreferences::Key> ProfilePreferences::keyNamed(const QString &name)
{
    for (const Key key : allKeys)
        if (jsonName(key) == name)
            return key;
    return std::nullopt;
}

QJsonObject ProfilePreferences::toJson() const
{
    QJsonObject object;
    for (const Key key : allKeys)
        if (const QJsonValue v = value(key); !v.isNull())
            object.insert(jsonName(key), v);
    return object;
}

std::optional<ProfilePreferences> ProfilePreferences::fromJson(const QJsonObject &object)
{
    ProfilePreferences preferences;
    if (!readChoice(object, jsonName(Key::occupation), preferences.occupation)
        || !readChoice(object, jsonName(Key::musicService), preferences.musicService))
        return std::nullopt;
    const QJsonValue sports = object.value(jsonName(Key::favoriteSports));
    if (sports.isUndefined() || sports.isNull())
        return preferences;
    if (!sports.isArray())
        return std::nullopt;
    QList<FavoriteSport> list;
    for (const QJsonValue &item : sports.toArray()) {
        const auto sport = item.isString() ? fromRawValue<FavoriteSport>(item.toString()) : std::nullopt;
        if (!sport)
            return std::nullopt;
        list.append(*sport);
    }
    preferences.favoriteSports = list;
    return preferences;
}

QJsonValue ProfilePreferences::value(Key key) const
{
    switch (key) {
    case Key::occupation:
        return occupation ? QJsonValue(rawValue(*occupation)) : QJsonValue(QJsonValue::Null);
    case Key::musicService:
        return musicService ? QJsonValue(rawValue(*musicService)) : QJsonValue(QJsonValue::Null);
    case Key::favoriteSports: {
        if (!favoriteSports)
            return QJsonValue(QJsonValue::Null);
        QJsonArray array;
        for (const FavoriteSport sport : *favoriteSports)
            array.append(rawValue(sport));
        return array;
    }
    }
    return QJsonValue(QJsonValue::Null);
}

QString ProfilePreferenceRecord::storageKey(const QString &account)
{
    return keyPrefix + account.toLower();
}

QJsonObject ProfilePreferenceRecord::toJson() const
{
    QJsonArray names;
    for (const ProfilePreferences::Key key : dirty)
        names.append(ProfilePreferences::jsonName(key));
    QJsonObject object;
    object.insert(QStringLiteral("values"), values.toJson());
    object.insert(QStringLiteral("dirty"), names);
    return object;
}

std::optional<ProfilePreferenceRecord> ProfilePreferenceRecord::fromJson(const QJsonObject &object)
{
    const QJsonValue values = object.value(QStringLiteral("values"));
    const QJsonValue dirty = object.value(QStringLiteral("dirty"));
    if (!values.isObject() || !dirty.isArray())
        return std::nullopt;
    ProfilePreferenceRecord record;
    const auto preferences = ProfilePreferences::fromJson(values.toObject());
    if (!preferences)
        return std::nullopt;
    record.values = *preferences;
    for (const QJsonValue &name : dirty.toArray()) {
        const auto key = name.isString() ? ProfilePreferences::keyNamed(name.toString()) : std::nullopt;
        if (!key)
            return std::nullopt;
        record.dirty.insert(*key);
    }
    return record;
}

ProfilePreferenceRecord ProfilePreferenceRecord::load(const QString &account, const Preferences &defaults)
{
    const auto stored = defaults.objectValue(storageKey(account));
    if (!stored)
        return {};
    return fromJson(*stored).value_or(ProfilePreferenceRecord{});
}

void ProfilePreferenceRecord::save(const QString &account, Preferences &defaults) const
{
    defaults.setValue(storageKey(account), toJson());
}

void ProfilePreferenceRecord::merge(const ProfilePreferences &remote)
{
    using Key = ProfilePreferences::Key;
    if (!dirty.contains(Key::occupation))
        values.occupation = remote.occupation;
    if (!dirty.contains(Key::musicService))
        values.musicService = remote.musicService;
    if (!dirty.contains(Key::favoriteSports))
        values.favoriteSports = remote.favoriteSports;
}

void ProfilePreferenceRecord::acknowledge(const ProfilePreferenceRecord &sent)
{
    for (const ProfilePreferences::Key key : sent.dirty)
        if (values.value(key) == sent.values.value(key))
            dirty.erase(key);
}

QJsonObject ProfilePreferenceRecord::patch() const
{
    QJsonObject object;
    for (const ProfilePreferences::Key key : dirty)
        object.insert(ProfilePreferences::jsonName(key), values.value(key));
    return object;
}

} // namespace Tessaline
