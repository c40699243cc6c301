// A selection result's buttons alone: what a rewrite and a replace leave on
// the card, and that an answer for a card that left changes nothing.
#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"
#include "Tessaline/Features/Proactive/ProactiveSelectionResults.h"

#include <QCoroTimer>
#include <QTimer>
#include <QtTest>

using namespace Tessaline;

namespace {

// The card the hooks answer for, and what the results did to it.
struct Card
{
    std::optional<QString> id = QStringLiteral("selection:1");
    std::optional<QString> result = QStringLiteral("First version");
    std::optional<QString> error;
    QList<bool> dismissals;
    int actions = 0;

    ProactiveSelectionResults::Hooks hooks()
    {
        return {.shownCardID = [this] { return id; },
                .shownResult = [this] { return result; },
                .setResult = [this](const std::optional<QString> &text) { result = text; },
                .setActionError = [this](const std::optional<QString> &text) { error = text; },
                .dismiss = [this](bool closeNotch) { dismissals.append(closeNotch); },
                .beginAction =
                    [this] {
                        ++actions;
                        return std::make_shared<bool>(false);
                    },
                .stopSummarySpeech = [] {},
                .changed = [] {}};
    }
};

} // namespace

class ProactiveSelectionResultsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reroll_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");

        QTest::newRow("another version") << false << "  Second version \n" << "Second version" << QString();
        QTest::newRow("a blank answer") << false << " \n " << "First version"
                                        << "Something went wrong. Try relaunching the app.";
        QTest::newRow("the writer's sentence") << true << "You're offline." << "First version" << "You're offline.";
    }
    void reroll()
    {
        QFETCH(bool, failed);
        QFETCH(QString, answer);
        QFETCH(QString, result);
        QFETCH(QString, error);

        Card card;
        ProactiveAskVoice voice;
        ProactiveSelectionResults results(card.hooks(), nullptr, &voice);
        QString asked;
        results.reroll([&](QString previous) -> QCoro::Task<std::expected<QString, QString>> {
            asked = previous;
            if (failed)
                co_return std::unexpected(answer);
            co_return answer;
        });
        QCOMPARE(asked, QStringLiteral("First version"));
        QCOMPARE(card.result.value_or(QString()), result);
        QCOMPARE(card.error.value_or(QString()), error);
        QCOMPARE(results.isRerolling(), false);
        QCOMPARE(card.actions, 1);
    }

    void replace_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QList<bool>>("dismissals");
        QTest::addColumn<QString>("error");

        QTest::newRow("put in place: the card goes") << true << QList<bool>{true} << QString();
        QTest::newRow("selection gone") << false << QList<bool>{}
                                        << "Couldn't find the selected text. Select it again, then press Replace text.";
    }
    void replace()
    {
        QFETCH(bool, replaced);
        QFETCH(QList<bool>, dismissals);
        QFETCH(QString, error);

        Card card;
        ProactiveAskVoice voice;
        ProactiveSelectionResults results(card.hooks(), nullptr, &voice);
        QString placed;
        results.replace([&](QString text) -> QCoro::Task<bool> {
            placed = text;
            co_return replaced;
        });
        QCOMPARE(placed, QStringLiteral("First version"));
        QCOMPARE(card.dismissals, dismissals);
        QCOMPARE(card.error.value_or(QString()), error);
        QCOMPARE(results.isReplacing(), false);
    }

    // A rewrite still running when its card gives way to another: its answer
    // is dropped, and the flag stays for the engine's dismissal to reset.
    void lateAnswerForAnotherCard()
    {
        Card card;
        ProactiveAskVoice voice;
        ProactiveSelectionResults results(card.hooks(), nullptr, &voice);
        // The answer comes when the test lets the timer run out.
        QTimer answer;
        answer.setSingleShot(true);
        answer.start(std::chrono::hours(1));
        results.reroll([&](QString) -> QCoro::Task<std::expected<QString, QString>> {
            co_await answer;
            co_return QStringLiteral("Late version");
        });
        QVERIFY(results.isRerolling());
        // Neither button starts a second action while one runs.
        results.replace([](QString) -> QCoro::Task<bool> { co_return true; });
        QCOMPARE(card.actions, 1);
        card.id = QStringLiteral("selection:2");
        card.result = QStringLiteral("Another card's result");
        answer.start(0);
        QTRY_VERIFY(!answer.isActive());
        QTest::qWait(10);
        QCOMPARE(card.result, QStringLiteral("Another card's result"));
        QVERIFY(results.isRerolling());
        results.reset();
        QVERIFY(!results.isRerolling());
    }
};

QTEST_GUILESS_MAIN(ProactiveSelectionResultsTest)
#include "ProactiveSelectionResultsTest.moc"
