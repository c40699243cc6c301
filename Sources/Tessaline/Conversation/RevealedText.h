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

class QTextDocument;

namespace Tessaline {

// Draws a revealed answer into a text edit's document: the plain text of
// the answer's Markdown with its inline styles, each token in the base
// colour at its opacity behind the head. A change of the text lays the
// document out afresh; a move of the head formats only the tokens whose
// opacity changed, so a long answer costs little per step. The view keeps
// the text edit read-only and selectable.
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

    // The opacity each token is drawn at now (for tests).
    [[nodiscard]] QList<double> tokenOpacities() const { return {m_opacities.begin(), m_opacities.end()}; }
    // How many tokens the last move of the head formatted.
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
    // Formats the tokens whose opacity changed: all, or those from `low` to
    // `high` (token numbers, either end loose).
    void reveal(bool everyToken, double low = 0, double high = 0);

    QPointer<QQuickTextDocument> m_document;
    QString m_text;
    double m_head = 0;
    QColor m_color = Qt::white;
    QFont m_font;
    double m_lineSpacing = 0;

    ResponseReveal::Styled m_styled;
    // Where each token starts in the plain text, and one past the last.
    std::vector<int> m_tokenStarts;
    std::vector<double> m_opacities;
    int m_lastFormatted = 0;
};

} // namespace Tessaline
