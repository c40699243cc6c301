#include "DictationSessionFixture.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelStatistics.h"
#include "Tessaline/Features/BrackwelDictation/ReleaseOrderedHandoffQueue.h"
#include "Tessaline/Kit/Fonts.h"

#include <QFontMetricsF>
#include <QTimeZone>
#include <QTest>

#include <deque>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;
using State = BrackwelDictationViewModel::State;
using Fixture = DictationSession;

namespace {

struct Item
{
    QString name;
};

} // namespace

class BrackwelDictationViewModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Sessions leave the queue in release order, whatever order their
    // transcripts come in; empty and discarded ones hold nothing back.
    void theQueueReleasesInKeyReleaseOrder()
    {
        const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
        const auto names = [](const QList<Item> &items) {
            QStringList list;
            for (const Item &item : items)
                list << item.name;
            return list;
        };
        ReleaseOrderedHandoffQueue<Item> queue;
        queue.reserve(a);
        queue.reserve(b);
        queue.reserve(c);
        QVERIFY(queue.complete(b, Item{"B"}).isEmpty());
        QCOMPARE(names(queue.complete(a, Item{"A"})), (QStringList{"A", "B"}));
        // A session that never reserved, or was released already, is dropped.
        QVERIFY(queue.complete(a, Item{"again"}).isEmpty());
        QVERIFY(queue.complete(QUuid::createUuid(), Item{"stranger"}).isEmpty());
        QCOMPARE(queue.order(), QList<QUuid>{c});

        ReleaseOrderedHandoffQueue<Item> second;
        second.reserve(a);
        second.reserve(b);
        second.reserve(c);
        QVERIFY(second.complete(c, Item{"C"}).isEmpty());
        // A empty, B failed: C goes at once.
        QVERIFY(second.complete(a, std::nullopt).isEmpty());
        QCOMPARE(names(second.discard(b)), QStringList{"C"});
        QVERIFY(second.order().isEmpty());
    }

    // Without a target the cleaned text is shown for ten seconds, with its
    // events and statistics; then the panel closes by itself.
    void aDictationWithNowhereToPasteShowsTheResult()
    {
        Fixture f;
        QVERIFY(f.press());
        QCOMPARE(f.dictation->state(), State::listening);
        QCOMPARE(f.shows, 1);
        QVERIFY(f.say({"um", "buy", "some", "milk"}));
        f.dictation->stop();
        QCOMPARE(f.dictation->state(), State::listening);
        QVERIFY(f.waitForCleanRequests(1));
        QCOMPARE(f.dictation->state(), State::processing);
        QCOMPARE(f.dictation->rawTranscript(), QStringLiteral("buy some milk"));
        QCOMPARE(f.listeningEnded, 1);
        QCOMPARE(f.cleaner.asked, QStringList{"buy some milk"});
        f.clock.advance(2s);
        f.cleaner.answer(QStringLiteral("Buy some milk."));
        QTRY_COMPARE(f.dictation->state(), State::result);
        QCOMPARE(f.dictation->filteredText(), QStringLiteral("Buy some milk."));
        QCOMPARE(f.dictation->resultAutoCloseDeadline(), f.clock.wallNow().addSecs(10));
        QCOMPARE(f.dictation->resultPanelHeight(), BrackwelDictationViewModel::resultPanelHeight("Buy some milk."));

        const QJsonObject completed = f.events("Dictation Completed").value(0);
        QCOMPARE(completed.value("cleanup").toString(), QStringLiteral("qwen_local"));
        QCOMPARE(completed.value("word_count").toDouble(), 3.0);
        QCOMPARE(completed.value("latency_ms").toDouble(), 2000.0);
        QCOMPARE(completed.value("operation_id").toString(), f.dictation->sessionID().toString(QUuid::WithoutBraces));
        const QJsonObject insertion = f.events("Text Insertion Result").value(0);
        QCOMPARE(insertion.value("outcome").toString(), QStringLiteral("fallback"));
        QCOMPARE(insertion.value("feature").toString(), QStringLiteral("dictation"));
        QCOMPARE(BrackwelStatistics::snapshot(f.defaults).dictationCount, 1);

        const int hides = f.hides;
        f.clock.advance(9s);
        QCOMPARE(f.dictation->state(), State::result);
        f.clock.advance(1s);
        QCOMPARE(f.dictation->state(), State::idle);
        QCOMPARE(f.hides, hides + 1);
        QVERIFY(f.dictation->filteredText().isEmpty());
        QVERIFY(!f.dictation->resultAutoCloseDeadline().isValid());
    }

    // A failed clean-up still delivers the rule text, without the
    // "cleanup" field and with no error panel.
    void aFailedCleanupDeliversTheRuleText()
    {
        Fixture f;
        QVERIFY(f.press());
        QVERIFY(f.say({"meet", "at", "three", "actually", "four"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        QCOMPARE(f.cleaner.asked, QStringList{"meet at four"});
        f.cleaner.failNext();
        QTRY_COMPARE(f.dictation->state(), State::result);
        QCOMPARE(f.dictation->filteredText(), QStringLiteral("meet at four"));
        const QJsonObject completed = f.events("Dictation Completed").value(0);
        QVERIFY(!completed.isEmpty());
        QVERIFY(!completed.contains("cleanup"));
    }

    // Holding the key without a word closes quietly; listening ends once.
    void aSilentHoldEndsQuietly()
    {
        Fixture f;
        QVERIFY(f.press());
        f.dictation->stop();
        QCOMPARE(f.dictation->state(), State::idle);
        QCOMPARE(f.hides, 1);
        QCOMPARE(f.listeningEnded, 1);
        // The empty final transcript arrives later and changes nothing.
        QTest::qWait(200);
        QCOMPARE(f.dictation->state(), State::idle);
        QCOMPARE(f.listeningEnded, 1);
        QVERIFY(f.cleaner.asked.isEmpty());
        QVERIFY(f.events("Dictation Completed").isEmpty());
        QCOMPARE(f.dictation->finishingCount(), 0);
    }

    // A second press while the first dictation is cleaned: the new session
    // listens at once; the first is still delivered (silently), the second
    // after it; cancelling the second leaves the first alone.
    void earlierSessionsFinishInTheBackground()
    {
        Fixture f;
        QVERIFY(f.press());
        const QUuid first = f.dictation->sessionID();
        QVERIFY(f.say({"first", "note"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        QVERIFY(f.press());
        QCOMPARE(f.dictation->state(), State::listening);
        QVERIFY(f.say({"second", "note"}));
        f.dictation->stop();
        QTRY_COMPARE(f.dictation->state(), State::processing);
        // The second waits for the first before it is cleaned.
        QTest::qWait(100);
        QCOMPARE(f.cleaner.asked, QStringList{"first note"});
        QCOMPARE(f.dictation->finishingCount(), 2);

        f.dictation->cancel(true);
        QCOMPARE(f.dictation->state(), State::idle);
        f.cleaner.answer(QStringLiteral("First note."));
        QTRY_COMPARE(f.dictation->finishingCount(), 0);
        // The first was delivered for its own session and showed nothing;
        // the cancelled one was never cleaned.
        QCOMPARE(f.cleaner.asked, QStringList{"first note"});
        QCOMPARE(f.dictation->state(), State::idle);
        const QList<QJsonObject> insertions = f.events("Text Insertion Result");
        QCOMPARE(insertions.size(), 1);
        QCOMPARE(insertions.first().value("operation_id").toString(), first.toString(QUuid::WithoutBraces));
    }

    // A press right after a release, before that session's transcript came:
    // the released session is still delivered, before the new one.
    void aPressBeforeTheReleasedTranscriptKeepsTheReleasedSession()
    {
        Fixture f;
        QVERIFY(f.press());
        const QUuid first = f.dictation->sessionID();
        QVERIFY(f.say({"first", "words"}));
        f.dictation->stop();
        QVERIFY(f.press());
        QCOMPARE(f.dictation->state(), State::listening);
        QVERIFY(f.waitForCleanRequests(1));
        QCOMPARE(f.cleaner.asked, QStringList{"first words"});
        // Still listening for the new session; the old one finishes silently.
        QCOMPARE(f.dictation->state(), State::listening);
        f.cleaner.answer(QStringLiteral("First words."));
        QTRY_COMPARE(f.events("Text Insertion Result").size(), 1);
        QCOMPARE(f.events("Text Insertion Result").first().value("operation_id").toString(),
                 first.toString(QUuid::WithoutBraces));
        QCOMPARE(f.dictation->state(), State::listening);
    }

    // The routes before the paste: the practice field, the feedback note
    // (when it was the destination and takes the text), else the panel.
    void theRoutesOfADelivery_data()
    {
        QTest::addColumn<bool>("practice");
        QTest::addColumn<bool>("feedbackActive");
        QTest::addColumn<bool>("feedbackTakes");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<int>("state");
        QTest::newRow("practice") << true << false << false << "inserted" << "onboarding" << int(State::idle);
        // "settings-feedback" is sent, but the event schema has no such entry
        // word and drops it.
        QTest::newRow("feedback note") << false << true << true << "inserted" << "" << int(State::idle);
        QTest::newRow("feedback refused") << false << true << false << "fallback" << "" << int(State::result);
        QTest::newRow("feedback not active") << false << false << true << "fallback" << "" << int(State::result);
    }
    void theRoutesOfADelivery()
    {
        QFETCH(bool, practice);
        QFETCH(bool, feedbackActive);
        QFETCH(bool, feedbackTakes);
        QFETCH(QString, outcome);
        QFETCH(QString, entry);
        QFETCH(int, state);
        Fixture f;
        QStringList offered;
        f.dictation->onInsertOnboardingPractice = [&](const QString &text) {
            offered << QStringLiteral("practice:") + text;
            return practice;
        };
        f.dictation->isSettingsFeedbackActive = [feedbackActive] { return feedbackActive; };
        f.dictation->onInsertSettingsFeedback = [&offered, feedbackTakes](QString text) -> QCoro::Task<bool> {
            offered << QStringLiteral("feedback:") + text;
            return [](bool takes) -> QCoro::Task<bool> { co_return takes; }(feedbackTakes);
        };
        QVERIFY(f.press());
        QVERIFY(f.say({"hello", "there"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        f.cleaner.answer(QStringLiteral("Hello there."));
        QTRY_COMPARE(f.events("Text Insertion Result").size(), 1);
        const QJsonObject insertion = f.events("Text Insertion Result").first();
        QCOMPARE(insertion.value("outcome").toString(), outcome);
        QCOMPARE(insertion.value("entry").toString(), entry);
        QCOMPARE(offered.first(), QStringLiteral("practice:Hello there."));
        QCOMPARE(offered.contains(QStringLiteral("feedback:Hello there.")), !practice && feedbackActive);
        // A hide at once runs from the clock, never inside the pipeline.
        f.clock.advance(0s);
        QTRY_COMPARE(int(f.dictation->state()), state);
    }

    // "latency_ms" counts the wait for the dictation before.
    void latencyIncludesTheWaitForEarlierDictations()
    {
        Fixture f;
        QVERIFY(f.press());
        QVERIFY(f.say({"one"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        QVERIFY(f.press());
        QVERIFY(f.say({"two"}));
        f.dictation->stop();
        QTRY_COMPARE(f.dictation->state(), State::processing);
        QTest::qWait(50);
        f.clock.advance(3s);
        f.cleaner.answer(QStringLiteral("One."));
        QVERIFY(f.waitForCleanRequests(1));
        f.clock.advance(1s);
        f.cleaner.answer(QStringLiteral("Two."));
        QTRY_COMPARE(f.events("Dictation Completed").size(), 2);
        QCOMPARE(f.events("Dictation Completed").at(1).value("latency_ms").toDouble(), 4000.0);
        QTRY_COMPARE(f.dictation->state(), State::result);
        QCOMPARE(f.dictation->filteredText(), QStringLiteral("Two."));
    }

    // The panel of an older session never closes a newer one.
    void anOldTimerNeverClosesANewerPanel()
    {
        Fixture f;
        QVERIFY(f.press());
        QVERIFY(f.say({"hello"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        f.cleaner.answer(QStringLiteral("Hello."));
        QTRY_COMPARE(f.dictation->state(), State::result);
        f.clock.advance(5s);
        QVERIFY(f.press());
        f.clock.advance(6s);
        QCOMPARE(f.dictation->state(), State::listening);
    }

    // Copy puts the text on the clipboard and closes; with nothing shown it
    // does nothing.
    void copyAndSearch()
    {
        Fixture f;
        f.dictation->copyResult();
        QVERIFY(f.events("Result Action Used").isEmpty());
        QVERIFY(f.press());
        QVERIFY(f.say({"look", "this", "up"}));
        f.dictation->stop();
        QVERIFY(f.waitForCleanRequests(1));
        f.cleaner.answer(QStringLiteral("Look this up."));
        QTRY_COMPARE(f.dictation->state(), State::result);
        QString searched;
        f.dictation->onSearch = [&searched](const QString &text) { searched = text; };
        f.dictation->triggerSearch();
        QCOMPARE(searched, QStringLiteral("Look this up."));
        QCOMPARE(f.events("Result Action Used").value(0).value("action").toString(), QStringLiteral("search"));
        f.dictation->copyResult();
        QCOMPARE(f.events("Result Action Used").value(1).value("action").toString(), QStringLiteral("copy"));
        QCOMPARE(f.dictation->state(), State::idle);
    }

    void thePanelHeightFollowsTheText()
    {
        // One line: the font's line, whole pixels, and the 2 points the
        // panel keeps between lines.
        const QFontMetricsF metrics(Fonts::font(Fonts::defaultFamily(), 15));
        QCOMPARE(BrackwelDictationViewModel::resultPanelHeight(QStringLiteral("One line.")),
                 std::ceil(metrics.lineSpacing()) + 2 + 68);
        QCOMPARE(BrackwelDictationViewModel::resultPanelHeight(QString(QStringLiteral("many words ")).repeated(80)),
                 118.0);
    }

    void theRingCountsDown_data()
    {
        QTest::addColumn<int>("leftMs");
        QTest::addColumn<bool>("deadline");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("seconds");
        QTest::newRow("no deadline") << 0 << false << 1.0 << 0;
        QTest::newRow("twelve seconds") << 12000 << true << 1.0 << 12;
        QTest::newRow("five seconds") << 5000 << true << 0.5 << 5;
        QTest::newRow("4.2 seconds") << 4200 << true << 0.42 << 5;
        QTest::newRow("at the deadline") << 0 << true << 0.0 << 0;
        QTest::newRow("past it") << -3000 << true << 0.0 << 0;
    }
    void theRingCountsDown()
    {
        QFETCH(int, leftMs);
        QFETCH(bool, deadline);
        QFETCH(double, fraction);
        QFETCH(int, seconds);
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
        const QDateTime end = deadline ? now.addMSecs(leftMs) : QDateTime();
        QCOMPARE(BrackwelDictationViewModel::remainingFraction(end, now), fraction);
        QCOMPARE(BrackwelDictationViewModel::remainingSeconds(end, now), seconds);
        QCOMPARE(BrackwelDictationViewModel::autoCloseAccessibilityValue(end, now),
                 QStringLiteral("Closes automatically in %1 seconds").arg(seconds));
    }
};

QTEST_MAIN(BrackwelDictationViewModelTest)
#include "BrackwelDictationViewModelTest.moc"
