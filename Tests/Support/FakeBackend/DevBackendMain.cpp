// tessaline-dev-backend: the loopback backend as a program, so that a
// developer can point Tessaline at it ("Tessaline.backendBaseURL") and try
// every surface without the maker's service.

#include "FakeBackend.h"
#include "FakeGoogleOAuth.h"

#include "Tessaline/Backend/BackendSessionTokens.h"
#include "Tessaline/Core/Clock.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <cstdio>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

void quitOnSignal(int)
{
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaline-dev-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the Tessaline backend, on 127.0.0.1 only.\n"
        "\n"
        "It serves the account endpoints (/v1/auth/google, /v1/auth/refresh, /v1/auth/me,\n"
        "/v1/auth/account, /v1/auth/setup), error reports (/v1/analytics/diagnostics), the\n"
        "diagnostics upload (/v1/diagnostics), feedback notes (/v1/feedback), the\n"
        "support chat (/v1/support: one conversation, a canned answer to each message) and\n"
        "the agent turn's WebSocket (/v1/chat, which answers every question with a short\n"
        "streamed reply, and a question that asks for a chart with a bar chart of sample\n"
        "amounts, one that names the screen with a screen reading, and one that asks\n"
        "for help with a task on the screen with the on-screen guide), the speech\n"
        "endpoints (/v1/tts/stream, /v1/tts: a tone per phrase), the screen reading\n"
        "(/v1/vision: a fixed answer marking the middle of the screen), the guide\n"
        "(/v1/control: one step, a click in the middle of the screen, in a plan of two),\n"
        "and a fake Google OAuth server beside it. Point Tessaline at it\n"
        "with the preference \"Tessaline.backendBaseURL\" set to the address it prints\n"
        "(scripts/run --dev-backend does this for a separate development profile).\n"
        "/v1/auth/google accepts any ID token and signs in the --email account; the session\n"
        "tokens it issues carry the issuer that this build of Tessaline accepts."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("The backend's port on 127.0.0.1 (0: any free port). Default 8765."),
                                        QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption googlePortOption(
        QStringLiteral("google-port"), QStringLiteral("The fake Google OAuth server's port (0: any free port). Default 0."),
        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption emailOption(QStringLiteral("email"),
                                         QStringLiteral("The account that signs in. Default dev@example.com."),
                                         QStringLiteral("address"), QStringLiteral("dev@example.com"));
    const QCommandLineOption clientOption(QStringLiteral("google-client-id"),
                                          QStringLiteral("The OAuth client the fake Google server accepts. "
                                                         "Default tessaline-dev.apps.example."),
                                          QStringLiteral("id"), QStringLiteral("tessaline-dev.apps.example"));
    const QCommandLineOption issuerOption(QStringLiteral("issuer"),
                                          QStringLiteral("The \"iss\" of issued session tokens. Default: the prefix "
                                                         "this build accepts (%1).")
                                              .arg(BackendSessionTokens::acceptedIssuerPrefix()),
                                          QStringLiteral("prefix"), BackendSessionTokens::acceptedIssuerPrefix());
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
                                            QStringLiteral("Seconds an issued access token lives. Default 3600."),
                                            QStringLiteral("seconds"), QStringLiteral("3600"));
    parser.addOptions({portOption, googlePortOption, emailOption, clientOption, issuerOption, lifetimeOption});
    parser.process(app);

    bool portOK = false;
    bool googlePortOK = false;
    const uint port = parser.value(portOption).toUInt(&portOK);
    const uint googlePort = parser.value(googlePortOption).toUInt(&googlePortOK);
    const double lifetime = parser.value(lifetimeOption).toDouble();
    if (!portOK || !googlePortOK || port > 65535 || googlePort > 65535 || lifetime <= 0) {
        std::fputs("tessaline-dev-backend: the ports must be 0 to 65535 and the lifetime positive.\n", stderr);
        return 2;
    }

    SystemClock clock;
    FakeBackend backend(clock);
    FakeBackend::Account account;
    account.email = parser.value(emailOption);
    account.issuer = parser.value(issuerOption);
    account.accessLifetime = seconds(lifetime);
    backend.serveStandardAccount(account);
    // The managed app connections: a catalogue with Gmail connected, the
    // connect attempts, actions under review and the widget writes.
    backend.serveManagedIntegrations(
        {FakeBackend::managedIntegration(QStringLiteral("gmail"), QStringLiteral("Gmail")),
         FakeBackend::managedIntegration(QStringLiteral("googlecalendar"), QStringLiteral("Google Calendar")),
         FakeBackend::managedIntegration(QStringLiteral("googledrive"), QStringLiteral("Google Drive")),
         FakeBackend::managedIntegration(QStringLiteral("slack"), QStringLiteral("Slack")),
         FakeBackend::managedIntegration(QStringLiteral("notion"), QStringLiteral("Notion"))},
        {{QStringLiteral("gmail"),
          QJsonArray{FakeBackend::managedAccount(QStringLiteral("gmail-1"), QStringLiteral("ACTIVE"), account.email)}}});
    backend.serveManagedWrites();
    if (!backend.listen(quint16(port))) {
        std::fprintf(stderr, "tessaline-dev-backend: port %u on 127.0.0.1 is not free.\n", port);
        return 1;
    }
    FakeGoogleOAuth google(clock, parser.value(clientOption));
    google.setEmail(account.email);
    if (!google.listen(quint16(googlePort))) {
        std::fprintf(stderr, "tessaline-dev-backend: port %u on 127.0.0.1 is not free.\n", googlePort);
        return 1;
    }

    QTextStream out(stdout);
    out << "Tessaline dev backend: " << backend.baseURL().toString() << '\n'
        << "  chat: " << backend.chatURL().toString() << '\n'
        << "Fake Google OAuth: " << google.baseURL().toString() << " (client " << parser.value(clientOption) << ")\n"
        << "Press Ctrl-C to stop." << Qt::endl;

    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    QObject::connect(&backend, &FakeHttpServer::requestReceived, &app, [&out](const QByteArray &method, const QString &path) {
        out << method << ' ' << path << Qt::endl;
    });
    return app.exec();
}
