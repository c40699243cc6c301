#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// Cuts the growing text of an answer into phrases to speak: a short opening
// phrase as early as possible (at most six words, or four or more released
// early by flushOpening()), then phrases up to a sentence end or 28 words.
// A phrase ends only at white space (Unicode White_Space, line breaks
// included) after ".", "!", "?" or ";", or after the word limit, so "3.5"
// or a full stop at the very end of the text never ends one. Characters are
// user-perceived characters (ICU grapheme clusters). A value; main thread.
class ResponseSpeechTextBuffer
{
public:
    static constexpr int openingWordLimit = 5;
    static constexpr int phraseWordLimit = 28;
    static constexpr int openingFlushWords = 4;

    // Adds text and returns every phrase now complete, in order.
    [[nodiscard]] QStringList append(const QString &text);
    // Before the first phrase: the words received so far up to the last
    // white space, when there are at least four of them.
    [[nodiscard]] std::optional<QString> flushOpening();
    // The rest of the text as the last phrase; empties the buffer.
    [[nodiscard]] std::optional<QString> finish();

    [[nodiscard]] const QString &pending() const { return m_pending; }
    [[nodiscard]] bool emittedOpening() const { return m_emittedOpening; }

    // White space as the buffer counts it, and a text trimmed of it.
    [[nodiscard]] static bool isWhiteSpace(char32_t character);
    [[nodiscard]] static QString trimmed(const QString &text);

private:
    // Where the next phrase ends (just after a white-space character), in
    // UTF-16 units of the pending text.
    [[nodiscard]] std::optional<qsizetype> boundary() const;

    QString m_pending;
    bool m_emittedOpening = false;
};

} // namespace Tessaline
