// Where dictated text goes and how it gets there, on the platform fakes and
// a manual clock: the target captured from the front application, the
// selection read and checked again before it is replaced, the paste
// keystroke, and the user's clipboard given back on every path.
#include "FakeAccessibility.h"
#include "FakeDesktopWindows.h"
#include "FakePasteboard.h"
#include "FakePrivacyAccess.h"
#include "ManualClock.h"
#include "TaskProbe.h"
#include "Tessaline/Features/BrackwelDictation/DictationPasteTarget.h"

#include <QTest>

using namespace Tessaline;
using Platform::Accessibility;
using Role = Platform::Accessibility::Role;
using Chord = Platform::SyntheticKeys::Chord;
using Item = Platform::Pasteboard::Item;
using Testing::FakeAccessibility;

Q_DECLARE_METATYPE(std::optional<Tessaline::Platform::Accessibility::Role>)
Q_DECLARE_METATYPE(std::optional<bool>)

namespace {

constexpr qint64 ownPid = 1000;
constexpr qint64 editorPid = 4242;
constexpr qint64 terminalPid = 4343;
constexpr qint64 otherPid = 4444;

Platform::DesktopApplication application(qint64 pid, const char *identity, const char *name, const char *windowClass)
{
    return {pid, QString::fromLatin1(identity), QString::fromLatin1(name), QString::fromLatin1(windowClass), WId(pid)};
}

// The user's clipboard before dictation: one item with rich and plain text.
const std::vector<Item> usersClipboard{
    Item{{{QStringLiteral("text/html"), QByteArrayLiteral("<b>mine</b>")}, {QStringLiteral("text/plain"), QByteArrayLiteral("mine")}}}};

struct Fixture
{
    Testing::ManualClock clock;
    Testing::FakePrivacyAccess privacy;
    FakeAccessibility accessibility;
    Testing::FakePasteboard pasteboard;
    Testing::FakeSyntheticKeys keys;
    Testing::FakeDesktopWindows windows;
    std::shared_ptr<DictationPasteTarget::Desktop> desktop;
    const Platform::DesktopApplication editor = application(editorPid, "org.example.editor", "Editor", "editor");
    const Platform::DesktopApplication terminal = application(terminalPid, "xterm", "XTerm", "xterm");
    const Platform::DesktopApplication other = application(otherPid, "org.example.other", "Other", "other");
    // What the application in front read from the clipboard at each paste.
    QStringList pasted;
    // Whether the application reads the clipboard only when the test says.
    bool readsLate = false;
    int guideOffers = 0;

    Fixture()
    {
        privacy.statuses.insert(Platform::PrivacyAccess::Kind::accessibility, Platform::PrivacyAccess::Status::granted);
        windows.frontmost = editor;
        windows.applications = {editor, terminal, other};
        desktop = std::make_shared<DictationPasteTarget::Desktop>(
            DictationPasteTarget::Desktop::Services{clock, privacy, accessibility, pasteboard, keys, windows}, ownPid);
        desktop->offerAccessibility = [this] { ++guideOffers; };
        pasteboard.contents = usersClipboard;
        keys.onPost = [this](Chord) {
            if (!readsLate) {
                pasted << pasteboard.text().value_or(QString());
                ++pasteboard.reads;
            }
        };
    }

    FakeAccessibility::ElementPtr focus(qint64 pid, FakeAccessibility::ElementPtr element)
    {
        accessibility.focused.insert(pid, element);
        return element;
    }

    // Runs a task to its end, moving the clock in small steps.
    template<typename T>
    T finish(QCoro::Task<T> task)
    {
        Testing::TaskProbe<T> probe(std::move(task));
        for (int step = 0; step < 500 && !probe.isDone(); ++step)
            clock.advance(10ms);
        if (!probe.isDone())
            qFatal("the task did not finish");
        return probe.value();
    }

    // Captures, prepares and commits one paste.
    bool paste(const QString &text, bool acceptingCurrentSelection = false, bool targeted = false)
    {
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(desktop, false);
        if (!target)
            return false;
        const std::optional<DictationPasteTarget::PastePlan> plan = finish(target->prepare(QStringLiteral("…")));
        if (!plan)
            return false;
        return finish(target->commit(text, *plan, acceptingCurrentSelection, targeted));
    }
};

} // namespace

