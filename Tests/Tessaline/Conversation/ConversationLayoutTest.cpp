// The conversation view's decisions as tables: which surface fills the
// content area and how the stack is spaced and padded, the question field's
// tests, right-hand control and scrolling, and the answer area's lines and
// widget rows.
#include "Tessaline/Conversation/AnswerAreaModel.h"
#include "Tessaline/Conversation/ConversationLayoutState.h"
#include "Tessaline/Conversation/QuestionFieldState.h"

#include <QTest>

using namespace Tessaline;
using Surface = ConversationLayoutState::Surface;
using Mode = ConversationDisplayMode;

Q_DECLARE_METATYPE(ConversationLayoutState::Inputs)

class ConversationLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layouts_data()
    {
        QTest::addColumn<ConversationLayoutState::Inputs>("inputs");
        QTest::addColumn<QString>("surface");
        // spacing, top, bottom padding; bottom-aligned
        QTest::addColumn<QList<double>>("metrics");
        QTest::addColumn<bool>("alignBottom");
        // notices, error line, attachments row, field there, field live
        QTest::addColumn<QList<bool>>("parts");

        using I = ConversationLayoutState::Inputs;
        QTest::newRow("empty input face with prompts")
            << I{.showsSuggestions = true} << "suggestions" << QList<double>{6, 8, 6} << false
            << QList<bool>{true, false, false, true, true};
        QTest::newRow("input face with nothing above")
            << I{} << "none" << QList<double>{6, 8, 6} << false << QList<bool>{true, false, false, true, true};
        QTest::newRow("an error line and attachments, error first")
            << I{.hasErrorText = true, .hasPendingAttachments = true} << "none" << QList<double>{6, 8, 6} << false
            << QList<bool>{true, true, true, true, true};
        QTest::newRow("listening: the wave, the field folded")
            << I{.mode = Mode::wave} << "wave" << QList<double>{6, 8, 6} << false
            << QList<bool>{false, false, false, true, false};
        QTest::newRow("an answer")
            << I{.mode = Mode::result} << "result" << QList<double>{6, 8, 6} << false
            << QList<bool>{false, false, false, true, true};
        QTest::newRow("a widget hides the field")
            << I{.mode = Mode::result, .hidesSearchInput = true} << "result" << QList<double>{0, 2, 4} << false
            << QList<bool>{false, false, false, true, false};
        QTest::newRow("media in an empty conversation")
            << I{.hasMedia = true, .showsSuggestions = true} << "media" << QList<double>{12, 6, 6} << true
            << QList<bool>{true, false, false, true, true};
        QTest::newRow("media does not stand in an answer")
            << I{.mode = Mode::result, .hasMedia = true} << "result" << QList<double>{6, 8, 6} << false
            << QList<bool>{false, false, false, true, true};
        QTest::newRow("the system display over everything")
            << I{.mode = Mode::result, .hasMedia = true, .onboardingActive = true, .dictationActive = true,
                 .systemHUDReading = true, .hasErrorText = true}
            << "systemHUD" << QList<double>{6, 8, 6} << false << QList<bool>{false, false, false, false, true};
        QTest::newRow("onboarding before dictation")
            << I{.onboardingActive = true, .dictationActive = true, .hasErrorText = true} << "onboarding"
            << QList<double>{6, 8, 6} << false << QList<bool>{false, false, false, false, true};
        QTest::newRow("dictation before media")
            << I{.hasMedia = true, .dictationActive = true} << "dictation" << QList<double>{12, 6, 6} << true
            << QList<bool>{false, false, false, false, true};
    }

    void layouts()
    {
        QFETCH(ConversationLayoutState::Inputs, inputs);
        QFETCH(QString, surface);
        QFETCH(QList<double>, metrics);
        QFETCH(bool, alignBottom);
        QFETCH(QList<bool>, parts);
        const ConversationLayoutState state = ConversationLayoutState::make(inputs);
        QCOMPARE(ConversationLayoutState::surfaceName(state.surface), surface);
        QCOMPARE((QList<double>{state.spacing, state.topPadding, state.bottomPadding}), metrics);
        QCOMPARE(state.horizontalPadding, 30.0);
        QCOMPARE(state.alignBottom, alignBottom);
        QCOMPARE((QList<bool>{state.showsNotices, state.showsErrorLine, state.showsAttachmentsRow,
                              state.showsSearchBox, state.searchBoxInteractive}),
                 parts);
        QCOMPARE(state.fieldFocused, !inputs.hidesSearchInput);
    }

    void questionField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("canSend");
        QTest::addColumn<bool>("suggestions");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("askBesideMicrophone");

        QTest::newRow("empty") << "" << 0 << false << false << false << true << "microphone" << false;
        QTest::newRow("only spaces: no prompts, nothing to send") << "   " << 0 << false << false << false << false
                                                                 << "microphone" << false;
        QTest::newRow("a question") << "hello" << 0 << false << false << true << false << "ask" << false;
        QTest::newRow("attachments alone: microphone and ask") << "" << 2 << false << false << true << false
                                                               << "microphone" << true;
        QTest::newRow("streaming: only the stop button") << "typed" << 1 << true << false << true << false << "stop"
                                                         << false;
        QTest::newRow("an error line hides the prompts") << "" << 0 << false << true << false << false << "microphone"
                                                         << false;
    }

    void questionField()
    {
        QFETCH(QString, text);
        QFETCH(int, pending);
        QFETCH(bool, streaming);
        QFETCH(bool, error);
        QFETCH(bool, canSend);
        QFETCH(bool, suggestions);
        QFETCH(QString, control);
        QFETCH(bool, askBesideMicrophone);
        QuestionFieldState field;
        field.inputText = text;
        field.pendingAttachmentCount = pending;
        field.isStreaming = streaming;
        field.hasErrorText = error;
        QCOMPARE(field.canSend(), canSend);
        QCOMPARE(field.sendsOnSubmit(), canSend && !streaming);
        QCOMPARE(field.showsSuggestions(), suggestions);
        QCOMPARE(QuestionFieldState::controlName(field.control()), control);
        QCOMPARE(field.asksBesideMicrophone(), askBesideMicrophone);
        field.mode = ConversationDisplayMode::wave;
        QVERIFY(!field.showsSuggestions());
    }

    void microphoneTooltip()
    {
        QuestionFieldState field;
        QCOMPARE(field.microphoneTooltip(), QStringLiteral("Dictation unavailable"));
        field.voiceAvailable = true;
        QCOMPARE(field.microphoneTooltip(), QStringLiteral("Dictate"));
    }

    void removingKeepsTheOthersInOrder()
    {
        QList<Attachment> attachments(3);
        for (Attachment &attachment : attachments)
            attachment.id = QUuid::createUuid();
        const QList<Attachment> left = QuestionFieldState::removing(attachments, attachments.at(1).id);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(0).id, attachments.at(0).id);
        QCOMPARE(left.at(1).id, attachments.at(2).id);
        QCOMPARE(QuestionFieldState::removing(attachments, QUuid::createUuid()).size(), 3);
    }

    // A field 14 lines of 25 tall; the caret's line is 25 tall.
    void theFieldScrollsToTheCaretsLine_data()
    {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("textHeight");
        QTest::addColumn<double>("caretTop");
        QTest::addColumn<double>("scrolled");
        QTest::newRow("short text") << 0.0 << 100.0 << 75.0 << 0.0;
        QTest::newRow("caret on the last line shown") << 0.0 << 500.0 << 325.0 << 0.0;
        QTest::newRow("caret a line below") << 0.0 << 500.0 << 350.0 << 25.0;
        QTest::newRow("caret at the end") << 25.0 << 500.0 << 475.0 << 150.0;
        QTest::newRow("caret in view stays") << 150.0 << 500.0 << 300.0 << 150.0;
        QTest::newRow("caret above") << 150.0 << 500.0 << 100.0 << 100.0;
        QTest::newRow("caret back at the start") << 150.0 << 500.0 << 0.0 << 0.0;
        QTest::newRow("text shortened under the field") << 150.0 << 200.0 << 175.0 << 0.0;
        QTest::newRow("text shortened, still scrolling") << 150.0 << 400.0 << 375.0 << 50.0;
    }
    void theFieldScrollsToTheCaretsLine()
    {
        QFETCH(double, offset);
        QFETCH(double, textHeight);
        QFETCH(double, caretTop);
        QFETCH(double, scrolled);
        QList<QuestionFieldState::Line> lines;
        for (double top = 0; top < textHeight; top += 25)
            lines << QuestionFieldState::Line{top, 25};
        const double field = QuestionFieldState::fieldHeight(lines, textHeight, 25);
        QCOMPARE(field, std::min(textHeight, 350.0));
        const QuestionFieldState::Line caret = QuestionFieldState::caretLine(lines, caretTop, 25);
        QCOMPARE(caret.top, caretTop);
        QCOMPARE(QuestionFieldState::scrollToCaret(offset, field, textHeight, caret), scrolled);
    }

    // Lines of Latin (25) and Japanese (29, its fallback font's): the field
    // holds 14 whole lines of whichever come first, and the caret's line is
    // scrolled into view whole.
    void theFieldMeasuresTheLinesAsLaidOut()
    {
        QList<QuestionFieldState::Line> lines;
        double top = 0;
        for (int i = 0; i < 20; ++i) {
            const double height = i % 2 ? 29 : 25;
            lines << QuestionFieldState::Line{top, height};
            top += height;
        }
        QCOMPARE(QuestionFieldState::fieldHeight(lines.first(14), 7 * 25 + 7 * 29, 25), 7 * 25.0 + 7 * 29);
        const double field = QuestionFieldState::fieldHeight(lines, top, 25);
        QCOMPARE(field, 7 * 25.0 + 7 * 29);
        QCOMPARE(QuestionFieldState::fieldHeight({}, 25, 25), 25.0);
        // The caret on the last line (a Japanese one), then between lines.
        const QuestionFieldState::Line last = QuestionFieldState::caretLine(lines, lines.last().top, 25);
        QCOMPARE(last.height, 29.0);
        QCOMPARE(QuestionFieldState::scrollToCaret(0, field, top, last), top - field);
        QCOMPARE(QuestionFieldState::caretLine(lines, lines[3].top + 0.3, 25).top, lines[3].top);
        // Past the text: a line of the field's own font.
        QCOMPARE(QuestionFieldState::caretLine(lines, top + 4, 25).height, 25.0);
    }

    void answerArea_data()
    {
        QTest::addColumn<int>("widgets");
        QTest::addColumn<double>("bottomPadding");
        QTest::newRow("one widget") << 1 << 6.0;
        QTest::newRow("two widgets") << 2 << 2.0;
    }

    void answerArea()
    {
        QFETCH(int, widgets);
        QFETCH(double, bottomPadding);
        QList<NotchWidget> list(widgets);
        const ResponseLayout layout = ResponseLayout::plan(list, false, QFont(), QRectF(0, 0, 1440, 900));
        QCOMPARE(AnswerAreaModel::widgetRowBottomPadding(layout), bottomPadding);
        QCOMPARE(AnswerAreaModel::widgetContentWidth(layout), layout.width - 100);
    }

    void activityLine()
    {
        QCOMPARE(AnswerAreaModel::statusText(std::nullopt), QStringLiteral("Thinking\u2026"));
        QCOMPARE(AnswerAreaModel::statusText(QStringLiteral("Reading your calendar")),
                 QStringLiteral("Reading your calendar"));
        QCOMPARE(AnswerAreaModel::tapAction(true), AnswerAreaModel::TapAction::endQuestion);
        QCOMPARE(AnswerAreaModel::tapAction(false), AnswerAreaModel::TapAction::cancelTurn);
        QCOMPARE(AnswerAreaModel::resultTopPadding(true), 0.0);
        QCOMPARE(AnswerAreaModel::resultTopPadding(false), 6.0);
    }
};

QTEST_GUILESS_MAIN(ConversationLayoutTest)
#include "ConversationLayoutTest.moc"
