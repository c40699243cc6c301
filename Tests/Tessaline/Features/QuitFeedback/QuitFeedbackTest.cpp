#include "../../Backend/BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/QuitFeedback/QuitFeedback.h"
#include "Tessaline/Settings/Feedback/FeedbackDraft.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

// The card's model with a send that records what it was given and, unless
// told to return at once, waits until the test lets it go or it is cancelled.
struct Card
{
    ManualClock clock;
    QuitFeedback model{clock};
    QStringList sent;
    int terminated = 0;
    int cancelled = 0;
    std::shared_ptr<Outcome<bool>> release = std::make_shared<Outcome<bool>>();

    static QCoro::Task<void> waitForRelease(std::shared_ptr<Outcome<bool>> release, CancellationHandle cancel)
    {
        cancel.onCancel([release] { release->settle(false); });
        co_await release->wait();
    }

    explicit Card(bool waits = false)
    {
        model.send = [this, waits](QString note, CancellationHandle cancel) -> QCoro::Task<void> {
            sent << note;
            if (!waits)
                return [] () -> QCoro::Task<void> { co_return; }();
            return waitForRelease(release, cancel);
        };
        model.terminate = [this] { ++terminated; };
        model.onCancel = [this] { ++cancelled; };
    }
};

// The delegate's send, over the real feedback submission.
QCoro::Task<void> sendAsTheDelegateDoes(QPointer<AuthStore> auth, QString note, CancellationHandle cancel)
{
    const auto account = auth->state().account();
    if (!account)
        co_return;
    const FeedbackDraft draft{QUuid::createUuid(), QStringLiteral("Before quitting"), note};
    [[maybe_unused]] const auto sent = co_await FeedbackSubmission::send(draft, auth, *account, cancel);
}

} // namespace

