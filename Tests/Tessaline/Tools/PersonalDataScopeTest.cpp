// Which personal sources a question names, which short questions only
// continue the previous one, and which ask to remember or to forget.
#include "Tessaline/Tools/MemoryChangeIntent.h"
#include "Tessaline/Tools/PersonalDataScope.h"

#include <QTest>

using namespace Tessaline;
using S = PersonalDataSource;

Q_DECLARE_METATYPE(std::optional<Tessaline::PersonalDataSources>)

namespace {

std::optional<PersonalDataSources> only(std::initializer_list<S> sources)
{
    return PersonalDataSources(sources);
}

} // namespace

class PersonalDataScopeTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void requestedSources_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<std::optional<PersonalDataSources>>("expected");
        const auto none = std::optional<PersonalDataSources>();
        QTest::newRow("every connected app")
            << "Search across my connected apps for the contract"
            << only({S::drive, S::email, S::notion, S::slack, S::obsidian, S::appleNotes, S::meetings});
        QTest::newRow("across sources") << "check across my sources"
                                        << only({S::drive, S::email, S::notion, S::slack, S::obsidian,
                                                 S::appleNotes, S::meetings});
        QTest::newRow("service word with a possessive") << "What's in my drive about the launch?" << only({S::drive});
        QTest::newRow("service word alone") << "Take a drive to the coast" << none;
        QTest::newRow("request form") << "Check my inbox" << only({S::email});
        QTest::newRow("upper case") << "CHECK MY GMAIL" << only({S::email});
        QTest::newRow("mail from") << "anything in the mail from Dana" << only({S::email});
        QTest::newRow("implicit mail") << "Did I miss any emails?" << only({S::email});
        QTest::newRow("who sent me") << "what did Priya sent me yesterday" << only({S::email});
        QTest::newRow("a meeting with an action") << "What did we decide in yesterday's standup?"
                                                  << only({S::meetings});
        QTest::newRow("a meeting word alone") << "Standup tips" << none;
        QTest::newRow("a recorded call") << "summarize the call with Sam" << only({S::meetings});
        QTest::newRow("two services") << "Check my drive and my slack" << only({S::drive, S::slack});
        QTest::newRow("notion pages") << "find the notion pages about hiring" << only({S::notion});
        QTest::newRow("obsidian vault") << "search my vault for recipes" << only({S::obsidian});
        QTest::newRow("google docs") << "open the google doc on pricing" << only({S::drive});
        QTest::newRow("a named pdf") << "Find the pdf called budget" << only({S::localFiles});
        QTest::newRow("my documents") << "Open my documents" << only({S::localFiles});
        QTest::newRow("downloads") << "what did I download to Downloads today" << only({S::localFiles});
        QTest::newRow("local files only when nothing else is named")
            << "Open my slack and my documents" << only({S::slack});
        QTest::newRow("own spreadsheet") << "can you read our spreadsheet" << only({S::localFiles});
        QTest::newRow("notes") << "Is there anything in my notes about taxes?" << only({S::appleNotes});
        QTest::newRow("notes app") << "jot this in the notes app" << only({S::appleNotes});
        QTest::newRow("a file word without a possessive") << "what is a pdf" << none;
        QTest::newRow("nothing personal") << "How tall is Everest?" << none;
        QTest::newRow("empty") << "" << none;
    }
    void requestedSources()
    {
        QFETCH(QString, request);
        QFETCH(std::optional<PersonalDataSources>, expected);
        QCOMPARE(PersonalDataScope::requestedSources(request), expected);
    }

    void followUps_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("followsUp");
        QTest::newRow("yes") << "yes" << true;
        QTest::newRow("Yes please") << "Yes please" << true;
        QTest::newRow("what about") << "what about the second one" << true;
        QTest::newRow("and") << "and the other one" << true;
        QTest::newRow("open it") << "open it" << true;
        QTest::newRow("spaces and lines between the words") << "  what\n about\t\tthose  " << true;
        QTest::newRow("yes needs a boundary") << "yesterday's notes" << false;
        QTest::newRow("no needs a boundary") << "nothing new?" << false;
        QTest::newRow("twelve words") << "could you please tell me a little more about it right now" << true;
        QTest::newRow("thirteen words") << "could you please tell me a little bit more about it right now thanks"
                                        << false;
        QTest::newRow("empty") << "" << false;
    }
    void followUps()
    {
        QFETCH(QString, request);
        QFETCH(bool, followsUp);
        QCOMPARE(PersonalDataScope::isContextualFollowUp(request), followsUp);
    }

    void memoryIntent_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("forget");
        QTest::newRow("remember that") << "Remember that my flight is at 6" << true << false;
        QTest::newRow("remember to call") << "remember to call mum" << true << false;
        QTest::newRow("don't remember") << "Please don't remember this" << false << true;
        QTest::newRow("do not memorize") << "do not memorize my pin" << false << false;
        QTest::newRow("keep this in mind") << "keep this in mind" << true << false;
        QTest::newRow("keep it for later") << "Keep it for later" << true << false;
        QTest::newRow("save the following in your memory") << "save the following in your memory: blue"
                                                           << true << false;
        QTest::newRow("whole words") << "I remembered" << false << false;
        QTest::newRow("forget my address") << "forget my address" << false << true;
        QTest::newRow("don't save that") << "don't save that" << false << true;
        QTest::newRow("never keep") << "never keep my passwords" << false << true;
        QTest::newRow("delete from my memory") << "delete this from my memory" << false << true;
        QTest::newRow("remove from memory") << "remove it from memory" << false << true;
        QTest::newRow("forgetful") << "I am forgetful" << false << false;
        QTest::newRow("a typographic apostrophe is another word") << "don’t remember this" << true << false;
        QTest::newRow("white space") << " \n\t " << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void memoryIntent()
    {
        QFETCH(QString, request);
        QFETCH(bool, remember);
        QFETCH(bool, forget);
        QCOMPARE(MemoryChangeIntent::requestsRemember(request), remember);
        QCOMPARE(MemoryChangeIntent::requestsForget(request), forget);
    }
};

QTEST_GUILESS_MAIN(PersonalDataScopeTest)
#include "PersonalDataScopeTest.moc"
