#pragma once

#include <QAbstractSocket>
#include <QNetworkReply>
#include <QString>

class QWebSocket;

namespace Tessaline {

// A request that failed below HTTP: no connection, a lost connection, a
// time-out, a TLS failure. The code is the URL-loading error code the rest of
// the system (and the backend's diagnostics) speaks, so that a failure means
// the same on every platform: -1001 timed out, -1004 cannot connect to host,
// -1200…-1206 secure-connection failures, and so on. Qt's network and socket
// errors are mapped onto these codes here, in one place.
struct TransportError
{
    // The URL-loading codes the system distinguishes.
    enum Code : int {
        unknown = -1,
        cancelled = -999,
        badURL = -1000,
        timedOut = -1001,
        unsupportedURL = -1002,
        cannotFindHost = -1003,
        cannotConnectToHost = -1004,
        networkConnectionLost = -1005,
        dnsLookupFailed = -1006,
        tooManyRedirects = -1007,
        resourceUnavailable = -1008,
        notConnectedToInternet = -1009,
        badServerResponse = -1011,
        userAuthenticationRequired = -1013,
        zeroByteResource = -1014,
        cannotParseResponse = -1017,
        internationalRoamingOff = -1018,
        dataNotAllowed = -1020,
        dataLengthExceedsMaximum = -1103,
        secureConnectionFailed = -1200,
        serverCertificateHasBadDate = -1201,
        serverCertificateUntrusted = -1202,
        serverCertificateHasUnknownRoot = -1203,
        serverCertificateNotYetValid = -1204,
        clientCertificateRejected = -1205,
        clientCertificateRequired = -1206,
    };

    int code = unknown;
    // The platform's description of the failure (shown as a detail, never
    // containing request data).
    QString description;

    // A failed QNetworkReply. Errors that come with an HTTP status are not
    // transport errors; callers look at the status first.
    [[nodiscard]] static TransportError fromNetworkReply(QNetworkReply::NetworkError error, const QString &description);
    // A failed TCP or TLS socket.
    [[nodiscard]] static TransportError fromSocket(QAbstractSocket::SocketError error, const QString &description);
    // A failed WebSocket. Qt reports a refused upgrade (the server answered
    // the handshake with an HTTP status other than 101) as a refused
    // connection too; it is told apart by the peer having been reached, and
    // counts as a bad server response, not as being offline. Qt follows it
    // with a second error (the closed connection): the first one counts.
    [[nodiscard]] static TransportError fromWebSocket(const QWebSocket &socket, QAbstractSocket::SocketError error);
};

} // namespace Tessaline