// The quit card's model: when it may send, what it sends, and that it ends
// the application when the send returns or the time limit cuts it short.
class QuitFeedbackTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Requests and waits a test left running when its objects went away
    // end from the event loop: let them, so nothing outlives the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void submitsOnlyANoteThatIsNotBlank_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("canSubmit");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("spaces and line breaks") << " \n\t \r\n " << false;
        QTest::newRow("a word") << "Love it" << true;
        QTest::newRow("a word among blank lines") << "\n\n  ok  \n" << true;
    }
    void submitsOnlyANoteThatIsNotBlank()
    {
        QFETCH(QString, text);
        QFETCH(bool, canSubmit);
        Card card;
        card.model.present();
        card.model.setText(text);
        QCOMPARE(card.model.canSubmit(), canSubmit);
        card.model.submitAndQuit();
        QCOMPARE(card.sent.size(), canSubmit ? 1 : 0);
        QCOMPARE(card.terminated, canSubmit ? 1 : 0);
    }

    void cutsTheNoteItSends_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        const QString accented = QStringLiteral("e\u0301"); // one character, two scalars
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character, five scalars
        QTest::newRow("trimmed") << "\n\n  Love it, but…  \n\n" << "Love it, but…";
        QTest::newRow("6,000 characters") << QString(6000, QLatin1Char('a')) << QString(5000, QLatin1Char('a'));
        QTest::newRow("exactly 5,000") << QString(5000, QLatin1Char('a')) << QString(5000, QLatin1Char('a'));
        QTest::newRow("the 5,000th character is two scalars")
            << QString(4999, QLatin1Char('a')) + accented + "b" << QString(4999, QLatin1Char('a'));
        QTest::newRow("characters of five scalars") << family.repeated(1200) << family.repeated(1000);
    }
    void cutsTheNoteItSends()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        const QString note = QuitFeedback::noteToSend(text);
        QCOMPARE(note, sent);
        QVERIFY(Characters::scalarCount(note) <= FeedbackDraft::maximumMessageScalars);
        QVERIFY(Characters::count(note) <= QuitFeedback::noteLimit);
        // Typing is never cut: only what is sent.
        Card card;
        card.model.present();
        card.model.setText(text);
        QCOMPARE(card.model.text(), text);
    }

    void closingKeepsTheApplicationRunning()
    {
        Card card;
        QSignalSpy presented(&card.model, &QuitFeedback::isPresentedChanged);
        card.model.present();
        card.model.setText("half a thought");
        card.model.cancel();
        QVERIFY(!card.model.isPresented());
        QCOMPARE(card.cancelled, 1);
        QCOMPARE(card.terminated, 0);
        QVERIFY(card.sent.isEmpty());
        QCOMPARE(presented.size(), 2);

        // Shown again, the card is empty.
        card.model.present();
        QVERIFY(card.model.text().isEmpty());
        QVERIFY(!card.model.canSubmit());

        // Skipping ends the application and sends nothing.
        card.model.setText("not sent");
        card.model.skipAndQuit();
        QVERIFY(!card.model.isPresented());
        QCOMPARE(card.terminated, 1);
        QVERIFY(card.sent.isEmpty());
    }

    void whileSendingNothingElseReacts()
    {
        Card card(true);
        card.model.present();
        card.model.setText("  thanks  ");
        card.model.submitAndQuit();
        QCOMPARE(card.sent, QStringList{"thanks"});
        QVERIFY(card.model.isSending());
        QVERIFY(!card.model.canSubmit());
        card.model.cancel();
        card.model.skipAndQuit();
        card.model.submitAndQuit();
        QVERIFY(card.model.isPresented());
        QCOMPARE(card.cancelled + card.terminated, 0);
        QCOMPARE(card.sent.size(), 1);

        // The send returns: the card goes and the application ends.
        card.release->settle(true);
        QVERIFY(!card.model.isPresented());
        QCOMPARE(card.terminated, 1);
        // Nothing is left on the clock.
        QCOMPARE(card.clock.pendingCount(), 0);
    }

    void aSendThatTakesTooLongIsCancelledAfterFourSeconds()
    {
        Card card(true);
        card.model.present();
        card.model.setText("slow");
        card.model.submitAndQuit();
        card.clock.advance(std::chrono::milliseconds(3999));
        QCOMPARE(card.terminated, 0);
        card.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(card.terminated, 1);
        QVERIFY(!card.model.isPresented());
    }

    void theFieldTakesTheKeyboardAQuarterSecondAfterTheCardAppears()
    {
        Card card;
        QSignalSpy focus(&card.model, &QuitFeedback::focusRequested);
        card.model.present();
        card.model.cardAppeared();
        card.clock.advance(std::chrono::milliseconds(249));
        QCOMPARE(focus.size(), 0);
        card.clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(focus.size(), 1);
    }

    // Over the real feedback send: the note goes to the loopback backend as
    // the draft "Before quitting"; a backend that never answers is given up
    // on after four seconds, its request aborted, and the application ends.
    void sendsThroughTheFeedbackSubmission()
    {
        BackendWorld world;
        world.signIn(QStringLiteral("Dev@Example.com"));
        QuitFeedback model(world.clock);
        int terminated = 0;
        model.terminate = [&terminated] { ++terminated; };
        model.send = [&world](QString note, CancellationHandle cancel) {
            return sendAsTheDelegateDoes(&world.auth, std::move(note), std::move(cancel));
        };
        model.present();
        model.setText("\n  Love the notch.  \n");
        model.submitAndQuit();
        QTRY_COMPARE(terminated, 1);
        const auto requests = world.backend.requests("POST", "/v1/feedback");
        QCOMPARE(requests.size(), 1);
        const QJsonObject body = requests.first().json();
        QCOMPARE(body["title"].toString(), QStringLiteral("Before quitting"));
        QCOMPARE(body["message"].toString(), QStringLiteral("Love the notch."));
        QCOMPARE(QUuid::fromString(body["submission_id"].toString()).isNull(), false);
        QCOMPARE(body["submission_id"].toString(), body["submission_id"].toString().toUpper());
    }

    void aBackendThatNeverAnswersIsLeftAfterFourSeconds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("sessionMinutesLeft");
        QTest::newRow("the note") << "/v1/feedback" << 60;
        QTest::newRow("the session's refresh") << "/v1/auth/refresh" << 0;
    }
    void aBackendThatNeverAnswersIsLeftAfterFourSeconds()
    {
        QFETCH(QString, path);
        QFETCH(int, sessionMinutesLeft);
        BackendWorld world;
        world.signIn(QStringLiteral("dev@example.com"), std::chrono::minutes(sessionMinutesLeft));
        // The answer would come an hour later.
        world.backend.enqueue("POST", path, FakeResponse::json(QJsonObject{}).after(std::chrono::hours(1)));
        QuitFeedback model(world.clock);
        int terminated = 0;
        model.terminate = [&terminated] { ++terminated; };
        model.send = [&world](QString note, CancellationHandle cancel) {
            return sendAsTheDelegateDoes(&world.auth, std::move(note), std::move(cancel));
        };
        model.present();
        model.setText("Waiting for nobody");
        model.submitAndQuit();
        QTRY_COMPARE(world.backend.count("POST", path), 1);
        world.clock.advance(std::chrono::milliseconds(3900));
        QTest::qWait(50);
        QCOMPARE(terminated, 0);
        QVERIFY(model.isSending());
        world.clock.advance(std::chrono::milliseconds(100));
        QTRY_COMPARE(terminated, 1);
        QVERIFY(!model.isPresented());
    }
};

QTEST_GUILESS_MAIN(QuitFeedbackTest)
#include "QuitFeedbackTest.moc"
