#pragma once

#include "Tessaline/Conversation/ConversationDisplayMode.h"
#include "Tessaline/Turn/ChatModels.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QUuid>

class QTextDocument;

namespace Tessaline {

// The question field's tests and its right-hand control: what the field
// holds decides whether a question can be sent, whether the example prompts
// show, and whether the stop button, the ask pill or the microphone stands at
// its end; and how tall the field stands and where it scrolls to. Pure
// functions of what the conversation and the field's text say.
struct QuestionFieldState
{
    // The field grows with its text up to this many lines, then scrolls.
    static constexpr int maximumLines = 14;

    // What stands at the field's right end.
    enum class Control { stop, ask, microphone };

    QString inputText;
    int pendingAttachmentCount = 0;
    bool isStreaming = false;
    bool hasErrorText = false;
    ConversationDisplayMode mode = ConversationDisplayMode::input;
    bool voiceAvailable = false;

    // The text without its surrounding white space is not empty.
    [[nodiscard]] bool hasTypedText() const { return !inputText.trimmed().isEmpty(); }
    [[nodiscard]] bool canSend() const { return hasTypedText() || pendingAttachmentCount > 0; }
    // The input face with an empty field (a lone space counts as text),
    // nothing pending and no error line.
    [[nodiscard]] bool showsSuggestions() const
    {
        return mode == ConversationDisplayMode::input && inputText.isEmpty() && pendingAttachmentCount == 0
            && !hasErrorText;
    }
    // Return and the ask pill send only this.
    [[nodiscard]] bool sendsOnSubmit() const { return canSend() && !isStreaming; }
    [[nodiscard]] Control control() const
    {
        if (isStreaming)
            return Control::stop;
        if (hasTypedText())
            return Control::ask;
        return Control::microphone;
    }
    // Beside the microphone: the ask pill, when attachments wait alone.
    [[nodiscard]] bool asksBesideMicrophone() const { return control() == Control::microphone && canSend(); }
    [[nodiscard]] QString microphoneTooltip() const
    {
        return voiceAvailable ? QStringLiteral("Dictate") : QStringLiteral("Dictation unavailable");
    }

    // One line as the text edit laid it out: its top and its pitch, down to
    // the next line's top (the last line's down to the end of the text).
    struct Line
    {
        double top = 0;
        double height = 0;
    };

    // How tall a text edit lays out a line of `font` alone (its ascent,
    // descent and leading, which the layout rounds up to a whole pixel):
    // the empty field's height.
    [[nodiscard]] static double lineHeight(const QFont &font);
    // The lines of a text edit's document as laid out, top to bottom. A line
    // is as tall as the tallest font it holds: a line of Japanese, set in
    // the fallback font, stands taller than one of Latin letters.
    [[nodiscard]] static QList<Line> lines(const QTextDocument &document);
    // The field's height over text laid out in `lines`, `textHeight` tall in
    // all: the whole text up to `maximumLines` lines, else down to the foot
    // of the last line that fits in `maximumLines`; never below
    // `emptyHeight`, an empty line's.
    [[nodiscard]] static double fieldHeight(const QList<Line> &lines, double textHeight, double emptyHeight);
    // The laid-out line that holds the caret at `caretTop`; a line
    // `fallbackHeight` tall there when the layout has none.
    [[nodiscard]] static Line caretLine(const QList<Line> &lines, double caretTop, double fallbackHeight);
    // Where a field `fieldHeight` tall over text `textHeight` tall scrolls
    // to from `offset` so that the caret's whole line is in view: the least
    // move that shows it, never past either end of the text.
    [[nodiscard]] static double scrollToCaret(double offset, double fieldHeight, double textHeight, const Line &caret);

    [[nodiscard]] static QString controlName(Control control);
    // The list without the attachment of that id, the others in order.
    [[nodiscard]] static QList<Attachment> removing(const QList<Attachment> &attachments, const QUuid &id);
};

} // namespace Tessaline
