#include "Tessaline/Features/BrackwelDictation/LocalTranscriptCleanup.h"

#include <QTest>

#include <algorithm>

using namespace Tessaline;
using namespace Qt::StringLiterals;

// The rules with the real dictation number rules underneath: every
// expected text is the whole output.
class LocalTranscriptCleanupTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void removingFillers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hesitations") << "Um, I think uh we should go." << "I think we should go.";
        QTest::newRow("lower-case start stays") << "uh so we should go" << "so we should go";
        QTest::newRow("the capital comes back") << "Uh so we should go" << "So we should go";
        QTest::newRow("mm after a number") << "It is 5 mm wide" << "It is 5 mm wide";
        QTest::newRow("stretched forms") << "Ummm the hmm plan errr works" << "The plan works";
        QTest::newRow("like between commas") << "We need, like, three boxes" << "We need, three boxes";
        QTest::newRow("trailing you know") << "It works, you know." << "It works.";
        QTest::newRow("you know at the end") << "It works, you know" << "It works";
        QTest::newRow("stutter") << "I I think we should go" << "I think we should go";
        QTest::newRow("stutter with a comma") << "the, the report and and the plan" << "the report and the plan";
        QTest::newRow("hesitations before oh") << "Um um oh I forgot" << "I forgot";
        QTest::newRow("a lone m, with its group kept") << "M, yes. m, no" << "Yes. no";
        QTest::newRow("runs of spaces and tabs") << "so \t go  now" << "so go now";
        QTest::newRow("only white space") << " \n\t " << "";
        QTest::newRow("only hesitations") << "Um, uh." << ".";
    }
    void removingFillers()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LocalTranscriptCleanup::removingFillers(text), expected);
    }

    void resolveCorrections_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("numbers as the number rules write them") << "Order 3 actually 4 boxes" << "Order four boxes";
        QTest::newRow("spoken numbers") << "order twenty five sorry thirty boxes" << "order 30 boxes";
        QTest::newRow("times of day") << "meet at 5 pm actually 6 pm" << "meet at 6 PM";
        QTest::newRow("names") << "Send it to Paris, sorry, Berlin" << "Send it to Berlin";
        QTest::newRow("names with no") << "Monday no Tuesday works" << "Tuesday works";
        QTest::newRow("again until nothing changes") << "Paris sorry Berlin sorry Rome" << "Rome";
        QTest::newRow("not a name") << "I think no it is fine" << "I think no it is fine";
        QTest::newRow("a stop word") << "Call Support, I mean the team" << "Call Support, I mean the team";
        QTest::newRow("a number and a name") << "Room 12 actually Lisbon" << "Room 12 actually Lisbon";
    }
    void resolveCorrections()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LocalTranscriptCleanup::resolveCorrections(text), expected);
    }

    void shoppingList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("from the store") << "I need to buy eggs, milk and bread from the store."
                                        << "- Eggs\n- Milk\n- Bread";
        QTest::newRow("comma before and") << "i'm getting apples, pears, and plums!" << "- Apples\n- Pears\n- Plums";
        QTest::newRow("four items, punctuation trimmed") << "I want to buy (figs), kale; and dates and rice"
                                                         << "- Figs\n- Kale\n- Dates\n- Rice";
        QTest::newRow("two items") << "I need to buy eggs and milk" << "I need to buy eggs and milk";
        QTest::newRow("no request phrase") << "We need eggs, milk and bread" << "We need eggs, milk and bread";
        QTest::newRow("typographic apostrophe") << u"I\u2019m getting eggs, milk and bread"_s
                                                << u"I\u2019m getting eggs, milk and bread"_s;
        QTest::newRow("the phrase not first") << "Today I need to buy eggs, milk and bread"
                                              << "Today I need to buy eggs, milk and bread";
    }
    void shoppingList()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(LocalTranscriptCleanup::shoppingList(text), expected);
    }

    void keepsMeaning_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << "hello" << "" << false;
        QTest::newRow("reasoning") << "hello" << "<think>x</think> Hello." << false;
        QTest::newRow("120 characters after a short reference") << "buy coffee" << "Buy coffee." + QString(109, u' ') << true;
        QTest::newRow("121 characters") << "buy coffee" << "Buy coffee." + QString(110, u' ') << false;
        QTest::newRow("twice the reference") << "buy coffee" + QString(90, u' ') << "Buy coffee." + QString(189, u' ') << true;
        QTest::newRow("past twice the reference") << "buy coffee" + QString(90, u' ') << "Buy coffee." + QString(190, u' ')
                                                  << false;
        QTest::newRow("a changed number") << "order 3 boxes" << "Order 4 boxes." << false;
        QTest::newRow("twice is 2") << "call twice" << "Call 2 times." << true;
        QTest::newRow("negation dropped") << "I do not like the new design" << "I like the new design." << false;
        QTest::newRow("negation added") << "the shop is open" << "The shop is not open." << false;
        QTest::newRow("n't dropped") << "I don't want tea" << "I want tea." << false;
        QTest::newRow("n’t dropped") << u"I don\u2019t want tea"_s << "I want tea." << false;
        QTest::newRow("negation dropped after a cue") << "we can not come, actually we can come" << "We can come." << true;
        QTest::newRow("question kept") << "what time is the meeting?" << "What time is the meeting?" << true;
        QTest::newRow("question lost") << "what time is the meeting?" << "What time is the meeting." << false;
        QTest::newRow("second person added") << "hello" << "Hello there, how are you?" << false;
        QTest::newRow("first person added") << "send the report to the team" << "I will send the report to the team."
                                            << false;
        QTest::newRow("I'm counts as I") << "going home" << "I'm going home." << false;
        QTest::newRow("pronoun dropped") << "I will send the report" << "Send the report." << true;
        QTest::newRow("list carriers") << "I need to buy eggs, milk and bread from the store" << "- Eggs\n- Milk\n- Bread"
                                       << true;
        QTest::newRow("carriers count without the list form") << "I need to buy eggs, milk and bread from the store"
                                                              << "Eggs, milk, bread." << false;
        QTest::newRow("2 of 5 content words kept") << "so we should probably meet on Tuesday to go over the budget"
                                                   << "We should meet on Tuesday." << false;
        QTest::newRow("5 of 7 kept") << "the meeting moved to Friday. lunch is in the garden. bring the slides"
                                     << "The meeting moved to Friday. Bring the slides." << false;
        QTest::newRow("a sentence loses its words")
            << "we will review the budget, the slides, the roadmap and the hiring plan with the design team tomorrow. pick lunch."
            << "We will review the budget, the slides, the roadmap and the hiring plan with the design team tomorrow."
            << false;
        QTest::newRow("the same after a cue")
            << "we will review the budget, the slides, the roadmap and the hiring plan with the design team tomorrow. sorry, pick lunch."
            << "We will review the budget, the slides, the roadmap and the hiring plan with the design team tomorrow."
            << true;
        QTest::newRow("word forms are one word") << "he go to the shops yesterday" << "He went to the shop yesterday."
                                                 << true;
        QTest::newRow("no content words") << "ok" << "OK." << true;
        QTest::newRow("no content words, two added") << "ok" << "OK, sounds great." << false;
        QTest::newRow("an added word with two") << "book the hall" << "Book the big hall." << false;
        QTest::newRow("one added word with four") << "paint the fence and the shed green"
                                                  << "Paint the old fence and the shed green." << true;
        QTest::newRow("two added words with four") << "paint the fence and the shed green"
                                                   << "Paint the old wooden fence and the shed green." << false;
    }
    void keepsMeaning()
    {
        QFETCH(QString, reference);
        QFETCH(QString, candidate);
        QFETCH(bool, kept);
        QCOMPARE(LocalTranscriptCleanup::keepsMeaning(reference, candidate), kept);
    }

    void wordTables()
    {
        QCOMPARE(LocalTranscriptCleanup::grammarWords().size(), 138);
        QCOMPARE(LocalTranscriptCleanup::irregularGroupCount(), 55);
        const QList<std::pair<QString, QString>> forms{
            {"running", "runn"}, {"boxes", "box"}, {"apples", "appl"}, {"uses", "use"},     {"sing", "sing"},
            {"went", "go"},      {"children", "child"}, {"buys", "buy"}, {"quickly", "quick"}, {"told", "tell"},
            {"gets", "get"}};
        for (const auto &[word, base] : forms)
            QCOMPARE(LocalTranscriptCleanup::baseForm(word), base);
        auto sorted = [](const QSet<QString> &set) {
            QStringList list(set.cbegin(), set.cend());
            list.sort();
            return list;
        };
        QCOMPARE(sorted(LocalTranscriptCleanup::contentWords(u"I don\u2019t know the team's plans for 2 weeks or twenty days"_s)),
                 (QStringList{"day", "plan", "team", "week"}));
        // "knew" is "know", a grammar word.
        QVERIFY(LocalTranscriptCleanup::contentWords("She knew it").isEmpty());
    }

    // The chain a dictation goes through: the rule text for the worker, then
    // the worker's answer or the rule text, in list form where it is one.
    void chain_data()
    {
        QTest::addColumn<QString>("transcript");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("delivered");
        QTest::newRow("the answer, without its tags") << "hello this is a test" << "hello this is a test"
                                                      << "<dictation>Hello, this is a test.</dictation>"
                                                      << "Hello, this is a test.";
        QTest::newRow("numbers and fillers before the worker") << "Um, order twenty five boxes" << "Order 25 boxes"
                                                               << "Order 25 boxes." << "Order 25 boxes.";
        QTest::newRow("the guard keeps the rule text") << "I do not like the new design" << "I do not like the new design"
                                                       << "I like the new design." << "I do not like the new design";
        QTest::newRow("a changed number falls back") << "order twenty five boxes" << "order 25 boxes"
                                                     << "Order 26 boxes." << "order 25 boxes";
        QTest::newRow("corrections in the answer too") << "send it to Paris sorry Berlin" << "send it to Berlin"
                                                       << "Send it to Paris, sorry, Berlin." << "Send it to Berlin.";
        QTest::newRow("a list") << "I need to buy eggs, milk and bread from the store"
                                << "I need to buy eggs, milk and bread from the store"
                                << "I need to buy eggs, milk, and bread from the store."
                                << "- Eggs\n- Milk\n- Bread";
        QTest::newRow("a list the worker wrote") << "I need to buy eggs milk and bread" << "I need to buy eggs milk and bread"
                                                 << "- Eggs\n- Milk\n- Bread" << "- Eggs\n- Milk\n- Bread";
    }
    void chain()
    {
        QFETCH(QString, transcript);
        QFETCH(QString, rules);
        QFETCH(QString, answer);
        QFETCH(QString, delivered);
        const QString ruleText = LocalTranscriptCleanup::ruleText(transcript);
        QCOMPARE(ruleText, rules);
        QCOMPARE(LocalTranscriptCleanup::finalText(ruleText, answer), delivered);
    }
};

QTEST_APPLESS_MAIN(LocalTranscriptCleanupTest)
#include "LocalTranscriptCleanupTest.moc"
