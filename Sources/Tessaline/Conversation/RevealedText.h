#pragma once

#include "Tessaline/Conversation/ResponseReveal.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <vector>

class QQuickItem;
class QQuickWindow;
class QTextCursor;
class QTextDocument;

namespace Tessaline {

// Draws a revealed answer into a text edit's document: the plain text of
// the answer's Markdown with its inline styles, each token in the base
// colour at its opacity behind the head. Text appended (append()) replaces
// only the part of the document that the new text restyled, usually the
// new text alone, which goes in already in its tokens' colours; a move of
// the head formats only the tokens whose opacity changed, neighbours of one
// opacity in one edit.
//
// Every edit of the document lays out again the paragraphs it touched, on
// the thread that draws the window, so the work goes in in steps of bounded
// time: a step takes pieces of at most `pieceCharacters` of new text and
// `pieceTokens` tokens of the head's way until `stepBudget` is spent. Once
// the text edit is on a window that draws, a step runs once per frame, just
// before the frame is drawn, taking in whatever arrived since the last;
// without one, steps follow each other from the event loop (the first at
// once). A long answer, or a long piece
// of one, reaches the document over several frames and the window keeps
// drawing and taking input meanwhile. A long text also tells its text edit
// to make drawing nodes only for what its viewport shows. The view keeps
// the text edit read-only and selectable; the document keeps no undo
// history.
class RevealedText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(double head READ head WRITE setHead NOTIFY headChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(double lineSpacing READ lineSpacing WRITE setLineSpacing NOTIFY lineSpacingChanged)
public:
    // What one piece of a step puts into the document at most: characters
    // of new text, and tokens formatted for the head (a layout of about a
    // millisecond each on a desktop machine). A step goes on taking pieces
    // until it has spent its budget, so a slow machine takes fewer.
    static constexpr qsizetype pieceCharacters = 2 * 1024;
    static constexpr int pieceTokens = 256;
    static constexpr std::chrono::milliseconds stepBudget{12};
    // Longer texts have their text edit draw only what its viewport shows
    // (the text edit's own rule for a text set on it).
    static constexpr qsizetype viewportDrawingLength = 10000;

    explicit RevealedText(QObject *parent = nullptr);

    [[nodiscard]] QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] double head() const { return m_head; }
    void setHead(double head);
    [[nodiscard]] const QColor &color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] const QFont &font() const { return m_font; }
    void setFont(const QFont &font);
    [[nodiscard]] double lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(double spacing);

    // Appends `added` to the text, which held `from` characters before it;
    // false (and nothing changes) when the text holds another number.
    Q_INVOKABLE bool append(qsizetype from, const QString &added);

    // Whether the document shows the whole text at the head, with nothing
    // waiting for a step.
    [[nodiscard]] bool isDrawn() const;
    // Takes every step now, one after the other (for measurements).
    void drawEverything();

    // The opacity each token is drawn at now (for tests); what waits for
    // the next step is not in it yet.
    [[nodiscard]] QList<double> tokenOpacities() const { return {m_opacities.begin(), m_opacities.end()}; }
    // How many tokens the last move of the head or the last append formatted.
    [[nodiscard]] int lastFormattedTokens() const { return m_lastFormatted; }

Q_SIGNALS:
    void documentChanged();
    void textChanged();
    void headChanged();
    void colorChanged();
    void fontChanged();
    void lineSpacingChanged();

private:
    [[nodiscard]] QTextDocument *textDocument() const;
    [[nodiscard]] QQuickItem *textEdit() const;
    // Starts the document afresh from the whole text.
    void rebuild();
    // Asks for the next step: on the next frame of the text edit's window
    // when it draws, else from the event loop (or at once when `now`).
    void schedule(bool now = false);
    // One step: what the text and the head still need, piece by piece
    // within the step's budget; asks for the next one while something
    // waits.
    void step();
    // Styles the text not styled yet and queues what changed for drawing.
    void style(qsizetype limit);
    // Draws waiting text, at most `limit` characters of it.
    void draw(qsizetype limit);
    // Moves the drawn head towards the head, formatting at most `limit`
    // tokens.
    void moveHead(int limit);
    // Puts styled plain text from plain position `from` on into the
    // document and the tokens, replacing what it held from there.
    void apply(qsizetype from, const ResponseReveal::Styled &tail);
    // Formats the tokens from `low` to `high` (token numbers, either end
    // loose) whose opacity at the drawn head changed.
    void reveal(double low, double high);
    // The base colour at opacity `shown`.
    [[nodiscard]] QColor shownColour(double shown) const;
    // Gives the tokens from `first` to before `end` the opacity the first
    // of them has.
    void formatTokens(QTextCursor &cursor, std::size_t first, std::size_t end) const;
    // Where a position of the plain text is in the document: a carriage
    // return and the line feed after it are one paragraph break there.
    [[nodiscard]] int documentPosition(qsizetype plain) const;

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    double m_head = 0;
    QColor m_color = Qt::white;
    QFont m_font;
    double m_lineSpacing = 0;

    // The characters of the text given to the stream so far.
    qsizetype m_styled = 0;
    ResponseReveal::StyledStream m_stream;
    // Styled plain text from plain position `m_waitingFrom` on that the
    // document does not hold yet (it holds other text from there on when a
    // later piece restyled it).
    ResponseReveal::Styled m_waiting;
    qsizetype m_waitingFrom = 0;
    // The head the document is drawn at.
    double m_drawnHead = 0;
    QPointer<QQuickWindow> m_frameWindow;
    bool m_stepPending = false;
    bool m_stepQueued = false;

    // The plain text as the document holds it, from `m_plainStart` on: the
    // token that a change may still cut and those after it.
    QString m_plain;
    qsizetype m_plainStart = 0;
    // The line feeds of the drawn plain text that follow a carriage return
    // (the document holds no character for them), in order.
    std::vector<qsizetype> m_joinedLineFeeds;
    // Where each token starts in the plain text, and one past the last.
    std::vector<int> m_tokenStarts;
    std::vector<double> m_opacities;
    int m_lastFormatted = 0;
};

} // namespace Tessaline
