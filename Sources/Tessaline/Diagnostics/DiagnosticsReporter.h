#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QPointer>

namespace Tessaline {

class AuthStore;

// Uploads the application's diagnostics reports for the signed-in account:
// a first pass 20 seconds after start, then one every 600 seconds. Main
// thread; one for the process.
class DiagnosticsReporter : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration firstPassDelay = std::chrono::seconds(20);
    static constexpr Duration passInterval = std::chrono::seconds(600);

    explicit DiagnosticsReporter(Clock &clock, QObject *parent = nullptr);
    ~DiagnosticsReporter() override;

    // Binds the account store and starts the upload loop; once.
    void start(AuthStore &auth);
    [[nodiscard]] bool isStarted() const { return m_started; }
    [[nodiscard]] AuthStore *auth() const { return m_auth.data(); }
    // Upload passes run so far.
    [[nodiscard]] int passes() const { return m_passes; }

private:
    void pass();

    Clock &m_clock;
    QPointer<AuthStore> m_auth;
    bool m_started = false;
    int m_passes = 0;
    ScheduledWork m_nextPass;
};

} // namespace Tessaline
