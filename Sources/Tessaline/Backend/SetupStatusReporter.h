#pragma once

#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/BundleInfo.h"
#include "Tessaline/Core/HttpSession.h"
#include "Platform/ProductOnboardingAccess.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>

#include "Tessaline/Core/Coroutines.h"

#include <optional>

namespace Tessaline {

class AuthStore;
class Preferences;

// Tells the backend, for the signed-in user and this installation, whether
// onboarding was completed and which permissions the application holds. A
// report goes out only when it differs from the last one sent or being sent;
// a burst of changes becomes one request; after a failure it stays quiet for
// a while. Main thread; one for the life of the process.
class SetupStatusReporter : public QObject
{
    Q_OBJECT
public:
    using AccessStates = QMap<ProductOnboardingAccess, ProductAccessState>;

    static inline const QString installationIDKey = QStringLiteral("Tessaline.setupInstallationID");
    static constexpr Duration debounce = std::chrono::milliseconds(450);
    static constexpr Duration backOff = std::chrono::seconds(30);

    SetupStatusReporter(HttpSession &http, Preferences &defaults, BundleInfo bundle = BundleInfo::current(),
                        QObject *parent = nullptr);
    ~SetupStatusReporter() override;

    // Returns at once and never fails; the work is done in a task it starts.
    void report(AuthStore &auth, bool completed, const AccessStates &access);

private:
    QCoro::Task<void> send(QPointer<AuthStore> auth, QString account, QByteArray report, quint64 generation);
    [[nodiscard]] QString installationID();

    HttpSession &m_http;
    Preferences &m_defaults;
    AppConfig m_config;
    BundleInfo m_bundle;
    // The running send (by generation), the report handed to it, the report
    // the backend last accepted, and the account they belong to.
    quint64 m_generation = 0;
    std::optional<QByteArray> m_queued;
    std::optional<QByteArray> m_sent;
    std::optional<QString> m_account;
    // No send starts before this point on the continuous clock.
    Duration m_retryAfter = Duration::min();
};

} // namespace Tessaline
