// The progress line of a status label: generic labels of a look through the
// connected apps become a line about the task, every other label stays as
// sent.
#include "Tessaline/Conversation/TaskActivityLabel.h"

#include <QTest>

using namespace Tessaline;

namespace {

const QString connectionLabel = QStringLiteral("Checking connected apps…");
// Stands for "no label" and "no line" in the table.
const QString none = QStringLiteral("<none>");

} // namespace

class TaskActivityLabelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("previous");
        QTest::addColumn<QString>("line");

        QTest::newRow("another label stays as sent") << "Searching the web." << "what's on my calendar" << QStringList()
                                                     << "Searching the web.";
        QTest::newRow("an empty label stays empty") << "" << "what's on my calendar" << QStringList() << "";
        QTest::newRow("no label, no line") << none << "what's on my calendar" << QStringList() << none;
        QTest::newRow("a label that only looks generic") << "checking my connected apps" << "what's on my calendar"
                                                         << QStringList() << "checking my connected apps";
        QTest::newRow("case, spaces, stops and ellipses do not matter")
            << "  Finding App Actions. " << "what's on my calendar tomorrow" << QStringList() << "Checking your calendar…";

        QTest::newRow("calendar") << connectionLabel << "what's on my calendar tomorrow" << QStringList()
                                  << "Checking your calendar…";
        QTest::newRow("free time") << connectionLabel << "find me free time on Friday" << QStringList()
                                   << "Finding a free time…";
        QTest::newRow("free without a calendar word") << connectionLabel << "when am I free on Friday" << QStringList()
                                                      << "Working on your request…";
        QTest::newRow("calendar changes") << connectionLabel << "move my 3pm meeting" << QStringList()
                                          << "Preparing your calendar changes…";
        QTest::newRow("counting mail") << connectionLabel << "how many unread emails do I have" << QStringList()
                                       << "Counting your emails…";
        QTest::newRow("a reply") << connectionLabel << "reply to the last email from my landlord" << QStringList()
                                 << "Preparing your reply…";
        QTest::newRow("spreadsheets come before the calendar")
            << connectionLabel << "summarize the spreadsheet of my meetings" << QStringList() << "Reading your spreadsheet…";
        QTest::newRow("a spreadsheet link") << connectionLabel << "open https://docs.google.com/spreadsheets/d/abc"
                                            << QStringList() << "Finding your spreadsheet…";
        QTest::newRow("design feedback") << connectionLabel << "add a comment to the figma file" << QStringList()
                                         << "Preparing your design feedback…";
        QTest::newRow("design comments") << connectionLabel << "what are the figma comments" << QStringList()
                                         << "Reading your design comments…";
        QTest::newRow("pull requests ignore writing") << connectionLabel << "create a pull request" << QStringList()
                                                      << "Finding your pull requests…";
        QTest::newRow("pull requests") << connectionLabel << "check my pull requests" << QStringList()
                                       << "Finding your pull requests…";
        QTest::newRow("issues") << connectionLabel << "summarize my linear issues" << QStringList()
                                << "Reading your issues…";
        QTest::newRow("tasks") << connectionLabel << "add milk to my todoist" << QStringList() << "Preparing your tasks…";
        QTest::newRow("videos") << connectionLabel << "find that youtube video" << QStringList() << "Finding your video…";
        QTest::newRow("no topic") << connectionLabel << "tell me a joke" << QStringList() << "Working on your request…";

        QTest::newRow("yes takes the verb of the earlier question")
            << connectionLabel << "yes" << QStringList{"draft an email to my landlord"} << "Preparing your email…";
        QTest::newRow("summarize it keeps its own verb")
            << connectionLabel << "summarize it" << QStringList{"open my slack threads"} << "Reading your conversation…";
        QTest::newRow("yes with nothing before") << connectionLabel << "yes" << QStringList() << "Working on your request…";
        QTest::newRow("an older question decides when the newer names no topic")
            << connectionLabel << "ok" << QStringList{"check my calendar", "tell me a joke"} << "Checking your calendar…";
        QTest::newRow("only follow-ups look back")
            << connectionLabel << "tell me more" << QStringList{"check my calendar"} << "Working on your request…";
    }

    void lines()
    {
        QFETCH(QString, label);
        QFETCH(QString, request);
        QFETCH(QStringList, previous);
        QFETCH(QString, line);
        const std::optional<QString> given = label == none ? std::nullopt : std::optional(label);
        const std::optional<QString> shown = TaskActivityLabel::display(given, request, previous);
        QCOMPARE(shown.value_or(none), line);
    }
};

QTEST_GUILESS_MAIN(TaskActivityLabelTest)
#include "TaskActivityLabelTest.moc"
