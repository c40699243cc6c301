// A stand-in for the application in MixpanelClientTest: it starts product
// analytics with a project token from its environment seam and the ingestion
// server given on the command line, so that its launch events reach the
// client's queue on disk, and then runs until it is killed.
//
//   AnalyticsQueueChild <storage folder> <ingestion server address>
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/HttpSession.h"
#include "Tessaline/Core/Preferences.h"

#include <QCoreApplication>

#include <cstdio>

using namespace Tessaline;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fputs("usage: AnalyticsQueueChild <storage folder> <ingestion server address>\n", stderr);
        return 2;
    }
    SystemClock clock;
    HttpSession http(clock);
    Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    defaults.setString(ProductAnalytics::serverURLKey, arguments.at(2));

    ProductAnalytics::Services services;
    services.http = &http;
    services.environment = [](const QString &name) -> std::optional<QString> {
        if (name == ProductAnalytics::tokenVariable)
            return QStringLiteral("child-token");
        return std::nullopt;
    };
    services.storageDirectory = arguments.at(1);
    ProductAnalytics analytics(defaults, clock, std::move(services));
    analytics.start();
    std::puts(analytics.sink() ? "started" : "no client");
    std::fflush(stdout);
    return app.exec();
}
