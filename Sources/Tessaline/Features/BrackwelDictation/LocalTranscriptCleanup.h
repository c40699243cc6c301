#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace Tessaline {

// The fixed rules that clean a dictated English transcript without a
// language model, and the guard that decides whether the local model's
// rewrite may replace the rule text. Pure functions over UTF-16 text; the
// patterns and word tables are built once, on first use, from any thread.
// Lengths and counts are user-perceived characters.
class LocalTranscriptCleanup
{
public:
    LocalTranscriptCleanup() = delete;

    // Removes hesitations ("uh", "um", "er", "hm", …, not "mm" after a
    // number), filler phrases (", like,", ", you know") and stuttered short
    // words ("the the", "I, I"), squeezes runs of spaces and tabs, trims,
    // and gives back a capital first letter that the removal took away.
    [[nodiscard]] static QString removingFillers(const QString &text);

    // Writes spoken numbers as digits (the dictation number rules), then
    // keeps only the corrected value of each spoken self-correction whose
    // two values are both numbers or both names ("3 actually 4" → "4",
    // "Paris, sorry, Berlin" → "Berlin"), until nothing changes.
    [[nodiscard]] static QString resolveCorrections(const QString &text);

    // One spoken shopping request of three or more items ("I need to buy
    // eggs, milk and bread from the store.") as one "- Item" line per item;
    // any other text unchanged.
    [[nodiscard]] static QString shoppingList(const QString &text);

    // Whether `candidate`, the model's cleaned answer, may replace
    // `reference`, the rule text: not much longer, the same quantities, no
    // negation dropped or added (unless the reference corrects itself), a
    // question kept a question, no pronoun added, and content words neither
    // lost nor added beyond the allowed shares.
    [[nodiscard]] static bool keepsMeaning(const QString &reference, const QString &candidate);

    // The rule text of a finished dictation: the transcript without its
    // fillers, with its corrections resolved and its numbers written. What
    // the clean-up worker is given.
    [[nodiscard]] static QString ruleText(const QString &transcript);

    // The text a dictation delivers, from its rule text and the worker's
    // answer: the rules again over both, the answer without "<dictation>"
    // tags, the answer when the guard keeps it and the rule text otherwise,
    // then the shopping-list form.
    [[nodiscard]] static QString finalText(const QString &ruleText, const QString &modelText);

    // The guard's word tables, for their tests.
    [[nodiscard]] static const QSet<QString> &grammarWords();
    [[nodiscard]] static int irregularGroupCount();
    // The set of base forms of the content words of a text.
    [[nodiscard]] static QSet<QString> contentWords(const QString &text);
    // The base of a lower-case word: its irregular base, else the word
    // without its first fitting suffix ("ing", "ed", "es", "s", "ly" with
    // more than two characters left).
    [[nodiscard]] static QString baseForm(const QString &word);
};

} // namespace Tessaline
