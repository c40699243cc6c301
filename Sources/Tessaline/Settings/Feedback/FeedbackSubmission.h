#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/BundleInfo.h"
#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/TransportError.h"
#include "Tessaline/Settings/Feedback/FeedbackDraft.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include "Tessaline/Core/Coroutines.h"

#include <expected>
#include <variant>

namespace Tessaline::FeedbackSubmission {

// A refusal with the sentence the caller shows unchanged.
struct Failure
{
    QString message;
    friend bool operator==(const Failure &, const Failure &) = default;
};

// The account store's own errors and the network's are passed on unchanged.
using Error = std::variant<Failure, AuthStore::AuthError, TransportError>;
[[nodiscard]] QString describe(const Error &error);

// True once a note was sent, from the settings page or the quit card.
inline const QString sentKey = QStringLiteral("Tessaline.feedback.sent");

inline const QString accountChangedMessage = QStringLiteral("Your account changed. Sign in to send this draft.");
inline const QString unreachableMessage = QStringLiteral("Couldn’t reach Tessaline. Your draft is safe; try again.");
inline const QString signInAgainMessage = QStringLiteral("Sign in again to send feedback. Your draft is safe.");
inline const QString unavailableMessage =
    QStringLiteral("Feedback isn’t available yet. Your draft is safe; try again later.");
inline const QString rateLimitedMessage = QStringLiteral("Please wait a moment, then send your note again.");
inline const QString notSentMessage = QStringLiteral("Couldn’t send your note. Your draft is safe; try again.");

// The five members sent: "submission_id", the trimmed "title" and
// "message", "app_version" and "app_build".
[[nodiscard]] QJsonObject body(const FeedbackDraft &draft, const BundleInfo &bundle = BundleInfo::declared());

// Sends the draft for `account` (the lower-cased e-mail it was written
// under) with the account's bearer token; succeeds only when the backend
// confirms it received this draft. Cancelling stops the wait for the token
// and aborts the request.
[[nodiscard]] QCoro::Task<std::expected<void, Error>> send(FeedbackDraft draft, QPointer<AuthStore> auth,
                                                            QString account, CancellationHandle cancel = {});

} // namespace Tessaline::FeedbackSubmission
