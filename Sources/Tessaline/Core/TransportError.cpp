#include "Tessaline/Core/TransportError.h"

#include <QWebSocket>

namespace Tessaline {

TransportError TransportError::fromNetworkReply(QNetworkReply::NetworkError error, const QString &description)
{
    auto code = [error]() -> int {
        switch (error) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::ProxyConnectionRefusedError:
            return cannotConnectToHost;
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::ProxyConnectionClosedError:
            return networkConnectionLost;
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyNotFoundError:
            return cannotFindHost;
        case QNetworkReply::TimeoutError:
        case QNetworkReply::ProxyTimeoutError:
            return timedOut;
        case QNetworkReply::OperationCanceledError:
            return cancelled;
        case QNetworkReply::SslHandshakeFailedError:
            return secureConnectionFailed;
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
            return notConnectedToInternet;
        case QNetworkReply::BackgroundRequestNotAllowedError:
            return dataNotAllowed;
        case QNetworkReply::TooManyRedirectsError:
        case QNetworkReply::InsecureRedirectError:
            return tooManyRedirects;
        case QNetworkReply::ProxyAuthenticationRequiredError:
        case QNetworkReply::AuthenticationRequiredError:
            return userAuthenticationRequired;
        case QNetworkReply::ProtocolUnknownError:
            return unsupportedURL;
        case QNetworkReply::ProtocolInvalidOperationError:
            return badURL;
        case QNetworkReply::ProtocolFailure:
            return badServerResponse;
        default:
            return unknown;
        }
    }();
    return {code, description};
}

TransportError TransportError::fromSocket(QAbstractSocket::SocketError error, const QString &description)
{
    auto code = [error]() -> int {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionRefusedError:
            return cannotConnectToHost;
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::ProxyConnectionClosedError:
            return networkConnectionLost;
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::ProxyNotFoundError:
            return cannotFindHost;
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return timedOut;
        case QAbstractSocket::NetworkError:
            return notConnectedToInternet;
        case QAbstractSocket::SslHandshakeFailedError:
        case QAbstractSocket::SslInternalError:
        case QAbstractSocket::SslInvalidUserDataError:
            return secureConnectionFailed;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return userAuthenticationRequired;
        case QAbstractSocket::ProxyProtocolError:
            return badServerResponse;
        case QAbstractSocket::OperationError:
            return cancelled;
        default:
            return unknown;
        }
    }();
    return {code, description};
}

TransportError TransportError::fromWebSocket(const QWebSocket &socket, QAbstractSocket::SocketError error)
{
    if (error == QAbstractSocket::ConnectionRefusedError && !socket.peerAddress().isNull())
        return {badServerResponse, socket.errorString()};
    return fromSocket(error, socket.errorString());
}

} // namespace Tessaline
