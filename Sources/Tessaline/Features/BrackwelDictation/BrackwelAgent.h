#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/TransportError.h"
#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <optional>
#include <variant>

namespace Tessaline {

class AuthStore;

// The backend's writer: an instruction, optionally a text to rewrite, and a
// writing style go to "/v1/dictation/compose"; the text it wrote comes back.
// Stateless; each call runs in its caller's coroutine on the main thread.
namespace BrackwelAgent {

// A failure whose sentence callers show unchanged.
struct AgentError
{
    enum class Kind { requestFailed, signInRequired, emptyResult };
    Kind kind = Kind::requestFailed;
    // requestFailed: the backend's message or the status sentence.
    QString message;

    [[nodiscard]] QString description() const;
    friend bool operator==(const AgentError &, const AgentError &) = default;
};

// A success whose body is not an object with a text "text".
struct DecodingError
{
    QString description;
    friend bool operator==(const DecodingError &, const DecodingError &) = default;
};

// Transport failures (time-out, no connection, cancellation) pass on as
// they are.
using Error = std::variant<AgentError, TransportError, DecodingError>;
[[nodiscard]] QString describe(const Error &error);

inline const QString signInRequiredMessage = QStringLiteral("Sign in to Tessaline to continue.");
inline const QString emptyResultMessage = QStringLiteral("Brackwel returned no text.");
// How much of a selected text is sent, in user-perceived characters.
inline constexpr qsizetype selectedTextLimit = 50000;

// The body posted: "instruction", "style" and, when a text is given (even
// an empty one), its first 50,000 user-perceived characters as
// "selected_text".
[[nodiscard]] QJsonObject body(const QString &instruction, const std::optional<QString> &selectedText,
                               DictationWritingStyle style);
// The sentence of a refused request's body: the "message" of the "error"
// object, a text "detail", the "message" of the "detail" object, else
// "Brackwel request failed (<status>).".
[[nodiscard]] QString refusalMessage(const QByteArray &body, int status);
// The text of a success's body: its "text", trimmed; a body without a text
// "text" is a DecodingError, a blank one emptyResult.
[[nodiscard]] std::expected<QString, Error> composedText(const QByteArray &body);

// The composed text, trimmed and never empty. Without an account, or when
// its token can't be had, nothing is sent (signInRequired). The request may
// take `timeout` on the session's clock.
[[nodiscard]] QCoro::Task<std::expected<QString, Error>> compose(QString instruction, std::optional<QString> selectedText,
                                                                 DictationWritingStyle style, QPointer<AuthStore> auth,
                                                                 Duration timeout, CancellationHandle cancel = {});

} // namespace BrackwelAgent

} // namespace Tessaline
