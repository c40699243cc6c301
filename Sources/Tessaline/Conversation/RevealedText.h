#pragma once

#include "Tessaline/Conversation/ResponseReveal.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QQuickTextDocument>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

class QQuickWindow;
class QTextCursor;
class QTextDocument;

namespace Tessaline {

// Draws a revealed answer into a text edit's document: the plain text of
// the answer's Markdown with its inline styles, each token in the base
// colour at its opacity behind the head. A new text lays the document out
// afresh; text appended to it (append()) replaces only the part of the
// document that the new text restyled, usually the new text alone, which
// goes in already in its tokens' colours; a move of the head formats only
// the tokens whose opacity changed, neighbours of one opacity in one edit.
// So a long answer costs little per step and per streamed piece. Once the text edit is on a window that draws, the
// appended text and the head's moves reach the document once per frame,
// just before it is drawn, however many arrived since the last: every edit
// of a block lays the whole block out again. The view keeps the text edit
// read-only and selectable; the document keeps no undo history.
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

    // The opacity each token is drawn at now (for tests); what waits for
    // the next frame is not in it yet.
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
    void rebuild();
    // Puts a change of the styled text into the document and the tokens.
    void apply(const ResponseReveal::StyledStream::Change &change);
    // Formats the tokens whose opacity changed: all, or those from `low` to
    // `high` (token numbers, either end loose).
    void reveal(bool everyToken, double low = 0, double high = 0);
    // Puts what waits into the document now, or on the next frame of the
    // text edit's window when it draws.
    void schedule();
    void flush();
    // The base colour at opacity `shown`.
    [[nodiscard]] QColor shownColour(double shown) const;
    // Gives the tokens from `first` to before `end` the opacity the first
    // of them has.
    void formatTokens(QTextCursor &cursor, std::size_t first, std::size_t end) const;

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    double m_head = 0;
    QColor m_color = Qt::white;
    QFont m_font;
    double m_lineSpacing = 0;

    // Appended text and a move of the head not in the document yet, and the
    // head the document shows.
    QString m_unapplied;
    bool m_headUnapplied = false;
    double m_appliedHead = 0;
    QPointer<QQuickWindow> m_frameWindow;
    bool m_flushPending = false;

    ResponseReveal::StyledStream m_stream;
    // The plain text as the document holds it, from `m_plainStart` on: the
    // token that a change may still cut and those after it.
    QString m_plain;
    qsizetype m_plainStart = 0;
    // A carriage return ends a line with the line feed after it: such a
    // text is laid out afresh on every change.
    bool m_hasCarriageReturn = false;
    // Where each token starts in the plain text, and one past the last.
    std::vector<int> m_tokenStarts;
    std::vector<double> m_opacities;
    int m_lastFormatted = 0;
};

} // namespace Tessaline
