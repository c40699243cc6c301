#include "Tessaline/Features/Hotkey/GlobalHotkeyMonitor.h"

#include "Tessaline/Core/Logging.h"

TESSALINE_LOGGING_CATEGORY(lcHotkey, "Hotkey")

namespace Tessaline {

namespace {

// The desktop's event times are 32-bit milliseconds that wrap after 49.7
// days; a gap is measured modulo that.
std::uint64_t gapBetween(std::uint64_t earlier, std::uint64_t later)
{
    return (later - earlier) & 0xffffffffu;
}

} // namespace

GlobalHotkeyMonitor::GlobalHotkeyMonitor(Platform::GlobalInput &input, Clock &clock, QObject *parent)
    : QObject(parent), m_input(input), m_clock(clock)
{
}

GlobalHotkeyMonitor::~GlobalHotkeyMonitor()
{
    stop();
}

void GlobalHotkeyMonitor::start()
{
    if (m_watch) {
        holdTriggerKeys();
        return;
    }
    if (!m_input.isAvailable()) {
        qCInfo(lcHotkey) << "global input is not available: the hold keys are not watched";
        return;
    }
    holdTriggerKeys();
    m_watch = connect(&m_input, &Platform::GlobalInput::modifiersChanged, this,
                      [this](Platform::ModifierKeys held, std::uint64_t time, Platform::ModifierKeys changed) {
                          handle(held, time, changed);
                      });
}

void GlobalHotkeyMonitor::stop()
{
    if (m_watch)
        disconnect(m_watch);
    m_watch = {};
    if (keyGrab)
        keyGrab->setHeld({});
    resetHolds();
}

void GlobalHotkeyMonitor::holdTriggerKeys()
{
    if (keyGrab)
        keyGrab->setHeld(HotkeyTriggers::modifierKey(dictationTrigger) | HotkeyTriggers::modifierKey(voiceSearchTrigger));
}

void GlobalHotkeyMonitor::resetHolds()
{
    m_dictationRelease.cancel();
    m_dictationRelease = {};
    m_voiceSearchRelease.cancel();
    m_voiceSearchRelease = {};
    m_dictationPendingReleaseAt.reset();
    m_dictationHeld = false;
    m_voiceSearchHeld = false;
}

void GlobalHotkeyMonitor::handle(Platform::ModifierKeys held, std::uint64_t time, Platform::ModifierKeys changed)
{
    const QSet<HotkeyTrigger> triggers = HotkeyTriggers::heldTriggers(HotkeyTriggers::flags(held));
    const bool suppressed = isSuppressed && isSuppressed();

    // Only the trigger's key down, of the nine; while suppressed a hold can
    // go on but not begin.
    bool dictationActive = triggers == QSet<HotkeyTrigger>{dictationTrigger};
    if (suppressed && dictationActive)
        dictationActive = m_dictationHeld;
    updateDictation(dictationActive, time, changed);

    bool voiceSearchActive = triggers == QSet<HotkeyTrigger>{voiceSearchTrigger};
    if (suppressed && voiceSearchActive)
        voiceSearchActive = m_voiceSearchHeld;
    updateVoiceSearch(voiceSearchActive, time);
}

void GlobalHotkeyMonitor::updateDictation(bool active, std::uint64_t time, Platform::ModifierKeys changed)
{
    if (active) {
        if (m_dictationPendingReleaseAt && changed == HotkeyTriggers::modifierKey(dictationTrigger)
            && m_dictationHeld && gapBetween(*m_dictationPendingReleaseAt, time) >= repressGap) {
            // Let go and pressed again: the first hold ends where it ended.
            const std::uint64_t releasedAt = *m_dictationPendingReleaseAt;
            m_dictationHeld = false;
            m_dictationRelease.cancel();
            m_dictationRelease = {};
            m_dictationPendingReleaseAt.reset();
            if (onDictationRelease)
                onDictationRelease(secondsOf(releasedAt));
        } else {
            // A bounce, or another modifier changing while the key stays down.
            m_dictationRelease.cancel();
            m_dictationRelease = {};
            m_dictationPendingReleaseAt.reset();
        }
        if (m_dictationHeld)
            return;
        m_dictationHeld = true;
        if (onDictationPress)
            onDictationPress(secondsOf(time));
        return;
    }
    // The first event that ends a hold keeps its time.
    if (!m_dictationHeld || m_dictationRelease.isPending())
        return;
    m_dictationPendingReleaseAt = time;
    const HotkeyTrigger trigger = dictationTrigger;
    m_dictationRelease = m_clock.schedule(releaseConfirmation, this, [this, trigger, time] {
        confirmDictationRelease(trigger, time);
    });
}

void GlobalHotkeyMonitor::confirmDictationRelease(HotkeyTrigger trigger, std::uint64_t time)
{
    m_dictationRelease = {};
    m_dictationPendingReleaseAt.reset();
    if (trigger != dictationTrigger)
        return;
    if (!m_dictationHeld || m_input.isKeyDown(HotkeyTriggers::modifierKey(trigger)))
        return;
    m_dictationHeld = false;
    if (onDictationRelease)
        onDictationRelease(secondsOf(time));
}

void GlobalHotkeyMonitor::updateVoiceSearch(bool active, std::uint64_t time)
{
    if (active) {
        m_voiceSearchRelease.cancel();
        m_voiceSearchRelease = {};
        if (m_voiceSearchHeld)
            return;
        m_voiceSearchHeld = true;
        if (onVoiceSearchPress)
            onVoiceSearchPress(secondsOf(time));
        return;
    }
    if (!m_voiceSearchHeld || m_voiceSearchRelease.isPending())
        return;
    const HotkeyTrigger trigger = voiceSearchTrigger;
    m_voiceSearchRelease = m_clock.schedule(releaseConfirmation, this, [this, trigger, time] {
        confirmVoiceSearchRelease(trigger, time);
    });
}

void GlobalHotkeyMonitor::confirmVoiceSearchRelease(HotkeyTrigger trigger, std::uint64_t time)
{
    m_voiceSearchRelease = {};
    if (trigger != voiceSearchTrigger)
        return;
    if (!m_voiceSearchHeld || m_input.isKeyDown(HotkeyTriggers::modifierKey(trigger)))
        return;
    m_voiceSearchHeld = false;
    if (onVoiceSearchRelease)
        onVoiceSearchRelease(secondsOf(time));
}

} // namespace Tessaline
