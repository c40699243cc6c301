#include "Tessaline/Features/ScreenAwareness/GuidedTaskController.h"

#include "Platform/GlobalInput.h"
#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcGuide, "Guide")

namespace Tessaline {

namespace {

const QString defaultLabel = QStringLiteral("the highlighted control");

// The rectangle rule of the notch's own hit tests: the top and left edges
// belong to the rectangle, the bottom and right ones do not.
bool containsPoint(const QRectF &rect, QPointF point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top()
           && point.y() < rect.bottom();
}

} // namespace

GuidedTaskController &GuidedTaskController::shared()
{
    static GuidedTaskController *controller = new GuidedTaskController;
    return *controller;
}

GuidedTaskController::GuidedTaskController(QObject *parent) : QObject(parent) {}

GuidedTaskController::~GuidedTaskController() = default;

void GuidedTaskController::configure(std::unique_ptr<Services> services)
{
    m_services = std::move(services);
}

GuidedTaskController::Result GuidedTaskController::result(const QString &message, const QStringList &history)
{
    return Result{message, m_state.plan(), std::max(m_state.completedPlanSteps(), int(history.size())), false};
}

GuidedTaskController::Result GuidedTaskController::cancelledResult(const QStringList &history)
{
    const qsizetype count = history.size();
    Result cancelled = result(count == 0 ? QStringLiteral("Guide cancelled.")
                                         : QStringLiteral("Guide cancelled after %1 step%2.")
                                               .arg(count)
                                               .arg(count == 1 ? QString() : QStringLiteral("s")),
                              history);
    cancelled.cancelled = true;
    return cancelled;
}

GuidedTaskController::Result GuidedTaskController::end(Result ending)
{
    m_running = false;
    // A closing sentence is let finish; Escape has already silenced the
    // voice.
    if (!ending.cancelled && m_services && m_services->speak)
        m_services->speak(ending.message, m_auth.data());
    teardown();
    qCInfo(lcGuide).noquote() << "guide ended:" << ending.message;
    return ending;
}

QCoro::Task<GuidedTaskController::Result> GuidedTaskController::run(QString goal, AuthStore *auth)
{
    if (m_running)
        co_return Result{QStringLiteral("The current on-screen guide is already active."), m_state.plan(),
                         m_state.completedPlanSteps(), false};
    if (!m_services)
        co_return Result{QStringLiteral("On-screen guidance isn't available on this computer yet."), {}, 0, false};
    Services &services = *m_services;
    if (services.inputMonitoringGranted && !services.inputMonitoringGranted()) {
        if (services.offerInputMonitoring)
            services.offerInputMonitoring();
        co_return Result{QStringLiteral("Enable Input Monitoring for Tessaline in System Settings, then start the guide "
                                        "again."),
                         {}, 0, false};
    }

    const QPointer<GuidedTaskController> self(this);
    m_running = true;
    m_cancelled = false;
    m_auth = auth;
    m_state.begin(goal);
    QStringList history;
    std::optional<quint32> display;
    const auto speakClosing = [&](const QString &message) { return end(result(message, history)); };

    for (int step = 1;; ++step) {
        if (m_cancelled)
            co_return end(cancelledResult(history));
        m_state.target.reset();
        m_state.setStep(step, m_state.plan().isEmpty() ? GuideState::Phase::planning : GuideState::Phase::thinking);
        m_expectedClickFrame.reset();
        m_receivedExpectedClick = false;

        auto capturing = services.capture(captureLongEdge, display);
        const std::optional<ScreenCapture> capture = co_await std::move(capturing);
        if (!self || m_services.get() != &services)
            co_return Result{};
        if (!capture) {
            const bool granted = !services.screenRecordingGranted || services.screenRecordingGranted();
            co_return speakClosing(granted ? QStringLiteral("I couldn't read the screen.")
                                           : QStringLiteral("Enable Screen Recording for Tessaline, then start the "
                                                            "guide again."));
        }
        display = capture->displayID;
        if (m_cancelled)
            co_return end(cancelledResult(history));
        if (!m_overlayShown && services.showOverlay) {
            services.showOverlay(capture->displayFrame);
            m_overlayShown = true;
        }
        installMonitors();

        auto asking = services.nextStep(capture->pngData, goal, history, m_state.plan(), m_state.activePlanNumber(),
                                        auth);
        const std::expected<ControlStep, ScreenControl::Failure> reply = co_await std::move(asking);
        if (!self || m_services.get() != &services)
            co_return Result{};
        if (m_cancelled)
            co_return end(cancelledResult(history));
        if (!reply)
            co_return speakClosing(QStringLiteral("The guide paused: ") + ScreenControl::describe(reply.error())
                                   + QLatin1Char('.'));
        if (!reply->plan.isEmpty())
            m_state.accept(reply->plan);
        if (reply->status == ControlStep::Status::done) {
            m_state.completePlan();
            m_state.setPhase(GuideState::Phase::finished);
            co_return speakClosing(reply->note.isEmpty() ? QStringLiteral("You're done.") : reply->note);
        }
        if (reply->status == ControlStep::Status::blocked) {
            m_state.failCurrentPlanStep();
            m_state.setPhase(GuideState::Phase::finished);
            co_return speakClosing(reply->note.isEmpty()
                                       ? QStringLiteral("I can't see the next control yet. Open it, then start the "
                                                        "guide again.")
                                       : reply->note);
        }
        if (!reply->normalizedRect)
            co_return speakClosing(QStringLiteral("I couldn't locate the next control."));
        const bool typing = reply->kind == ControlStep::Kind::typeText;
        if (typing && (!reply->text || reply->text->trimmed().isEmpty()))
            co_return speakClosing(QStringLiteral("Tell me what to enter in this field."));
        m_state.activatePlanStep(reply->planStep);
        const QString trimmedLabel = reply->label.value_or(QString()).trimmed();
        const QString label = trimmedLabel.isEmpty() ? defaultLabel : trimmedLabel;
        const std::optional<QString> expecting =
            trimmedLabel.isEmpty() ? std::optional<QString>() : std::optional<QString>(trimmedLabel);

        const QRectF bounds = capture->displayBounds;
        ScreenTargeting::RefinedTarget target;
        if (services.targeting)
            target = typing ? services.targeting->refineEditable(*reply->normalizedRect, bounds, expecting)
                            : services.targeting->refine(*reply->normalizedRect, bounds, expecting);
        const QRectF targetFrame = target.frame.value_or(ScreenTargeting::screenRect(*reply->normalizedRect, bounds));
        if (typing && (!target.element || !target.frame || !services.targeting->isEditable(target.element))) {
            m_state.failCurrentPlanStep();
            co_return speakClosing(QStringLiteral("I couldn't verify the ") + label
                                   + QStringLiteral(" input. Click inside it, then start the guide again."));
        }
        m_expectedClickFrame = targetFrame;
        m_receivedExpectedClick = false;
        m_state.setTarget(ScreenTargeting::normalizedRect(targetFrame, bounds), label, reply->kind);
        m_state.setPhase(GuideState::Phase::targeting);
        qCInfo(lcGuide).noquote() << "step" << step << (typing ? "type into" : "click") << label;
        if (services.speak)
            services.speak(reply->note.isEmpty()
                               ? (typing ? QStringLiteral("Fill") : QStringLiteral("Click")) + QLatin1Char(' ') + label
                                     + QLatin1Char('.')
                               : reply->note,
                           auth);

        // The user's action, with no time limit.
        QString action;
        while (action.isEmpty()) {
            if (m_cancelled)
                co_return end(cancelledResult(history));
            if (typing) {
                if (services.targeting->isEditable(target.element)
                    && services.accessibility.valueText(target.element) == *reply->text)
                    action = QStringLiteral("entered the requested text in");
            } else if (m_receivedExpectedClick) {
                action = QStringLiteral("clicked");
            }
            if (!action.isEmpty())
                break;
            co_await services.clock.sleep(checkInterval, this);
            if (!self || m_services.get() != &services)
                co_return Result{};
        }
        history << QStringLiteral("User ") + action + QLatin1Char(' ') + label;
        m_state.completeCurrentPlanStep();
        m_state.setTarget(std::nullopt);
        m_state.setPhase(GuideState::Phase::thinking);
        m_expectedClickFrame.reset();
        qCInfo(lcGuide).noquote() << "step" << step << "done:" << history.last();

        const Duration settleEnd = services.clock.continuousNow() + settleDelay;
        while (services.clock.continuousNow() < settleEnd) {
            if (m_cancelled)
                co_return end(cancelledResult(history));
            co_await services.clock.sleep(checkInterval, this);
            if (!self || m_services.get() != &services)
                co_return Result{};
        }
        if (m_cancelled)
            co_return end(cancelledResult(history));
        if (step == maxSteps)
            co_return speakClosing(QStringLiteral("The guide reached its step limit."));
    }
}

void GuidedTaskController::stop()
{
    m_cancelled = true;
    m_expectedClickFrame.reset();
    if (m_services && m_services->stopSpeaking)
        m_services->stopSpeaking();
    m_state.setTarget(std::nullopt);
    m_state.setPhase(GuideState::Phase::finished);
    if (m_overlayShown && m_services && m_services->hideOverlay)
        m_services->hideOverlay();
    m_overlayShown = false;
}

void GuidedTaskController::installMonitors()
{
    if (!m_monitors.isEmpty() || !m_services)
        return;
    Platform::GlobalInput &input = m_services->input;
    m_monitors << connect(&input, &Platform::GlobalInput::buttonPressed, this, &GuidedTaskController::pressed)
               << connect(&input, &Platform::GlobalInput::keyPressed, this, &GuidedTaskController::keyPressed);
}

void GuidedTaskController::pressed(const Platform::ButtonEvent &event)
{
    if (event.button != Platform::MouseButton::left)
        return;
    if (m_expectedClickFrame && containsPoint(*m_expectedClickFrame, event.position))
        m_receivedExpectedClick = true;
}

void GuidedTaskController::keyPressed(const Platform::KeyEvent &event)
{
    if (event.key == Qt::Key_Escape && m_running)
        stop();
}

void GuidedTaskController::teardown()
{
    for (const QMetaObject::Connection &monitor : std::as_const(m_monitors))
        disconnect(monitor);
    m_monitors.clear();
    if (m_overlayShown && m_services && m_services->hideOverlay)
        m_services->hideOverlay();
    m_overlayShown = false;
    m_expectedClickFrame.reset();
    m_state.setTarget(std::nullopt);
    m_state.setPhase(GuideState::Phase::finished);
}

} // namespace Tessaline
