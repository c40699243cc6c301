#pragma once

#include "Platform/SyntheticKeys.h"
#include "Platform/GlobalInput.h"
#include "Tessaline/Core/Clock.h"

#include <QObject>

#include <optional>

namespace Tessaline {

// The keystrokes this program types into other applications (the paste
// chord, whose Ctrl is the assistant key's): the hold keys see them like
// the user's, so no hold may begin from a post until the desktop has
// reported every modifier up again after it (the report can come long
// after the post when the main thread is busy), or `echo` has passed.
class OwnKeystrokes final : public Platform::SyntheticKeys
{
public:
    static constexpr Duration echo = std::chrono::seconds(2);

    OwnKeystrokes(Platform::SyntheticKeys &keys, Platform::GlobalInput &input, Clock &clock)
        : m_keys(keys), m_clock(clock)
    {
        // Connected before the hold keys' monitor: the report of the chord's
        // last key up still counts as ours there.
        m_watch = QObject::connect(&input, &Platform::GlobalInput::modifiersChanged, &input,
                                   [this](Platform::ModifierKeys held, std::uint64_t, Platform::ModifierKeys) {
                                       if (m_echoPending && m_sawDown && held == Platform::ModifierKeys())
                                           m_echoPending = false;
                                       else if (m_echoPending && held != Platform::ModifierKeys())
                                           m_sawDown = true;
                                   });
    }
    ~OwnKeystrokes() override { QObject::disconnect(m_watch); }
    OwnKeystrokes(const OwnKeystrokes &) = delete;
    OwnKeystrokes &operator=(const OwnKeystrokes &) = delete;

    bool post(Chord chord) override
    {
        m_postedAt = m_clock.continuousNow();
        m_echoPending = true;
        m_sawDown = false;
        const bool posted = m_keys.post(chord);
        m_postedAt = m_clock.continuousNow();
        if (!posted)
            m_echoPending = false;
        return posted;
    }
    [[nodiscard]] bool justPosted() const
    {
        return m_echoPending && m_postedAt && m_clock.continuousNow() - *m_postedAt < echo;
    }

private:
    Platform::SyntheticKeys &m_keys;
    Clock &m_clock;
    std::optional<Duration> m_postedAt;
    bool m_echoPending = false;
    bool m_sawDown = false;
    QMetaObject::Connection m_watch;
};


} // namespace Tessaline
