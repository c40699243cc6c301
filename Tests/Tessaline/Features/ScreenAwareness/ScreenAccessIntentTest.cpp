// The screen intent of a question, rule by rule, with quotes, curly
// apostrophes and attachments, and the turn's gate under racing claims.
#include "Tessaline/Features/ScreenAwareness/ScreenAccessIntent.h"
#include "Tessaline/Features/ScreenAwareness/ScreenToolGate.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Tessaline;

Q_DECLARE_METATYPE(Tessaline::ScreenAccessIntent)

class ScreenAccessIntentTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("attachments");
        QTest::addColumn<ScreenAccessIntent>("intent");
        using I = ScreenAccessIntent;
        QTest::newRow("refusal beats everything") << "Don't look at my screen, what is 2+2?" << false << I::none;
        QTest::newRow("refusal with words between") << "please never ever quickly read my display" << false << I::none;
        QTest::newRow("without the screen") << "click save without using the screen" << false << I::none;
        QTest::newRow("only if needed") << "what is on my screen, only if needed" << false << I::none;
        QTest::newRow("permission question") << "Why do you need screen recording permission?" << false << I::none;
        QTest::newRow("why the app reads") << "why does the app keep reading my display" << false << I::none;
        QTest::newRow("what's on my screen") << "What's on my screen?" << false << I::read;
        QTest::newRow("curly apostrophe") << "what’s on my screen" << false << I::read;
        QTest::newRow("whats without apostrophe") << "whats this" << false << I::read;
        QTest::newRow("what is this") << "What is this?" << false << I::read;
        QTest::newRow("is this good") << "Is this good?" << false << I::read;
        QTest::newRow("what is this with attachment") << "What is this?" << true << I::none;
        QTest::newRow("is this good with attachment") << "Is this good?" << true << I::none;
        QTest::newRow("attached file") << "Summarise the attached file" << false << I::none;
        QTest::newRow("attached file and screen")
            << "what does the attached file say about my screen" << false << I::read;
        QTest::newRow("click save") << "Click the Save button" << false << I::guide;
        QTest::newRow("fill in form") << "please fill in this form" << false << I::guide;
        QTest::newRow("select a tab") << "select the Wi-Fi tab" << false << I::guide;
        QTest::newRow("select everything") << "select everything" << false << I::none;
        QTest::newRow("help with this") << "Help me with this." << false << I::guide;
        QTest::newRow("how to in this app") << "How do I add a border in this app?" << false << I::guide;
        QTest::newRow("dark mode alone") << "Turn on dark mode" << false << I::none;
        QTest::newRow("dark mode on my mac") << "turn on dark mode on my mac" << false << I::guide;
        QTest::newRow("brightness on my screen") << "Change the brightness on my screen" << false << I::guide;
        QTest::newRow("what is on my screen") << "what is on my screen" << false << I::read;
        QTest::newRow("where is the button") << "Where is the export button?" << false << I::read;
        QTest::newRow("where is paris") << "where is Paris?" << false << I::none;
        QTest::newRow("quoted click") << "type “click here” into the field" << false << I::guide;
        QTest::newRow("quoted words alone") << "translate \"what is on my screen\" into French" << false << I::none;
        QTest::newRow("single quotes") << "spell 'on my screen' backwards" << false << I::none;
        QTest::newRow("apostrophe inside a word is no quote") << "what's on the screen, it's odd" << false << I::read;
        QTest::newRow("whitespace runs") << "  what\tis\n\non   my   screen  " << false << I::read;
        QTest::newRow("plain question") << "what is the weather tomorrow" << false << I::none;
        QTest::newRow("who is this player") << "who is this player?" << false << I::read;
    }
    void resolve()
    {
        QFETCH(QString, question);
        QFETCH(bool, attachments);
        QFETCH(ScreenAccessIntent, intent);
        QCOMPARE(ScreenAccessIntents::resolve(question, attachments), intent);
    }

    void normalisation()
    {
        QCOMPARE(ScreenAccessIntents::normalized(QStringLiteral("  What’s \"Quoted\" HOW's\t that ")),
                 QStringLiteral("what is how is that"));
    }

    void rawValues()
    {
        for (ScreenAccessIntent intent : {ScreenAccessIntent::none, ScreenAccessIntent::read, ScreenAccessIntent::guide})
            QCOMPARE(ScreenAccessIntents::fromRawValue(ScreenAccessIntents::rawValue(intent)), intent);
        QCOMPARE(ScreenAccessIntents::rawValue(ScreenAccessIntent::guide), QStringLiteral("guide"));
        QVERIFY(!ScreenAccessIntents::fromRawValue(QStringLiteral("Read")));
    }

    void gateAnswersOnceForItsIntent()
    {
        ScreenToolGate read(ScreenAccessIntent::read);
        QVERIFY(!read.claim(ScreenAccessIntent::guide));
        QVERIFY(!read.claim(ScreenAccessIntent::none));
        QVERIFY(read.claim(ScreenAccessIntent::read));
        QVERIFY(!read.claim(ScreenAccessIntent::read));
        QVERIFY(!read.claim(ScreenAccessIntent::guide));

        ScreenToolGate none(ScreenAccessIntent::none);
        QVERIFY(!none.claim(ScreenAccessIntent::none));
        QVERIFY(!none.claim(ScreenAccessIntent::read));
    }

    void racingClaimsGiveExactlyOneWinner()
    {
        for (int round = 0; round < 200; ++round) {
            ScreenToolGate gate(ScreenAccessIntent::guide);
            std::atomic<int> winners = 0;
            std::atomic<bool> go = false;
            std::vector<std::thread> threads;
            for (int i = 0; i < 2; ++i)
                threads.emplace_back([&] {
                    while (!go)
                        std::this_thread::yield();
                    if (gate.claim(ScreenAccessIntent::guide))
                        ++winners;
                });
            go = true;
            for (std::thread &thread : threads)
                thread.join();
            QCOMPARE(winners.load(), 1);
        }
    }
};

QTEST_GUILESS_MAIN(ScreenAccessIntentTest)
#include "ScreenAccessIntentTest.moc"
