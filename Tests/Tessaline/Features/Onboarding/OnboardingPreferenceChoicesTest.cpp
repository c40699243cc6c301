// The preference grid's taps against the real account store, signed in to
// the loopback backend: each tap is stored for that account and sent, the
// grid shows what the store holds, sports keep their own order, and nothing
// is stored while signed out.
#include "../../Backend/BackendWorld.h"

#include "Tessaline/Features/Onboarding/OnboardingAccount.h"
#include "Tessaline/Features/Onboarding/OnboardingPreferenceChoices.h"

#include <QSignalSpy>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Fixture : BackendWorld
{
    OnboardingAccount account{auth};
    OnboardingPreferenceChoicesModel grid;

    explicit Fixture(const QString &stage)
    {
        grid.setAccount(&account);
        grid.setStage(stage);
    }

    [[nodiscard]] QStringList selected() const
    {
        QStringList values;
        for (const QVariant &choice : grid.choiceList())
            if (choice.toMap().value(QStringLiteral("selected")).toBool())
                values << choice.toMap().value(QStringLiteral("value")).toString();
        return values;
    }

    [[nodiscard]] ProfilePreferenceRecord stored(const QString &account) const
    {
        return ProfilePreferenceRecord::load(account, defaults);
    }

    void settle() { QTRY_VERIFY(!auth.isSynchronizingPreferences()); }

    [[nodiscard]] QJsonObject lastPatch() const
    {
        const auto patches = backend.requests("PATCH", "/v1/auth/me");
        return patches.isEmpty() ? QJsonObject() : patches.last().json();
    }
};

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class OnboardingPreferenceChoicesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void singleChoices_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<QStringList>("taps");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("sent");
        QTest::newRow("an occupation") << "occupation" << QStringList{"engineer"} << QStringList{"engineer"}
                                       << R"({"occupation":"engineer"})";
        QTest::newRow("the chosen occupation again clears it")
            << "occupation" << QStringList{"ceo", "ceo"} << QStringList{} << R"({"occupation":null})";
        QTest::newRow("a second service moves the check")
            << "musicPreference" << QStringList{"spotify", "apple_music"} << QStringList{"apple_music"}
            << R"({"music_service":"apple_music"})";
        QTest::newRow("three sports, then the first again")
            << "sportsPreference" << QStringList{"tennis", "cricket", "esports", "tennis"}
            << QStringList{"cricket", "esports"} << R"({"favorite_sports":["cricket","esports"]})";
        QTest::newRow("sports in their own order") << "sportsPreference" << QStringList{"golf", "football", "f1"}
                                                   << QStringList{"football", "f1", "golf"}
                                                   << R"({"favorite_sports":["football","f1","golf"]})";
    }
    void singleChoices()
    {
        QFETCH(QString, stage);
        QFETCH(QStringList, taps);
        QFETCH(QStringList, selected);
        QFETCH(QString, sent);
        Fixture f(stage);
        f.signIn(QStringLiteral("Player@Example.com"));
        QSignalSpy redraws(&f.grid, &OnboardingPreferenceChoicesModel::choicesChanged);
        for (const QString &tap : taps) {
            f.grid.choose(tap);
            f.settle();
        }
        QCOMPARE(f.selected(), selected);
        QVERIFY(redraws.count() >= taps.size());
        // Sent to the backend, and stored for that account, confirmed.
        QCOMPARE(f.lastPatch(), object(sent.toUtf8().constData()));
        const ProfilePreferenceRecord record = f.stored(QStringLiteral("player@example.com"));
        QVERIFY(record.dirty.empty());
        QCOMPARE(record.values, f.auth.profilePreferences());
    }

    void nothingIsStoredWhileSignedOut()
    {
        Fixture f(QStringLiteral("musicPreference"));
        f.grid.choose(QStringLiteral("spotify"));
        f.grid.setStage(QStringLiteral("sportsPreference"));
        f.grid.choose(QStringLiteral("rugby"));
        QCoreApplication::processEvents();
        QVERIFY(f.selected().isEmpty());
        QCOMPARE(f.auth.profilePreferences(), ProfilePreferences{});
        QCOMPARE(f.backend.count("PATCH", "/v1/auth/me"), 0);
        QCOMPARE(f.stored(QStringLiteral("someone@example.com")), ProfilePreferenceRecord{});
    }

    void unknownValuesAndOtherStagesDoNothing()
    {
        Fixture f(QStringLiteral("occupation"));
        f.signIn(QStringLiteral("player@example.com"));
        f.grid.choose(QStringLiteral("astronaut"));
        f.grid.choose(QStringLiteral("spotify"));
        f.grid.setStage(QStringLiteral("speed"));
        f.grid.choose(QStringLiteral("engineer"));
        QCoreApplication::processEvents();
        QVERIFY(f.grid.choiceList().isEmpty());
        QCOMPARE(f.auth.profilePreferences(), ProfilePreferences{});
        QCOMPARE(f.backend.count("PATCH", "/v1/auth/me"), 0);
    }
};

QTEST_GUILESS_MAIN(OnboardingPreferenceChoicesTest)
#include "OnboardingPreferenceChoicesTest.moc"
