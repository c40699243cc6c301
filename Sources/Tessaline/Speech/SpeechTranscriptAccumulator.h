#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// Turns the recogniser's repeated views of an utterance into one growing
// transcript. The recogniser reports the whole segment in progress again and
// again (growing, revising words, and after a pause sometimes starting over
// with only the new words); `committed` is the settled text, `current` the
// latest view of the part in progress. A plain value.
struct SpeechTranscriptAccumulator
{
    QString committed;
    QString current;

    // `committed` and `current` joined by one space (whichever is there).
    [[nodiscard]] QString text() const;

    // Takes the recogniser's new partial text. After a pause (the caller
    // decides), a text that is no revision of `current` starts a new phrase
    // and `current` is settled first; otherwise the new text replaces
    // `current`. Blank text changes nothing. Returns text().
    QString updateCurrent(const QString &partial, bool afterPause);

    // Settles `current`, reconciled with the recogniser's final text when
    // one is given, and returns the new `committed`.
    QString commitCurrent(const std::optional<QString> &finalText = std::nullopt);

    // The lower-cased runs of letters and numbers of a text.
    [[nodiscard]] static QStringList words(const QString &text);
    [[nodiscard]] static int longestCommonSubsequenceCount(const QStringList &a, const QStringList &b);
    // Whether `incoming` revises `old` rather than starting something new.
    [[nodiscard]] static bool looksLikeRevision(const QString &old, const QString &incoming);
    // The final text when it grows or lightly corrects `current`; `current`
    // when the final text would shrink it or says something else.
    [[nodiscard]] static QString reconciledFinal(const QString &current, const QString &incoming);
};

} // namespace Tessaline
