#include "../../Backend/BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"

#include <QTest>
#include <QTextBoundaryFinder>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)

namespace {

const QString compose = QStringLiteral("/v1/dictation/compose");

std::expected<QString, BrackwelAgent::Error> run(BackendWorld &world, std::optional<QString> selected = std::nullopt)
{
    return QCoro::waitFor(BrackwelAgent::compose(QStringLiteral("make it shorter"), std::move(selected),
                                                 DictationWritingStyle::email, &world.auth, 20s));
}

qsizetype graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

} // namespace

// The compose client against the loopback backend: what it posts, what it
// makes of the answers, and what it does without an account.
class BrackwelAgentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void postsTheInstructionWithTheToken()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"text", "  Shorter.\n"}}, 201));
        const auto composed = run(world, QStringLiteral(""));
        QVERIFY(composed);
        QCOMPARE(*composed, QStringLiteral("Shorter."));
        const RecordedRequest request = world.backend.requests("POST", compose).first();
        QVERIFY(world.backend.acceptsAccessToken(request.bearerToken()));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.json(), (QJsonObject{{"instruction", "make it shorter"}, {"style", "email"}, {"selected_text", ""}}));

        world.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"text", "Again."}}));
        QVERIFY(run(world));
        QCOMPARE(world.backend.requests("POST", compose).at(1).json(),
                 (QJsonObject{{"instruction", "make it shorter"}, {"style", "email"}}));
    }

    // A long selection goes as its first 50,000 characters, a character of
    // several code points counting once.
    void cutsALongSelection()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"text", "ok"}}));
        const QString family = QStringLiteral("👨‍👩‍👧");
        QVERIFY(run(world, family.repeated(60000)));
        const QString sent = world.backend.requests("POST", compose).first().json().value("selected_text").toString();
        QCOMPARE(graphemes(sent), 50000);
        QCOMPARE(sent, family.repeated(50000));
    }

    void readsTheAnswers_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("failure");
        QTest::newRow("blank text") << FakeResponse::json(QJsonObject{{"text", " \n "}}) << BrackwelAgent::emptyResultMessage;
        QTest::newRow("no text") << FakeResponse::json(QJsonObject{{"answer", "x"}})
                                 << QStringLiteral("The compose answer has no text.");
        QTest::newRow("text not a string") << FakeResponse::json(QJsonObject{{"text", 3}})
                                           << QStringLiteral("The compose answer has no text.");
        QTest::newRow("error object first")
            << FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Too long."}}}, {"detail", "other"}}, 400)
            << QStringLiteral("Too long.");
        QTest::newRow("error as text, detail")
            << FakeResponse::json(QJsonObject{{"error", "plain"}, {"detail", "Slow down."}}, 429) << QStringLiteral("Slow down.");
        QTest::newRow("detail object")
            << FakeResponse::json(QJsonObject{{"detail", QJsonObject{{"message", "Not allowed."}}}}, 403)
            << QStringLiteral("Not allowed.");
        QTest::newRow("not json") << FakeResponse::text("<html>busy</html>", 503)
                                  << QStringLiteral("Brackwel request failed (503).");
    }
    void readsTheAnswers()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, failure);
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", compose, reply);
        const auto composed = run(world);
        QVERIFY(!composed);
        QCOMPARE(BrackwelAgent::describe(composed.error()), failure);
    }

    void withoutAnAccountNothingIsSent()
    {
        BackendWorld world;
        const auto none = QCoro::waitFor(BrackwelAgent::compose(QStringLiteral("x"), std::nullopt,
                                                                DictationWritingStyle::standard, nullptr, 20s));
        QCOMPARE(BrackwelAgent::describe(none.error()), BrackwelAgent::signInRequiredMessage);
        // Signed out: the token can't be had.
        const auto signedOut = run(world);
        QCOMPARE(BrackwelAgent::describe(signedOut.error()), BrackwelAgent::signInRequiredMessage);
        QCOMPARE(world.backend.count("POST", compose), 0);
    }

    void timesOutOnTheClock()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"));
        world.backend.enqueue("POST", compose, FakeResponse::json(QJsonObject{{"text", "late"}}).after(60s));
        TaskProbe probe(BrackwelAgent::compose(QStringLiteral("x"), std::nullopt, DictationWritingStyle::standard,
                                               &world.auth, 20s));
        QTRY_COMPARE(world.backend.count("POST", compose), 1);
        world.clock.advance(19s);
        QTest::qWait(20);
        QVERIFY(!probe.isDone());
        world.clock.advance(1s);
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(std::get<TransportError>(probe.value().error()).code, int(TransportError::timedOut));
    }
};

QTEST_GUILESS_MAIN(BrackwelAgentTest)
#include "BrackwelAgentTest.moc"
