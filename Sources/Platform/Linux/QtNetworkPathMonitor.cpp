#include "Platform/Linux/QtNetworkPathMonitor.h"

#include <QNetworkInformation>

#include <optional>

namespace Tessaline::Platform {

namespace {

std::optional<NetworkPathStatus> statusOf(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Local:
        return NetworkPathStatus::satisfied;
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkPathStatus::unsatisfied;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

QtNetworkPathMonitor::QtNetworkPathMonitor(QObject *parent) : QObject(parent) {}

void QtNetworkPathMonitor::start(std::function<void(NetworkPathStatus)> onUpdate)
{
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    auto *information = QNetworkInformation::instance();
    auto report = [onUpdate](QNetworkInformation::Reachability reachability) {
        if (const auto status = statusOf(reachability))
            onUpdate(*status);
    };
    connect(information, &QNetworkInformation::reachabilityChanged, this, report);
    report(information->reachability());
}

} // namespace Tessaline::Platform
