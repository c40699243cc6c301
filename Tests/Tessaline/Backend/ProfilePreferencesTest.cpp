#include "Tessaline/Backend/ProfilePreferences.h"
#include "Tessaline/Core/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Tessaline;
using Key = ProfilePreferences::Key;

namespace {

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

ProfilePreferences preferences(std::optional<ProfileOccupation> occupation, std::optional<PreferredMusicService> service,
                               std::optional<QList<FavoriteSport>> sports)
{
    return ProfilePreferences{occupation, service, sports};
}

} // namespace

class ProfilePreferencesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawValuesAreTheWireValues()
    {
        QCOMPARE(rawValue(ProfileOccupation::productManager), QStringLiteral("product_manager"));
        QCOMPARE(rawValue(PreferredMusicService::youtubeMusic), QStringLiteral("youtube_music"));
        QCOMPARE(rawValue(PreferredMusicService::appleMusic), QStringLiteral("apple_music"));
        QCOMPARE(rawValue(FavoriteSport::f1), QStringLiteral("f1"));
        QCOMPARE(fromRawValue<ProfileOccupation>(QStringLiteral("ceo")), std::optional(ProfileOccupation::ceo));
        QCOMPARE(fromRawValue<ProfileOccupation>(QStringLiteral("productManager")), std::nullopt);
        QCOMPARE(fromRawValue<PreferredMusicService>(QStringLiteral("Spotify")), std::nullopt);
        QCOMPARE(ProfileChoices<ProfileOccupation>::cases.size(), size_t(12));
        QCOMPARE(ProfileChoices<FavoriteSport>::cases.size(), size_t(11));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<ProfilePreferences>("expected");
        QTest::newRow("all three") << QByteArray(R"({"occupation":"writer","music_service":"spotify","favorite_sports":["golf","f1"]})")
                                   << true
                                   << preferences(ProfileOccupation::writer, PreferredMusicService::spotify,
                                                  QList{FavoriteSport::golf, FavoriteSport::f1});
        QTest::newRow("missing and null are absent") << QByteArray(R"({"occupation":null})") << true
                                                     << ProfilePreferences{};
        QTest::newRow("an empty list stays a list") << QByteArray(R"({"favorite_sports":[]})") << true
                                                    << preferences(std::nullopt, std::nullopt, QList<FavoriteSport>{});
        QTest::newRow("an unknown sport fails the whole object")
            << QByteArray(R"({"occupation":"writer","favorite_sports":["golf","curling"]})") << false << ProfilePreferences{};
        QTest::newRow("an unknown occupation fails") << QByteArray(R"({"occupation":"pilot"})") << false
                                                     << ProfilePreferences{};
        QTest::newRow("a number is no service") << QByteArray(R"({"music_service":1})") << false << ProfilePreferences{};
        QTest::newRow("sports that are no list") << QByteArray(R"({"favorite_sports":"golf"})") << false
                                                 << ProfilePreferences{};
    }

    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(ProfilePreferences, expected);
        const auto decoded = ProfilePreferences::fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(decoded.has_value(), decodes);
        if (!decodes)
            return;
        QCOMPARE(*decoded, expected);
        QCOMPARE(ProfilePreferences::fromJson(decoded->toJson()), decoded);
    }

    void valuesAndTheChangeSet()
    {
        ProfilePreferences values;
        QCOMPARE(values.value(Key::favoriteSports), QJsonValue(QJsonValue::Null));
        QCOMPARE(values.toJson(), QJsonObject{});
        values.favoriteSports = QList<FavoriteSport>{};
        QCOMPARE(values.value(Key::favoriteSports), QJsonValue(QJsonArray{}));

        ProfilePreferenceRecord record;
        record.values = preferences(std::nullopt, PreferredMusicService::appleMusic, QList<FavoriteSport>{});
        record.dirty = {Key::occupation, Key::favoriteSports};
        QCOMPARE(record.patch(), object(R"({"occupation":null,"favorite_sports":[]})"));
    }

    void recordsAreKeptPerAccount()
    {
        Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
        ProfilePreferenceRecord record;
        record.values = preferences(ProfileOccupation::founder, std::nullopt, QList{FavoriteSport::tennis});
        record.dirty = {Key::musicService};
        record.save(QStringLiteral("Person@Example.COM"), defaults);

        const QString key = QStringLiteral("Tessaline.profilePreferences.person@example.com");
        QCOMPARE(defaults.objectValue(key),
                 object(R"({"values":{"occupation":"founder","favorite_sports":["tennis"]},"dirty":["music_service"]})"));
        QCOMPARE(ProfilePreferenceRecord::load(QStringLiteral("person@example.com"), defaults), record);
        QCOMPARE(ProfilePreferenceRecord::load(QStringLiteral("PERSON@example.com"), defaults), record);
        QCOMPARE(ProfilePreferenceRecord::load(QStringLiteral("other@example.com"), defaults), ProfilePreferenceRecord{});

        // Both members are required; a damaged entry reads as the empty record.
        defaults.setValue(key, object(R"({"values":{"occupation":"founder"}})"));
        QCOMPARE(ProfilePreferenceRecord::load(QStringLiteral("person@example.com"), defaults), ProfilePreferenceRecord{});
        defaults.setValue(key, object(R"({"values":{},"dirty":["colour"]})"));
        QCOMPARE(ProfilePreferenceRecord::load(QStringLiteral("person@example.com"), defaults), ProfilePreferenceRecord{});
    }

    void mergeKeepsOnlyTheDirtyKeys()
    {
        const ProfilePreferences local = preferences(ProfileOccupation::student, PreferredMusicService::spotify,
                                                     QList{FavoriteSport::cricket});
        ProfilePreferenceRecord record{local, {Key::musicService}};
        record.merge(preferences(ProfileOccupation::designer, PreferredMusicService::appleMusic, QList{FavoriteSport::golf}));
        QCOMPARE(record.values, preferences(ProfileOccupation::designer, PreferredMusicService::spotify,
                                            QList{FavoriteSport::golf}));
        QCOMPARE(record.dirty, (std::set<Key>{Key::musicService}));

        ProfilePreferenceRecord clean{local, {}};
        clean.merge(preferences(ProfileOccupation::student, std::nullopt, std::nullopt));
        QCOMPARE(clean.values, preferences(ProfileOccupation::student, std::nullopt, std::nullopt));
    }

    void acknowledgeKeepsWhatChangedSinceSending()
    {
        ProfilePreferenceRecord record{preferences(ProfileOccupation::student, PreferredMusicService::spotify, std::nullopt),
                                       {Key::occupation, Key::musicService}};
        const ProfilePreferenceRecord sent = record;
        record.values.occupation = ProfileOccupation::ceo;
        record.acknowledge(sent);
        QCOMPARE(record.dirty, (std::set<Key>{Key::occupation}));

        // Changed and changed back counts as what was sent.
        ProfilePreferenceRecord cleared{ProfilePreferences{}, {Key::favoriteSports}};
        const ProfilePreferenceRecord sentCleared = cleared;
        cleared.acknowledge(sentCleared);
        QVERIFY(cleared.dirty.empty());
    }

    void destinations_data()
    {
        QTest::addColumn<PreferredMusicService>("service");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("url");
        for (const auto &[service, root] : {std::pair{PreferredMusicService::spotify, "https://open.spotify.com/"},
                                            std::pair{PreferredMusicService::youtubeMusic, "https://music.youtube.com/"},
                                            std::pair{PreferredMusicService::appleMusic, "https://music.apple.com/"}})
            QTest::addRow("%s, only spaces", root) << service << QStringLiteral(" \n ") << QString::fromLatin1(root);
        QTest::newRow("spotify: one path segment")
            << PreferredMusicService::spotify << QStringLiteral("  AC/DC back in black ")
            << QStringLiteral("https://open.spotify.com/search/AC%2FDC%20back%20in%20black");
        QTest::newRow("spotify: no query string") << PreferredMusicService::spotify << QStringLiteral("what? #1")
                                                  << QStringLiteral("https://open.spotify.com/search/what%3F%20%231");
        QTest::newRow("apple music: the trimmed term") << PreferredMusicService::appleMusic << QStringLiteral("  Björk ")
                                                       << QStringLiteral("https://music.apple.com/search?term=Bj%C3%B6rk");
        QTest::newRow("youtube music: delimiters stay in the value")
            << PreferredMusicService::youtubeMusic << QStringLiteral("rock & roll + c++=fun")
            << QStringLiteral("https://music.youtube.com/search?q=rock%20%26%20roll%20%2B%20c%2B%2B%3Dfun");
    }

    void destinations()
    {
        QFETCH(PreferredMusicService, service);
        QFETCH(QString, query);
        QFETCH(QString, url);
        const QUrl made = destination(service, query);
        QVERIFY(made.isValid());
        QCOMPARE(made.toString(QUrl::FullyEncoded), url);
    }
};

QTEST_GUILESS_MAIN(ProfilePreferencesTest)
#include "ProfilePreferencesTest.moc"
