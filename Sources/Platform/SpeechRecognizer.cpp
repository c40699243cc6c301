#include "Platform/SpeechRecognizer.h"

namespace Tessaline::Platform {

void SpeechAudioBufferRequest::append(std::span<const float> samples, double sampleRate)
{
    const std::lock_guard lock(m_lock);
    if (m_ended || samples.empty())
        return;
    if (m_consumer)
        m_consumer->audio({samples.begin(), samples.end()}, sampleRate);
    else
        m_pending.push_back({{samples.begin(), samples.end()}, sampleRate});
}

void SpeechAudioBufferRequest::endAudio()
{
    const std::lock_guard lock(m_lock);
    if (m_ended)
        return;
    m_ended = true;
    if (m_consumer && m_consumer->end)
        m_consumer->end();
}

void SpeechAudioBufferRequest::attach(Consumer consumer)
{
    const std::lock_guard lock(m_lock);
    if (m_consumer)
        return;
    m_consumer = std::move(consumer);
    for (Buffer &buffer : m_pending)
        if (m_consumer->audio)
            m_consumer->audio(std::move(buffer.samples), buffer.sampleRate);
    m_pending.clear();
    if (m_ended && m_consumer->end)
        m_consumer->end();
}

} // namespace Tessaline::Platform
