#include "Tessaline/Speech/DictationCapture.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QPointer>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Tessaline {

using namespace SpeechServiceSupport;

namespace {

// Stands for the microphone where an owner was given none.
class NoMicrophone final : public SpeechCaptureDriver
{
public:
    SpeechCaptureResult start(SpeechCaptureTap) override
    {
        return SpeechCaptureResult::failed(QStringLiteral("No audio input component"));
    }
    void stop() override {}
};

} // namespace

DictationCapture::DictationCapture(std::shared_ptr<SpeechCaptureDriver> microphone, bool adaptive,
                                   AudioLevelMonitor &levels, std::function<bool(std::uint64_t token)> isCurrent,
                                   QObject *parent)
    : QObject(parent),
      m_capture(std::make_unique<SpeechAudioCapture>(microphone ? std::move(microphone)
                                                                : std::make_shared<NoMicrophone>())),
      m_adaptive(adaptive), m_levels(levels), m_isCurrent(std::move(isCurrent))
{
}

DictationCapture::~DictationCapture() = default;

void DictationCapture::reset()
{
    m_heard = false;
    m_consecutiveVoiceFrames = 0;
    m_adaptiveActivity = {};
}

QCoro::Task<SpeechCaptureResult> DictationCapture::start(SpeechCaptureTap audio, std::uint64_t token)
{
    // The tap runs on the capture's delivery thread: it hands the chunk on,
    // then posts its level.
    SpeechCaptureTap tap = [self = QPointer<DictationCapture>(this), audio = std::move(audio),
                            token](const SpeechAudioChunk &chunk) {
        audio(chunk);
        onMainThread([self, token, level = meterLevel(chunk.samples)] {
            if (!self || !self->m_isCurrent(token))
                return;
            self->m_levels.push(level);
            self->observe(level);
        });
    };
    return m_capture->start(std::move(tap));
}

void DictationCapture::stop()
{
    m_capture->stop();
}

double DictationCapture::meterLevel(std::span<const float> samples)
{
    if (samples.empty())
        return 0;
    float sum = 0;
    for (const float sample : samples)
        sum += sample * sample;
    const float rms = std::max(std::sqrt(sum / float(samples.size())), FLT_MIN);
    const float decibels = 20 * std::log10(rms);
    return std::clamp(double((decibels + 50) / 42), 0.0, 1.0);
}

// The voice test, on the main thread.
void DictationCapture::observe(double level)
{
    if (m_heard)
        return;
    if (m_adaptive) {
        if (!m_adaptiveActivity.observe(level * 42 - 50))
            return;
    } else {
        if (level < voiceLevel) {
            m_consecutiveVoiceFrames = 0;
            return;
        }
        if (++m_consecutiveVoiceFrames < voiceFramesNeeded)
            return;
    }
    m_heard = true;
    Q_EMIT voiceHeard();
}

} // namespace Tessaline
