// The practice editor's coordinator over a text field of the test's own on
// a manual clock: the model's text replaces the field's without being
// written back, equal texts write nothing, the user's edits reach the model,
// the focus request waits for a window, and every selection is reported,
// the editor's own replacements included.
#include "ManualClock.h"
#include "Tessaline/Features/Onboarding/TrainingTextEditor.h"

#include <QSignalSpy>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using namespace std::chrono_literals;

namespace {

// A text field as the platform's would behave: it announces text and
// selection changes to the coordinator as they happen.
class RecordingTextView final : public TrainingTextView
{
public:
    TrainingTextEditorCoordinator *coordinator = nullptr;
    QString content;
    int start = 0;
    int end = 0;
    bool inWindow = false;
    int focusCount = 0;
    int writes = 0;

    QString text() const override { return content; }
    void setText(const QString &text) override
    {
        ++writes;
        content = text;
        start = end = std::min<int>(start, int(text.size()));
        coordinator->viewTextDidChange();
        coordinator->viewSelectionDidChange();
    }
    void select(int from, int to) override
    {
        start = from;
        end = to;
        coordinator->viewSelectionDidChange();
    }
    int selectionStart() const override { return start; }
    int selectionEnd() const override { return end; }
    bool isInWindow() const override { return inWindow; }
    void takeFocus() override { ++focusCount; }

    // The user types at the insertion point.
    void type(const QString &characters)
    {
        content.insert(end, characters);
        start = end = end + int(characters.size());
        coordinator->viewTextDidChange();
        coordinator->viewSelectionDidChange();
    }
};

struct Fixture
{
    ManualClock clock;
    TrainingTextEditorCoordinator coordinator;
    RecordingTextView view;
    QSignalSpy edits{&coordinator, &TrainingTextEditorCoordinator::edited};
    QSignalSpy selections{&coordinator, &TrainingTextEditorCoordinator::selectionReported};

    explicit Fixture(const QString &initial = {}, bool reportsSelection = true)
    {
        view.coordinator = &coordinator;
        view.content = initial;
        coordinator.setClock(&clock);
        coordinator.setReportsSelection(reportsSelection);
        coordinator.setText(initial);
        coordinator.setView(&view);
    }
};

} // namespace

class TrainingTextEditorTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void aModelChangeReplacesTheTextWithoutWritingBack()
    {
        Fixture f(QStringLiteral("Hello"));
        f.view.select(1, 3);
        f.coordinator.setText(QStringLiteral("Hello there, caf\u00e9 \U0001F600"));
        QCOMPARE(f.view.content, QStringLiteral("Hello there, caf\u00e9 \U0001F600"));
        // The insertion point at the end, counted in UTF-16 units (the emoji is two).
        QCOMPARE(f.view.start, 20);
        QCOMPARE(f.view.end, 20);
        QVERIFY(!f.coordinator.isApplying());
        QCOMPARE(f.edits.count(), 0);
    }

    void equalTextWritesNothing()
    {
        Fixture f(QStringLiteral("Keep this"));
        f.view.select(0, 4);
        const int writes = f.view.writes;
        f.coordinator.setText(QStringLiteral("Keep this"));
        QCOMPARE(f.view.writes, writes);
        QCOMPARE(f.view.start, 0);
        QCOMPARE(f.view.end, 4);
    }

    void aUserEditReachesTheBindingAndTheEchoChangesNothing()
    {
        Fixture f(QStringLiteral("Hi"));
        f.view.select(1, 1);
        f.view.type(QStringLiteral("o"));
        QCOMPARE(f.edits.count(), 1);
        QCOMPARE(f.edits.last().at(0).toString(), QStringLiteral("Hoi"));
        // The model takes the text and hands it back: the caret stays where the user left it.
        const int writes = f.view.writes;
        f.coordinator.setText(QStringLiteral("Hoi"));
        QCOMPARE(f.view.writes, writes);
        QCOMPARE(f.view.end, 2);
    }

    void focusWaitsForAWindow_data()
    {
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("selectionEnd");
        QTest::newRow("caret only") << false << "Practice" << 8;
        QTest::newRow("select all") << true << "Practice" << 8;
        QTest::newRow("select all of nothing") << true << "" << 0;
    }
    void focusWaitsForAWindow()
    {
        QFETCH(bool, selectAll);
        QFETCH(QString, text);
        QFETCH(int, selectionEnd);
        Fixture f(text);
        f.view.start = f.view.end = int(text.size());
        f.coordinator.setSelectAllOnFocus(selectAll);
        f.coordinator.update();
        // Not in a window 0.12 s later: nothing happens.
        f.clock.advance(TrainingTextEditorCoordinator::focusDelay);
        QCOMPARE(f.view.focusCount, 0);
        QVERIFY(!f.coordinator.didRequestFocus());
        // The next update asks again; once in a window the field takes the keyboard.
        f.view.inWindow = true;
        f.coordinator.update();
        f.clock.advance(110ms);
        QCOMPARE(f.view.focusCount, 0);
        f.clock.advance(10ms);
        QCOMPARE(f.view.focusCount, 1);
        QVERIFY(f.coordinator.didRequestFocus());
        QCOMPARE(f.view.start, selectAll ? 0 : selectionEnd);
        QCOMPARE(f.view.end, selectionEnd);
        // Once focused, updates ask no more.
        f.coordinator.update();
        f.clock.advance(1s);
        QCOMPARE(f.view.focusCount, 1);
    }

    void aProgrammaticReplacementStillReportsTheSelection()
    {
        Fixture f(QStringLiteral("Draft"));
        f.selections.clear();
        f.coordinator.setText(QStringLiteral("Rewritten text"));
        QVERIFY(!f.selections.isEmpty());
        const QList<QVariant> last = f.selections.last();
        QCOMPARE(last.at(0).toInt(), 14);
        QCOMPARE(last.at(1).toInt(), 0);
        QCOMPARE(last.at(2).toString(), QStringLiteral("Rewritten text"));
        QCOMPARE(f.edits.count(), 0);
        // A selection of the user's is reported with its location and length.
        f.view.select(10, 14);
        QCOMPARE(f.selections.last().at(0).toInt(), 10);
        QCOMPARE(f.selections.last().at(1).toInt(), 4);
    }

    void withoutReportingNoSelectionIsSent()
    {
        Fixture f(QStringLiteral("Dictation"), false);
        f.coordinator.setText(QStringLiteral("Dictation practice"));
        f.view.select(0, 4);
        QCOMPARE(f.selections.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TrainingTextEditorTest)
#include "TrainingTextEditorTest.moc"
