#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

// The words of the live transcript line: the last 24 words of the partial
// transcript, each identified by its position in the whole transcript, so
// that new words are new rows at the end, a revision that keeps the number
// of words changes texts in place, and the oldest shown word leaves the
// front once there are more than 24. It also places the "Listening…" label
// and tells when the line becomes full. Main thread.
class TranscriptWordModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The transcript's words belong to the conversation view.")
    Q_PROPERTY(QString transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
    Q_PROPERTY(bool hasWords READ hasWords NOTIFY wordsChanged)
    Q_PROPERTY(int lastWordId READ lastWordId NOTIFY wordsChanged)
    Q_PROPERTY(QString accessibleText READ accessibleText NOTIFY wordsChanged)
public:
    static constexpr int maximumWords = 24;
    // Between the label and the first shown word.
    static constexpr double labelGap = 10;

    enum Role { WordIdRole = Qt::UserRole + 1, TextRole };

    struct Word
    {
        int id = 0;
        QString text;
        friend bool operator==(const Word &, const Word &) = default;
    };

    explicit TranscriptWordModel(QObject *parent = nullptr);

    // The words of a transcript: split at every run of white space, the
    // last 24 kept with their positions.
    [[nodiscard]] static QList<Word> wordsOf(const QString &transcript);
    // Where the label stands in a line `width` wide: centred without words,
    // else `labelGap` left of the words but never right of the centre.
    [[nodiscard]] static double labelX(double width, double labelWidth, double wordsWidth, bool hasWords);

    [[nodiscard]] const QString &transcript() const { return m_transcript; }
    void setTranscript(const QString &transcript);
    [[nodiscard]] const QList<Word> &words() const { return m_words; }
    [[nodiscard]] bool hasWords() const { return !m_words.isEmpty(); }
    [[nodiscard]] int lastWordId() const { return m_words.isEmpty() ? -1 : m_words.last().id; }
    // The shown words joined by spaces, or "Listening".
    [[nodiscard]] QString accessibleText() const;

    // The line's layout: the label's place for the view.
    Q_INVOKABLE double labelX(double width, double labelWidth, double wordsWidth) const
    {
        return labelX(width, labelWidth, wordsWidth, hasWords());
    }
    // Each layout of the line: `becameFull` when the words and the label
    // stop fitting, once per change from fitting to not fitting; the first
    // layout of a line only sets where it starts from.
    Q_INVOKABLE void noteLayout(double width, double labelWidth, double wordsWidth);
    // A new line comes on screen.
    Q_INVOKABLE void restartLine() { m_fullKnown = false; }

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void transcriptChanged();
    void wordsChanged();
    void becameFull();

private:
    QString m_transcript;
    QList<Word> m_words;
    bool m_fullKnown = false;
    bool m_full = false;
};

} // namespace Tessaline
