#include "Tessaline/Turn/BackendError.h"

namespace Tessaline {

QString BackendError::description() const
{
    switch (kind) {
    case Kind::connectionFailed:
        return QStringLiteral("Couldn't reach Tessaline: ") + detail;
    case Kind::server:
        if (code == QLatin1String("rate_limited"))
            return QStringLiteral("Slow down a moment — too many requests.");
        if (code == QLatin1String("no_provider"))
            return QStringLiteral("No AI model is configured on the server.");
        if (code == QLatin1String("unauthenticated"))
            return QStringLiteral("Your session expired — sign in again in Settings.");
        return message;
    case Kind::notSignedIn:
        return QStringLiteral("Sign in to Tessaline in Settings to use the assistant.");
    case Kind::timedOut:
        return QStringLiteral("Tessaline didn't respond in time — try again.");
    }
    return {};
}

} // namespace Tessaline
