#include "Tessaline/Features/Onboarding/OnboardingPresentation.h"

#include "Platform/GlobalInput.h"
#include "Tessaline/Features/Onboarding/OnboardingNarrationPlayer.h"
#include "Tessaline/Features/Onboarding/ProductOnboarding.h"
#include "Tessaline/Settings/HotkeyRecorder.h"

#include <QEvent>
#include <QTimer>

#include <qcorotask.h>

namespace Tessaline {

using Stage = ProductOnboardingStage;

namespace {

const QString gmail = QStringLiteral("gmail");
const QString googleCalendar = QStringLiteral("googlecalendar");
const QString outlook = QStringLiteral("outlook");

QCoro::Task<void> connectToolkit(QPointer<ManagedIntegrations> managed, QString toolkit)
{
    if (managed)
        co_await managed->connectAndWait(std::move(toolkit));
}

QCoro::Task<void> chooseLocalCalendar(QPointer<ManagedIntegrations> managed)
{
    if (managed)
        co_await managed->chooseAppleCalendar();
}

} // namespace

OnboardingPresentation::OnboardingPresentation(QObject *parent) : QObject(parent)
{
    connect(this, &OnboardingPresentation::choicesChanged, this, &OnboardingPresentation::connectionsChanged);
}

OnboardingPresentation::~OnboardingPresentation()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void OnboardingPresentation::setOnboarding(ProductOnboarding *onboarding)
{
    if (m_onboarding == onboarding)
        return;
    if (m_onboarding)
        disconnect(m_onboarding, nullptr, this, nullptr);
    m_onboarding = onboarding;
    if (onboarding) {
        m_knownHotkey = onboarding->selectedHotkey();
        m_knownAssistantHotkey = onboarding->selectedAssistantHotkey();
        connect(onboarding, &ProductOnboarding::stageChanged, this, [this] {
            Q_EMIT routeChanged();
            if (m_appeared && m_onboarding)
                stageDidChange();
        });
        connect(onboarding, &ProductOnboarding::isPresentedChanged, this, &OnboardingPresentation::presentedDidChange);
        connect(onboarding, &ProductOnboarding::hotkeysChanged, this, &OnboardingPresentation::hotkeysDidChange);
        connect(onboarding, &ProductOnboarding::stateChanged, this, &OnboardingPresentation::routeChanged);
        connect(onboarding, &ProductOnboarding::accessChanged, this, &OnboardingPresentation::connectionsChanged);
    }
    Q_EMIT onboardingChanged();
    Q_EMIT routeChanged();
}

void OnboardingPresentation::setMusic(OnboardingMusicPlayer *music)
{
    if (m_music == music)
        return;
    m_music = music;
    Q_EMIT musicChanged();
}

void OnboardingPresentation::setInput(Platform::GlobalInput *input)
{
    if (m_input == input)
        return;
    m_input = input;
    m_probe.reset();
    if (input) {
        m_probe = std::make_unique<HotkeyKeyProbe>(*input);
        connect(m_probe.get(), &HotkeyKeyProbe::isHeldChanged, this, &OnboardingPresentation::heldDidChange);
        if (m_appeared && m_onboarding)
            handleStage(m_onboarding->stage());
    }
    Q_EMIT probeChanged();
}

void OnboardingPresentation::setWindow(QWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
    Q_EMIT windowChanged();
}

bool OnboardingPresentation::eventFilter(QObject *watched, QEvent *event)
{
    // Qt tells nothing when a window is about to close, and the window may
    // refuse a close (a first run's): the show ends once the close has gone
    // through.
    if (watched == m_window && event->type() == QEvent::Close) {
        QTimer::singleShot(0, this, [this] {
            if (m_window && !m_window->isVisible())
                windowClosed();
        });
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingPresentation::windowClosed()
{
    stopTransientWork();
    // The window's own close handling may have told the model already; it
    // ignores a second call.
    if (m_onboarding)
        m_onboarding->windowDidClose();
}

void OnboardingPresentation::setReduceMotion(bool on)
{
    if (m_reduceMotion == on)
        return;
    m_reduceMotion = on;
    Q_EMIT accessibilityChanged();
}

bool OnboardingPresentation::showsCancelButton() const
{
    return m_onboarding && m_onboarding->isReplay() && !m_onboarding->requiresCompletion();
}

void OnboardingPresentation::restartNarration(ProductOnboardingStage stage)
{
    if (m_onboarding)
        m_onboarding->narration().play(narrationResources(stage));
}

void OnboardingPresentation::stopNarration()
{
    if (m_onboarding)
        m_onboarding->narration().stop();
}

void OnboardingPresentation::handleStage(ProductOnboardingStage stage)
{
    if (m_music)
        m_music->setDucked(false);
    if (!m_probe || !m_onboarding)
        return;
    switch (stage) {
    case Stage::assistantHotkey:
    case Stage::assistantDemo:
    case Stage::pointAndAsk:
    case Stage::appConnections:
        m_probe->start(m_onboarding->selectedAssistantHotkey());
        break;
    case Stage::brackwelHotkey:
    case Stage::brackwelPractice:
        m_probe->start(m_onboarding->selectedHotkey());
        break;
    default:
        m_probe->stop();
        break;
    }
}

void OnboardingPresentation::appear()
{
    if (!m_onboarding)
        return;
    m_appeared = true;
    handleStage(m_onboarding->stage());
    restartNarration(m_onboarding->stage());
    if (m_music)
        m_music->start();
}

void OnboardingPresentation::disappear()
{
    if (!m_appeared)
        return;
    m_appeared = false;
    stopTransientWork();
}

void OnboardingPresentation::stopTransientWork()
{
    if (m_probe)
        m_probe->stop();
    stopNarration();
    if (m_music)
        m_music->stop();
}

void OnboardingPresentation::stageDidChange()
{
    handleStage(m_onboarding->stage());
    restartNarration(m_onboarding->stage());
}

void OnboardingPresentation::presentedAgain()
{
    handleStage(m_onboarding->stage());
    restartNarration(m_onboarding->stage());
    if (m_music)
        m_music->start();
}

void OnboardingPresentation::presentedDidChange()
{
    Q_EMIT routeChanged();
    if (!m_appeared || !m_onboarding)
        return;
    if (m_onboarding->isPresented())
        presentedAgain();
    else
        stopTransientWork();
}

void OnboardingPresentation::hotkeysDidChange()
{
    if (!m_onboarding)
        return;
    const HotkeyTrigger hotkey = m_onboarding->selectedHotkey();
    const HotkeyTrigger assistant = m_onboarding->selectedAssistantHotkey();
    const bool hotkeyChanged = hotkey != m_knownHotkey;
    const bool assistantChanged = assistant != m_knownAssistantHotkey;
    m_knownHotkey = hotkey;
    m_knownAssistantHotkey = assistant;
    if (!hotkeyChanged && !assistantChanged)
        return;
    if (hotkeyChanged)
        m_didTestBrackwelHotkey = false;
    if (assistantChanged)
        m_didTestAssistantHotkey = false;
    Q_EMIT hotkeyTestsChanged();
    if (m_appeared)
        handleStage(m_onboarding->stage());
}

void OnboardingPresentation::heldDidChange()
{
    if (!m_probe)
        return;
    const bool held = m_probe->isHeld();
    if (m_music)
        m_music->setDucked(held);
    if (!held || !m_onboarding)
        return;
    if (m_onboarding->stage() == Stage::brackwelHotkey && !m_didTestBrackwelHotkey) {
        m_didTestBrackwelHotkey = true;
        Q_EMIT hotkeyTestsChanged();
    } else if (m_onboarding->stage() == Stage::assistantHotkey && !m_didTestAssistantHotkey) {
        m_didTestAssistantHotkey = true;
        Q_EMIT hotkeyTestsChanged();
    }
}

QObject *OnboardingPresentation::onboardingObject() const
{
    return m_onboarding;
}

void OnboardingPresentation::setOnboardingObject(QObject *object)
{
    setOnboarding(qobject_cast<ProductOnboarding *>(object));
}

QObject *OnboardingPresentation::musicObject() const
{
    return m_music;
}

void OnboardingPresentation::setMusicObject(QObject *object)
{
    setMusic(qobject_cast<OnboardingMusicPlayer *>(object));
}

QObject *OnboardingPresentation::inputObject() const
{
    return m_input;
}

void OnboardingPresentation::setInputObject(QObject *object)
{
    setInput(qobject_cast<Platform::GlobalInput *>(object));
}

QObject *OnboardingPresentation::keyProbeObject() const
{
    return m_probe.get();
}

void OnboardingPresentation::setManaged(ManagedIntegrations *managed)
{
    if (m_managed == managed)
        return;
    if (m_managed)
        disconnect(m_managed, nullptr, this, nullptr);
    m_managed = managed;
    if (managed) {
        connect(managed, &ManagedIntegrations::accountsChanged, this, &OnboardingPresentation::connectionsChanged);
        connect(managed, &ManagedIntegrations::selectionsChanged, this, &OnboardingPresentation::connectionsChanged);
        connect(managed, &ManagedIntegrations::integrationsChanged, this,
                &OnboardingPresentation::connectionsChanged);
    }
    Q_EMIT connectionsChanged();
}

QObject *OnboardingPresentation::managedObject() const
{
    return m_managed;
}

void OnboardingPresentation::setManagedObject(QObject *object)
{
    setManaged(qobject_cast<ManagedIntegrations *>(object));
}

std::optional<ManagedIntegrations::Account> OnboardingPresentation::account(const QString &toolkit) const
{
    return m_managed ? m_managed->selectedAccount(toolkit) : std::nullopt;
}

QVariantMap OnboardingPresentation::accountLabels() const
{
    QVariantMap labels;
    for (const QString &toolkit : {gmail, googleCalendar, outlook})
        if (const auto found = account(toolkit))
            labels.insert(toolkit, found->label);
    return labels;
}

bool OnboardingPresentation::calendarChosen() const
{
    if (account(googleCalendar))
        return true;
    if (!m_selectedCalendar.isEmpty())
        return true;
    return m_onboarding && m_onboarding->access(ProductOnboardingAccess::calendar) == ProductAccessState::granted;
}

void OnboardingPresentation::selectMail(const QString &id)
{
    if (m_selectedMail != id) {
        m_selectedMail = id;
        Q_EMIT choicesChanged();
    }
    if ((id == gmail || id == outlook) && !account(id))
        connectToolkit(m_managed, id);
}

void OnboardingPresentation::selectCalendar(const QString &id)
{
    if (m_selectedCalendar != id) {
        m_selectedCalendar = id;
        Q_EMIT choicesChanged();
    }
    if (id == u"appleCalendar") {
        chooseLocalCalendar(m_managed);
        if (m_onboarding)
            m_onboarding->request(ProductOnboardingAccess::calendar);
    } else if (id == u"googleCalendar") {
        if (!account(googleCalendar))
            connectToolkit(m_managed, googleCalendar);
    } else if (id == u"outlookCalendar") {
        if (!account(outlook))
            connectToolkit(m_managed, outlook);
    }
}

QString OnboardingPresentation::shortLabel(const QString &trigger)
{
    return HotkeyTriggers::shortLabel(HotkeyKeys::triggerNamed(trigger));
}

} // namespace Tessaline
