#pragma once

// What the card engine's parts share: the cut-off dates, the calendar card
// kinds, the plain card and the sentences its cards show on failure.
#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Backend/BackendClient.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

TESSALINE_DECLARE_LOGGING_CATEGORY(lcProactive)

namespace Tessaline::ProactiveEngine {

inline const QDateTime &distantPast()
{
    static const QDateTime past(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    return past;
}

// The expiry of a card that stays until it is dismissed.
inline const QDateTime &distantFuture()
{
    static const QDateTime future = QDateTime::fromSecsSinceEpoch(64092211200LL, QTimeZone::utc());
    return future;
}

inline double secondsBetween(const QDateTime &from, const QDateTime &to)
{
    return double(from.msecsTo(to)) / 1000.0;
}

inline bool isCalendarKind(ProactiveKind kind)
{
    switch (kind) {
    case ProactiveKind::meeting:
    case ProactiveKind::morning:
    case ProactiveKind::wrapup:
    case ProactiveKind::evening:
    case ProactiveKind::conflict:
    case ProactiveKind::invite:
    case ProactiveKind::noVideo:
    case ProactiveKind::focus:
        return true;
    default:
        return false;
    }
}

inline ProactiveCandidate plainCandidate(QString id, ProactiveKind kind, QString source, QString title, QString detail,
                                  QDateTime expires)
{
    ProactiveCandidate card;
    card.id = std::move(id);
    card.kind = kind;
    card.source = std::move(source);
    card.title = std::move(title);
    card.detail = std::move(detail);
    card.expires = std::move(expires);
    return card;
}

inline QString plural(qint64 count, const QString &word, bool pluralUnlessOne = true)
{
    Q_UNUSED(pluralUnlessOne);
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

// The error text of a brief for the card: the backend's own sentence.
inline QString briefSentence(const BackendClient::BriefFailure &failure)
{
    if (const auto *server = std::get_if<BackendError>(&failure))
        return server->description();
    if (const auto *auth = std::get_if<AuthStore::AuthError>(&failure))
        return auth->description();
    if (const auto *transport = std::get_if<TransportError>(&failure))
        return BackendError::connectionFailed(transport->description).description();
    return QStringLiteral("Couldn't prepare this summary. Try again shortly.");
}

inline const QString unavailableSentence = QStringLiteral("This source is unavailable. Check your connection and try again.");
inline const QString staleSentence =
    QStringLiteral("This meeting changed or already started. Check your calendar for the latest details.");

} // namespace Tessaline::ProactiveEngine