class DictationPasteTargetTest : public QObject
{
    Q_OBJECT
private:
    enum class Path { pasted, emptyText, blankText, nowhereToPaste, selectionMoved, keystrokeFails, targetLeftTheFront };

private Q_SLOTS:
    void everyPathGivesTheClipboardBack_data()
    {
        QTest::addColumn<Path>("path");
        QTest::addColumn<bool>("startsEmpty");
        QTest::addColumn<bool>("pastes");
        QTest::newRow("pasted") << Path::pasted << false << true;
        QTest::newRow("pasted over an empty clipboard") << Path::pasted << true << true;
        QTest::newRow("empty text") << Path::emptyText << false << false;
        QTest::newRow("only white space") << Path::blankText << false << false;
        QTest::newRow("nowhere to paste") << Path::nowhereToPaste << false << false;
        QTest::newRow("selection moved") << Path::selectionMoved << false << false;
        QTest::newRow("selection moved, empty clipboard") << Path::selectionMoved << true << false;
        QTest::newRow("keystroke fails") << Path::keystrokeFails << false << false;
        QTest::newRow("target left the front") << Path::targetLeftTheFront << false << false;
    }

    void everyPathGivesTheClipboardBack()
    {
        QFETCH(Path, path);
        QFETCH(bool, startsEmpty);
        QFETCH(bool, pastes);
        Fixture f;
        if (startsEmpty)
            f.pasteboard.contents.clear();
        const std::vector<Item> before = f.pasteboard.contents;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello brave world"),
                                                                     Accessibility::TextRange{6, 5}));
        if (path == Path::nowhereToPaste) {
            field->selection.reset();
            field->role = Role::other;
            field->editable = false;
        }
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target);
        const std::optional<DictationPasteTarget::PastePlan> plan = f.finish(target->prepare(QStringLiteral("…")));
        QVERIFY(plan);
        QCOMPARE(plan->canPaste, path != Path::nowhereToPaste);
        // Between the two the clipboard holds the placeholder.
        QCOMPARE(f.pasteboard.text(), std::optional(QStringLiteral("…")));

        QString text = QStringLiteral("bold");
        bool targeted = false;
        switch (path) {
        case Path::emptyText: text.clear(); break;
        case Path::blankText: text = QStringLiteral(" \n\t "); break;
        case Path::selectionMoved:
            field->text = QStringLiteral("hello world");
            field->selection = Accessibility::TextRange{6, 5};
            f.pasteboard.primary = QStringLiteral("world");
            break;
        case Path::keystrokeFails: f.keys.fails = true; break;
        case Path::targetLeftTheFront:
            f.windows.frontmost = f.other;
            field->selection.reset(); // nothing to check: only the front matters
            targeted = true;
            break;
        default: break;
        }
        const bool committed = path == Path::targetLeftTheFront
            ? f.finish(DictationPasteTarget{editorPid, DictationWritingStyle::standard, std::nullopt, true, nullptr, f.desktop}
                           .commit(text, *plan, false, targeted))
            : f.finish(target->commit(text, *plan, false, targeted));
        QCOMPARE(committed, pastes);
        QCOMPARE(f.keys.posted.size(), pastes ? 1 : 0);
        QCOMPARE(f.pasted, pastes ? QStringList{QStringLiteral("bold")} : QStringList{});
        QCOMPARE(f.pasteboard.contents, before);
    }

    // An application slow to take the keys still reads the dictated text:
    // the clipboard is held for it past the paste wait, and given back as
    // soon as it has read (or at the limit, if it never does).
    void aSlowApplicationReadsTheTextNotTheUsersClipboard_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::newRow("reads late") << true;
        QTest::newRow("never reads") << false;
    }

    void aSlowApplicationReadsTheTextNotTheUsersClipboard()
    {
        QFETCH(bool, reads);
        Fixture f;
        f.readsLate = true;
        f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("")));
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target);
        const auto plan = f.finish(target->prepare(QStringLiteral("…")));
        QVERIFY(plan && plan->canPaste);
        Testing::TaskProbe<bool> commit(target->commit(QStringLiteral("dictated text"), *plan, false, false));
        f.clock.advance(DictationPasteTarget::pasteWait + 200ms);
        QVERIFY(!commit.isDone());
        QCOMPARE(f.pasteboard.text(), std::optional(QStringLiteral("dictated text")));
        if (reads) {
            ++f.pasteboard.reads;
            f.clock.advance(DictationPasteTarget::pasteReadPoll);
        } else {
            f.clock.advance(DictationPasteTarget::pasteReadLimit);
        }
        QVERIFY(commit.isDone());
        QVERIFY(commit.value());
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void theClipboardHoldsTheTextUntilThePasteWaitEnds()
    {
        Fixture f;
        f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("")));
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target);
        const auto plan = f.finish(target->prepare(QStringLiteral("…")));
        QVERIFY(plan && plan->canPaste);
        Testing::TaskProbe<bool> commit(target->commit(QStringLiteral("dictated text"), *plan, false, false));
        QCOMPARE(f.keys.posted, QList<Chord>{Chord::paste});
        f.clock.advance(DictationPasteTarget::pasteWait - 1ms);
        QVERIFY(!commit.isDone());
        QCOMPARE(f.pasteboard.text(), std::optional(QStringLiteral("dictated text")));
        f.clock.advance(1ms);
        QVERIFY(commit.isDone());
        QVERIFY(commit.value());
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void aTerminalGetsItsPasteChordAndNoLineBreak()
    {
        Fixture f;
        f.windows.frontmost = f.terminal;
        auto terminal = f.focus(terminalPid, FakeAccessibility::element());
        terminal->role = Role::other;
        terminal->text.reset();
        f.accessibility.pasteItems.insert(terminalPid, std::nullopt);
        QVERIFY(f.paste(QStringLiteral("echo hi\r\n\n")));
        QCOMPARE(f.keys.posted, QList<Chord>{Chord::terminalPaste});
        QCOMPARE(f.pasted, QStringList{QStringLiteral("echo hi")});
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void theSelectionIsCheckedBeforeItIsReplaced_data()
    {
        QTest::addColumn<QString>("nowText");
        QTest::addColumn<int>("nowStart");
        QTest::addColumn<int>("nowLength");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<std::optional<QString>>("primary");
        QTest::addColumn<bool>("accepting");
        QTest::addColumn<bool>("pastes");
        QTest::addColumn<bool>("selectedAgain");
        const QString recorded = QStringLiteral("say two  words here");
        // The recorded selection is "two  words" at 4, 10 units long.
        QTest::newRow("the same words, other white space")
            << QStringLiteral("say two words\n here") << 4 << 10 << true << std::optional<QString>() << false << true
            << false;
        QTest::newRow("unreadable, but PRIMARY holds it")
            << recorded << 4 << 10 << false << std::optional(QStringLiteral("two  words")) << false << true << false;
        QTest::newRow("moved, the recorded range still holds it")
            << recorded << 0 << 3 << true << std::optional(QStringLiteral("say")) << false << true << true;
        QTest::newRow("moved to other text") << QStringLiteral("say nothing at all") << 4 << 7 << true
                                             << std::optional(QStringLiteral("nothing")) << false << false << false;
        QTest::newRow("moved, replaced on explicit request") << QStringLiteral("say nothing at all") << 4 << 7 << true
                                                            << std::optional(QStringLiteral("nothing")) << true << true
                                                            << false;
        QTest::newRow("moved, PRIMARY has no owner") << QStringLiteral("say nothing at all") << 4 << 0 << true
                                                    << std::optional<QString>() << true << false << false;
        QTest::newRow("moved, PRIMARY empty") << QStringLiteral("say nothing at all") << 4 << 0 << true
                                             << std::optional(QString()) << true << false << false;
    }

    void theSelectionIsCheckedBeforeItIsReplaced()
    {
        QFETCH(QString, nowText);
        QFETCH(int, nowStart);
        QFETCH(int, nowLength);
        QFETCH(bool, readable);
        QFETCH(std::optional<QString>, primary);
        QFETCH(bool, accepting);
        QFETCH(bool, pastes);
        QFETCH(bool, selectedAgain);
        Fixture f;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("say two  words here"),
                                                                     Accessibility::TextRange{4, 10}));
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target && target->selection);
        QCOMPARE(target->selection->text, QStringLiteral("two  words"));
        QCOMPARE(target->selection->location, std::optional<qsizetype>(4));
        const auto plan = f.finish(target->prepare(QStringLiteral("…")));
        QVERIFY(plan && plan->canPaste);

        field->text = nowText;
        field->selection = Accessibility::TextRange{nowStart, nowLength};
        if (!readable)
            field->text.reset();
        f.pasteboard.primary = primary;
        QCOMPARE(f.finish(target->commit(QStringLiteral("three"), *plan, accepting, false)), pastes);
        QCOMPARE(f.keys.posted.size(), pastes ? 1 : 0);
        QCOMPARE(f.accessibility.selectionsSet.size(), selectedAgain ? 1 : 0);
        if (selectedAgain)
            QCOMPARE(f.accessibility.selectionsSet.front().second, (Accessibility::TextRange{4, 10}));
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void sameSelectedText_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << QStringLiteral("two words") << QStringLiteral("two words") << true;
        QTest::newRow("more white space and a newline") << QStringLiteral("two  words") << QStringLiteral("two words\n")
                                                        << true;
        QTest::newRow("leading and trailing white space") << QStringLiteral("\t two words ") << QStringLiteral("two words")
                                                          << true;
        QTest::newRow("case counts") << QStringLiteral("Two words") << QStringLiteral("two words") << false;
        QTest::newRow("punctuation counts") << QStringLiteral("two words.") << QStringLiteral("two words") << false;
        QTest::newRow("other words") << QStringLiteral("two words") << QStringLiteral("three words") << false;
        QTest::newRow("blank and empty") << QStringLiteral("  ") << QString() << true;
    }

    void sameSelectedText()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(DictationPasteTarget::sameSelectedText(a, b), same);
        QCOMPARE(DictationPasteTarget::sameSelectedText(b, a), same);
    }

    void editability_data()
    {
        QTest::addColumn<std::optional<Role>>("role");
        QTest::addColumn<std::optional<bool>>("editableState");
        QTest::addColumn<bool>("editable");
        using R = std::optional<Role>;
        using E = std::optional<bool>;
        QTest::newRow("entry") << R(Role::entry) << E(false) << true;
        QTest::newRow("text area") << R(Role::text) << E() << true;
        QTest::newRow("combo box") << R(Role::comboBox) << E(false) << true;
        QTest::newRow("password field") << R(Role::passwordText) << E(true) << true;
        QTest::newRow("slider with an editable value") << R(Role::slider) << E(true) << false;
        QTest::newRow("no role, editable value") << R() << E(true) << true;
        QTest::newRow("other, editable value") << R(Role::other) << E(true) << true;
        QTest::newRow("other, not editable") << R(Role::other) << E(false) << false;
        QTest::newRow("other, unreadable states") << R(Role::other) << E() << false;
    }

    void editability()
    {
        QFETCH(std::optional<Role>, role);
        QFETCH(std::optional<bool>, editableState);
        QFETCH(bool, editable);
        FakeAccessibility accessibility;
        auto element = FakeAccessibility::element();
        element->role = role;
        element->editable = editableState;
        QCOMPARE(DictationPasteTarget::isEditableTextElement(accessibility, element, true), editable);
    }

    void selectionReading_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<SelectionReading::Kind>("kind");
        QTest::addColumn<QString>("selected");
        QTest::newRow("selected text") << QStringLiteral("selected") << SelectionReading::Kind::selected
                                       << QStringLiteral("brave ");
        QTest::newRow("only a range: the value's substring") << QStringLiteral("range") << SelectionReading::Kind::selected
                                                             << QStringLiteral("brave ");
        QTest::newRow("blank selection") << QStringLiteral("blank") << SelectionReading::Kind::nothingSelected << QString();
        QTest::newRow("caret only") << QStringLiteral("caret") << SelectionReading::Kind::nothingSelected << QString();
        QTest::newRow("no text") << QStringLiteral("no text") << SelectionReading::Kind::nothingSelected << QString();
        QTest::newRow("password field") << QStringLiteral("password") << SelectionReading::Kind::nothingSelected
                                        << QString();
        QTest::newRow("this program in front") << QStringLiteral("own") << SelectionReading::Kind::nothingSelected
                                               << QString();
        QTest::newRow("no focused element") << QStringLiteral("unfocused") << SelectionReading::Kind::unreadable
                                            << QString();
        QTest::newRow("no application in front") << QStringLiteral("no front") << SelectionReading::Kind::unreadable
                                                 << QString();
        QTest::newRow("accessibility not granted") << QStringLiteral("untrusted") << SelectionReading::Kind::unreadable
                                                   << QString();
    }

    void selectionReading()
    {
        QFETCH(QString, setup);
        QFETCH(SelectionReading::Kind, kind);
        QFETCH(QString, selected);
        Fixture f;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello brave world"),
                                                                     Accessibility::TextRange{6, 6}));
        if (setup == u"range") {
            field->reportsSelectedText = false;
        } else if (setup == u"blank") {
            field->text = QStringLiteral("hello    world");
            field->selection = Accessibility::TextRange{5, 4};
        } else if (setup == u"caret") {
            field->selection.reset();
        } else if (setup == u"no text") {
            field->text.reset();
        } else if (setup == u"password") {
            field->role = Role::passwordText;
        } else if (setup == u"own") {
            f.windows.frontmost = application(ownPid, "tessaline", "Tessaline", "tessaline");
            f.focus(ownPid, field);
        } else if (setup == u"unfocused") {
            f.accessibility.focused.clear();
        } else if (setup == u"no front") {
            f.windows.frontmost.reset();
        } else if (setup == u"untrusted") {
            f.privacy.statuses.clear();
        }
        const SelectionReading reading = DictationPasteTarget::selectionSnapshot(f.desktop);
        QCOMPARE(reading.kind, kind);
        QCOMPARE(reading.target.has_value(), kind == SelectionReading::Kind::selected);
        if (reading.target) {
            QCOMPARE(reading.appName, QStringLiteral("Editor"));
            QCOMPARE(reading.target->pid, editorPid);
            QCOMPARE(reading.target->selection->text, selected);
            QCOMPARE(reading.target->selection->location, std::optional<qsizetype>(6));
            QCOMPARE(reading.target->selection->length, std::optional<qsizetype>(6));
            QVERIFY(reading.target->selectionIsEditable);
            QCOMPARE(reading.target->focusedElement, Platform::AccessibleElementRef(field));
        }
        if (setup == u"password" || setup == u"own")
            QCOMPARE(field->textReads, 0);
        if (setup == u"unfocused")
            QCOMPARE(f.accessibility.exposedTrees, QList<qint64>{editorPid});
        QCOMPARE(f.guideOffers, 0);
    }

    void anEmptySelectionAsksForTheWholeTreeOncePerProcess()
    {
        Fixture f;
        f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello")));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(DictationPasteTarget::selectionSnapshot(f.desktop).kind, SelectionReading::Kind::nothingSelected);
        QCOMPARE(f.accessibility.exposedTrees, QList<qint64>{editorPid});
        QVERIFY(f.desktop->nudgedForSelection.contains(editorPid));
    }

    void captureNeverReadsAPasswordField()
    {
        Fixture f;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hunter2"),
                                                                     Accessibility::TextRange{0, 7}));
        field->role = Role::passwordText;
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target);
        QVERIFY(!target->selection);
        QVERIFY(target->selectionIsEditable);
        QVERIFY(!target->focusedElement);
        QCOMPARE(field->textReads, 0);
    }

    void captureNeedsAccessAnApplicationAndASelectionInOurOwn_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<bool>("captures");
        QTest::addColumn<int>("offers");
        QTest::newRow("untrusted, asked to prompt") << QStringLiteral("untrusted") << true << false << 1;
        QTest::newRow("untrusted, silent") << QStringLiteral("untrusted") << false << false << 0;
        QTest::newRow("trusted, asked to prompt") << QString() << true << true << 0;
        QTest::newRow("no application in front") << QStringLiteral("no front") << false << false << 0;
        QTest::newRow("this program, nothing selected") << QStringLiteral("own") << false << false << 0;
        QTest::newRow("this program, text selected") << QStringLiteral("own, selected") << false << true << 0;
    }

    void captureNeedsAccessAnApplicationAndASelectionInOurOwn()
    {
        QFETCH(QString, setup);
        QFETCH(bool, prompt);
        QFETCH(bool, captures);
        QFETCH(int, offers);
        Fixture f;
        f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello")));
        if (setup == u"untrusted")
            f.privacy.statuses.clear();
        if (setup == u"no front")
            f.windows.frontmost.reset();
        if (setup.startsWith(u"own")) {
            f.windows.frontmost = application(ownPid, "tessaline", "Tessaline", "tessaline");
            f.focus(ownPid, FakeAccessibility::textField(QStringLiteral("mine"),
                                                         setup.endsWith(u"selected")
                                                             ? std::optional(Accessibility::TextRange{0, 4})
                                                             : std::nullopt));
        }
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, prompt);
        QCOMPARE(target.has_value(), captures);
        QCOMPARE(f.guideOffers, offers);
    }

    void withoutAReadableFocusThePasteItemDecides_data()
    {
        QTest::addColumn<std::optional<bool>>("pasteItem");
        QTest::addColumn<bool>("editable");
        QTest::addColumn<bool>("canPaste");
        QTest::newRow("Paste enabled") << std::optional(true) << true << true;
        QTest::newRow("Paste disabled") << std::optional(false) << false << false;
        QTest::newRow("no readable Paste item") << std::optional<bool>() << false << true;
    }

    void withoutAReadableFocusThePasteItemDecides()
    {
        QFETCH(std::optional<bool>, pasteItem);
        QFETCH(bool, editable);
        QFETCH(bool, canPaste);
        Fixture f;
        f.accessibility.pasteItems.insert(editorPid, pasteItem);
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target);
        QCOMPARE(target->selectionIsEditable, editable);
        QCOMPARE(f.accessibility.exposedTrees, QList<qint64>{editorPid});
        Testing::TaskProbe<std::optional<DictationPasteTarget::PastePlan>> prepare(target->prepare(QStringLiteral("…")));
        // The focus is looked for once more after a pause.
        f.clock.advance(DictationPasteTarget::focusRetryPause - 1ms);
        QVERIFY(!prepare.isDone());
        f.clock.advance(1ms);
        QVERIFY(prepare.isDone());
        QVERIFY(prepare.value());
        QCOMPARE(prepare.value()->canPaste, canPaste);
        QCOMPARE(f.finish(target->commit(QStringLiteral("text"), *prepare.value(), false, false)), canPaste);
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void noPlanWithoutAccessOrForASelectionThatTakesNoText()
    {
        Fixture f;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("read only"),
                                                                     Accessibility::TextRange{0, 4}));
        field->role = Role::other;
        field->editable = false;
        const std::optional<DictationPasteTarget> target = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(target && target->selection && !target->selectionIsEditable);
        QVERIFY(!f.finish(target->prepare(QStringLiteral("…"))));
        field->role = Role::entry;
        const std::optional<DictationPasteTarget> editable = DictationPasteTarget::capture(f.desktop, false);
        QVERIFY(editable && editable->selectionIsEditable);
        f.privacy.statuses.clear();
        QVERIFY(!f.finish(editable->prepare(QStringLiteral("…"))));
        // Without a plan the clipboard was never touched.
        QCOMPARE(f.pasteboard.writes, 0);
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void replacingASelectionBringsItsApplicationBack()
    {
        Fixture f;
        auto field = f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello brave world"),
                                                                     Accessibility::TextRange{6, 5}));
        const SelectionReading reading = DictationPasteTarget::selectionSnapshot(f.desktop);
        QVERIFY(reading.target);
        f.windows.frontmost = f.other;
        QVERIFY(f.finish(reading.target->replaceSelection(QStringLiteral("bold"), true)));
        QCOMPARE(f.windows.activated, QList<qint64>{editorPid});
        QCOMPARE(f.accessibility.focusGrabs, QList<const FakeAccessibility::Element *>{field.get()});
        QCOMPARE(f.pasted, QStringList{QStringLiteral("bold")});
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }

    void replacingRefusesWhenTheApplicationCannotBeBroughtBack()
    {
        Fixture f;
        f.focus(editorPid, FakeAccessibility::textField(QStringLiteral("hello brave world"),
                                                        Accessibility::TextRange{6, 5}));
        SelectionReading reading = DictationPasteTarget::selectionSnapshot(f.desktop);
        QVERIFY(reading.target);
        // The editor has quit: nothing to activate, and no keystroke goes to
        // whatever is in front instead.
        f.windows.applications = {f.other};
        f.windows.frontmost = f.other;
        QVERIFY(!f.finish(reading.target->replaceSelection(QStringLiteral("bold"), true)));
        QVERIFY(f.keys.posted.isEmpty());
        QCOMPARE(f.pasteboard.contents, usersClipboard);
    }
};

QTEST_GUILESS_MAIN(DictationPasteTargetTest)
#include "DictationPasteTargetTest.moc"
