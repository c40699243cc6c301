// tessaline-test-browser: what a browser does with a sign-in address, as a
// program the desktop can be told to use as its browser (BROWSER): it loads
// the address, follows the sign-in provider's redirects to the loopback
// listener of the application, and ends once the last page has loaded.

#include "FakeGoogleOAuth.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace Tessaline::Testing;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: tessaline-test-browser <address>\n", stderr);
        return 2;
    }
    const QUrl address(arguments.at(1), QUrl::StrictMode);
    if (!address.isValid() || (address.scheme() != u"http" && address.scheme() != u"https")) {
        std::fputs("tessaline-test-browser: only http and https addresses are opened.\n", stderr);
        return 2;
    }
    FakeBrowser browser;
    QObject::connect(&browser, &FakeBrowser::finished, &app, [&browser] {
        std::fprintf(stderr, "tessaline-test-browser: %d after %lld pages\n", browser.lastStatus(),
                     static_cast<long long>(browser.visited().size()));
        QCoreApplication::exit(browser.lastStatus() >= 200 && browser.lastStatus() < 400 ? 0 : 1);
    });
    // A page that never answers ends the browser, as a user closing it.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(1); });
    browser.open(address);
    return QCoreApplication::exec();
}
