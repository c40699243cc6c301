#include "Tessaline/Features/Updates/UpdateController.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Updates/UpdateBundle.h"

TESSALINE_LOGGING_CATEGORY(lcUpdateController, "Updates")

namespace Tessaline {

namespace {

void recordOutcome(ProductAnalytics &analytics, const char *outcome)
{
    analytics.track(AnalyticsEvent::appUpdateResult,
                    {{AnalyticsField::outcome, AnalyticsValue::category(QString::fromLatin1(outcome))}});
}

} // namespace

UpdaterDelegate::UpdaterDelegate(UpdateController *controller) : owner(controller) {}

// Each report reaches the controller from the event loop, after the
// framework's callback has returned.
void UpdaterDelegate::didFindValidUpdate(const UpdateFramework::Item &item)
{
    QMetaObject::invokeMethod(this, [owner = owner, version = item.displayVersion] {
        if (owner)
            owner->didFindUpdate(version);
    }, Qt::QueuedConnection);
}

void UpdaterDelegate::didNotFindUpdate(const UpdateFramework::Error &)
{
    QMetaObject::invokeMethod(this, [owner = owner] {
        if (owner)
            owner->didFinishWithoutUpdate();
    }, Qt::QueuedConnection);
}

void UpdaterDelegate::didAbortWithError(const UpdateFramework::Error &error)
{
    // No update and a cancelled installation both leave the build current.
    const bool upToDate = error.code == UpdateFramework::Error::noUpdateFound
                          || error.code == UpdateFramework::Error::installationCancelled;
    QMetaObject::invokeMethod(this, [owner = owner, upToDate, message = error.localizedDescription] {
        if (!owner)
            return;
        if (upToDate)
            owner->didFinishWithoutUpdate();
        else
            owner->didFail(message);
    }, Qt::QueuedConnection);
}

bool UpdaterDelegate::standardShouldHandleShowingScheduledUpdate(const UpdateFramework::Item &, bool)
{
    // A scheduled check's update is reported, not shown: the reminder card
    // offers it.
    return false;
}

void UpdaterDelegate::standardWillHandleShowingUpdate(bool handleShowingUpdate, const UpdateFramework::Item &)
{
    // The framework's window shows it now; no reminder is needed.
    if (handleShowingUpdate && owner)
        owner->setAvailable(std::nullopt);
}

UpdateController::UpdateController(UpdateFramework &framework, ProductAnalytics &analytics, Clock &clock,
                                   bool startAutomatically, QObject *parent)
    : QObject(parent), m_framework(framework), m_analytics(analytics), m_clock(clock),
      m_delegate(std::make_unique<UpdaterDelegate>(nullptr))
{
    if (!isConfigured())
        return;
    m_delegate->owner = this;
    m_controller = m_framework.makeStandardUpdaterController(*m_delegate, *m_delegate);
    if (startAutomatically)
        start();
}

UpdateController::~UpdateController() = default;

bool UpdateController::isConfigured() const
{
    return m_framework.bundle().isConfigured();
}

QString UpdateController::currentVersion() const
{
    return m_framework.bundle().shortVersion.value_or(missingValue);
}

QString UpdateController::buildNumber() const
{
    return m_framework.bundle().build.value_or(missingValue);
}

void UpdateController::start()
{
    if (m_hasStarted || !m_controller)
        return;
    m_hasStarted = true;
    m_controller->startUpdater();
    setLastChecked(m_controller->updater().lastUpdateCheckDate());
}

void UpdateController::checkForUpdates()
{
    start();
    if (!m_controller || !m_controller->updater().canCheckForUpdates())
        return;
    setStatus(Checking{});
    m_controller->checkForUpdates();
}

void UpdateController::didFindUpdate(const QString &version)
{
    recordOutcome(m_analytics, "available");
    setStatus(Found{version});
    if (!m_available || m_available->version != version)
        setAvailable(Available{version, m_clock.wallNow()});
    refreshLastChecked();
    qCInfo(lcUpdateController) << "update" << version << "found";
}

void UpdateController::didFinishWithoutUpdate()
{
    setAvailable(std::nullopt);
    recordOutcome(m_analytics, "up_to_date");
    setStatus(UpToDate{});
    refreshLastChecked();
}

void UpdateController::didFail(const QString &message)
{
    recordOutcome(m_analytics, "failed");
    setStatus(Failed{message});
    refreshLastChecked();
}

void UpdateController::refreshLastChecked()
{
    std::optional<QDateTime> date;
    if (m_controller)
        date = m_controller->updater().lastUpdateCheckDate();
    setLastChecked(date ? date : std::optional(m_clock.wallNow()));
}

void UpdateController::setStatus(const Status &status)
{
    if (m_status == status)
        return;
    Q_EMIT willChange();
    m_status = status;
    Q_EMIT changed();
}

void UpdateController::setAvailable(const std::optional<Available> &available)
{
    if (m_available == available)
        return;
    Q_EMIT willChange();
    m_available = available;
    Q_EMIT changed();
}

void UpdateController::setLastChecked(const std::optional<QDateTime> &date)
{
    if (m_lastChecked == date)
        return;
    Q_EMIT willChange();
    m_lastChecked = date;
    Q_EMIT changed();
}

} // namespace Tessaline
