#include "Tessaline/Conversation/TranscriptWordModel.h"

#include <algorithm>

namespace Tessaline {

TranscriptWordModel::TranscriptWordModel(QObject *parent) : QAbstractListModel(parent) {}

QList<TranscriptWordModel::Word> TranscriptWordModel::wordsOf(const QString &transcript)
{
    QStringList pieces;
    QString current;
    for (const QChar c : transcript) {
        if (c.isSpace()) {
            if (!current.isEmpty())
                pieces << std::exchange(current, QString());
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        pieces << current;
    QList<Word> words;
    const qsizetype first = std::max<qsizetype>(0, pieces.size() - maximumWords);
    for (qsizetype position = first; position < pieces.size(); ++position)
        words << Word{int(position), pieces.at(position)};
    return words;
}

double TranscriptWordModel::labelX(double width, double labelWidth, double wordsWidth, bool hasWords)
{
    const double centred = (width - labelWidth) * 0.5;
    if (!hasWords)
        return centred;
    return std::min(width - wordsWidth - labelGap - labelWidth, centred);
}

void TranscriptWordModel::setTranscript(const QString &transcript)
{
    if (m_transcript == transcript)
        return;
    m_transcript = transcript;
    Q_EMIT transcriptChanged();

    const QList<Word> next = wordsOf(transcript);
    if (next == m_words)
        return;
    // Rows are words by position: those no longer shown leave at the
    // front or the end, kept ones change text in place, new ones join the
    // end.
    const int oldFirst = m_words.isEmpty() ? 0 : m_words.first().id;
    const int newFirst = next.isEmpty() ? 0 : next.first().id;
    const int oldEnd = m_words.isEmpty() ? oldFirst : m_words.last().id + 1;
    const int newEnd = next.isEmpty() ? newFirst : next.last().id + 1;
    const int keptFirst = std::max(oldFirst, newFirst);
    const int keptEnd = std::min(oldEnd, newEnd);
    if (keptFirst >= keptEnd) {
        beginResetModel();
        m_words = next;
        endResetModel();
        Q_EMIT wordsChanged();
        return;
    }
    if (oldFirst < keptFirst) {
        beginRemoveRows({}, 0, keptFirst - oldFirst - 1);
        m_words.remove(0, keptFirst - oldFirst);
        endRemoveRows();
    }
    if (oldEnd > keptEnd) {
        const int from = keptEnd - keptFirst;
        beginRemoveRows({}, from, int(m_words.size()) - 1);
        m_words.resize(from);
        endRemoveRows();
    }
    for (int row = 0; row < m_words.size(); ++row) {
        const Word &fresh = next.at(row + (keptFirst - newFirst));
        if (m_words.at(row).text != fresh.text) {
            m_words[row].text = fresh.text;
            Q_EMIT dataChanged(index(row), index(row), {TextRole});
        }
    }
    if (newEnd > keptEnd) {
        const int from = int(m_words.size());
        beginInsertRows({}, from, from + (newEnd - keptEnd) - 1);
        for (int id = keptEnd; id < newEnd; ++id)
            m_words << next.at(id - newFirst);
        endInsertRows();
    }
    Q_EMIT wordsChanged();
}

QString TranscriptWordModel::accessibleText() const
{
    if (m_words.isEmpty())
        return QStringLiteral("Listening");
    QStringList texts;
    for (const Word &word : m_words)
        texts << word.text;
    return texts.join(u' ');
}

void TranscriptWordModel::noteLayout(double width, double labelWidth, double wordsWidth)
{
    const bool full = hasWords() && labelX(width, labelWidth, wordsWidth) < 0;
    const bool wasFull = std::exchange(m_full, full);
    if (!std::exchange(m_fullKnown, true))
        return;
    if (full && !wasFull)
        Q_EMIT becameFull();
}

int TranscriptWordModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_words.size());
}

QVariant TranscriptWordModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_words.size())
        return {};
    const Word &word = m_words.at(index.row());
    switch (role) {
    case WordIdRole: return word.id;
    case TextRole:
    case Qt::DisplayRole: return word.text;
    default: return {};
    }
}

QHash<int, QByteArray> TranscriptWordModel::roleNames() const
{
    return {{WordIdRole, "wordId"}, {TextRole, "text"}};
}

} // namespace Tessaline
