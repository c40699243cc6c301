#pragma once

#include "Tessaline/Backend/AuthStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/ScreenAwareness/GuideState.h"
#include "Tessaline/Features/ScreenAwareness/ScreenCaptureService.h"
#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"
#include "Tessaline/Features/ScreenAwareness/ScreenTargeting.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
struct ButtonEvent;
struct KeyEvent;
} // namespace Platform

// Runs one on-screen guided task at a time: for each step it captures the
// guided display, asks the guidance service what comes next, finds the
// real control, shows it in the guide overlay, says what to do, and waits
// for the user's own click or entry; it never clicks or types itself.
// Escape (or stop()) ends it. Main thread.
class GuidedTaskController : public QObject
{
    Q_OBJECT
public:
    struct Result
    {
        // The outcome in one sentence, for the user.
        QString message;
        QList<ControlPlanItem> plan;
        // The larger of the plan steps done and the actions the user
        // completed.
        int completedSteps = 0;
        bool cancelled = false;
    };

    using NextStep = std::function<QCoro::Task<std::expected<ControlStep, ScreenControl::Failure>>(
        QByteArray pngData, QString goal, QStringList history, QList<ControlPlanItem> plan,
        std::optional<int> planStep, AuthStore *auth)>;

    struct Services
    {
        Clock &clock;
        Platform::GlobalInput &input;
        Platform::Accessibility &accessibility;
        std::shared_ptr<ScreenTargeting> targeting;
        std::function<QCoro::Task<std::optional<ScreenCapture>>(int maxLongEdge, std::optional<quint32> displayID)>
            capture = {};
        std::function<bool()> screenRecordingGranted = {};
        std::function<bool()> inputMonitoringGranted = {};
        // Offers the guide to input monitoring (not awaited).
        std::function<void()> offerInputMonitoring = {};
        NextStep nextStep = ScreenControl::nextStep;
        // The guide's own voice.
        std::function<void(const QString &text, AuthStore *auth)> speak = {};
        std::function<void()> stopSpeaking = {};
        // Shows the overlay over a display's frame (global), hides it.
        std::function<void(const QRectF &frame)> showOverlay = {};
        std::function<void()> hideOverlay = {};
    };

    static constexpr int maxSteps = 18;
    static constexpr Duration settleDelay = seconds(0.8);
    static constexpr Duration checkInterval = std::chrono::milliseconds(25);
    static constexpr int captureLongEdge = 2400;

    // The one controller, made on first use; unconfigured until configure().
    [[nodiscard]] static GuidedTaskController &shared();

    explicit GuidedTaskController(QObject *parent = nullptr);
    ~GuidedTaskController() override;
    void configure(std::unique_ptr<Services> services);
    [[nodiscard]] bool isConfigured() const { return m_services != nullptr; }

    [[nodiscard]] GuideState &state() { return m_state; }
    [[nodiscard]] bool isRunning() const { return m_running; }
    // The frame a left press must land in to complete the step, global.
    [[nodiscard]] const std::optional<QRectF> &expectedClickFrame() const { return m_expectedClickFrame; }

    // Guides the goal until it is done, blocked, cancelled or out of steps.
    [[nodiscard]] QCoro::Task<Result> run(QString goal, AuthStore *auth);
    // Ends a running task as Escape does.
    void stop();

private:
    Result result(const QString &message, const QStringList &history);
    Result cancelledResult(const QStringList &history);
    Result end(Result result);
    void installMonitors();
    void teardown();
    void pressed(const Platform::ButtonEvent &event);
    void keyPressed(const Platform::KeyEvent &event);

    std::unique_ptr<Services> m_services;
    GuideState m_state;
    QPointer<AuthStore> m_auth;
    bool m_running = false;
    bool m_cancelled = false;
    bool m_receivedExpectedClick = false;
    bool m_overlayShown = false;
    std::optional<QRectF> m_expectedClickFrame;
    QList<QMetaObject::Connection> m_monitors;
};

} // namespace Tessaline
