// The sign-in redirect listener's reading of what a browser (or anything
// else on the machine) sends: any bytes read as one of the request's kinds;
// and a redirect built from any code and state, percent-encoded as a browser
// sends it, reads back as that code and state.

#include "FuzzSupport.h"

#include "Tessaline/Features/Integrations/LoopbackRedirectListener.h"

#include <QUrl>

using namespace Tessaline;
using Listener = LoopbackRedirectListener;

namespace {

const QString redirectPath = QStringLiteral("/oauth/callback");

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::silenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input = Fuzz::bytes(data, size).left(Listener::maximumRequestSize);
    const Listener::Request raw = Listener::readRequest(input, redirectPath);
    // A code only with a redirect; a state only on the redirect path, where
    // the sign-in compares it with its own.
    if (raw.kind != Listener::Request::Kind::redirect)
        FUZZ_CHECK(raw.redirect.code.isEmpty());
    if (raw.kind == Listener::Request::Kind::badRequest || raw.kind == Listener::Request::Kind::notFound)
        FUZZ_CHECK(!raw.redirect.state);

    Fuzz::Fields fields(input);
    const QString code = fields.text();
    const QString state = fields.text();
    const QByteArray line = "GET " + redirectPath.toUtf8() + "?code=" + QUrl::toPercentEncoding(code) + "&state="
        + QUrl::toPercentEncoding(state) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const Listener::Request built = Listener::readRequest(line, redirectPath);
    FUZZ_CHECK(built.kind == Listener::Request::Kind::redirect);
    // The text as UTF-8 gives it: what a browser can send at all.
    FUZZ_CHECK(built.redirect.code == QString::fromUtf8(code.toUtf8()));
    FUZZ_CHECK(built.redirect.state == QString::fromUtf8(state.toUtf8()));
    return 0;
}
