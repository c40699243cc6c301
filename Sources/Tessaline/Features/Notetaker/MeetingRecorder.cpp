#include "Tessaline/Features/Notetaker/MeetingRecorder.h"

#include "Platform/AudioCapture.h"

#include <QLoggingCategory>

namespace Tessaline {

Q_LOGGING_CATEGORY(recorderLog, "com.marrowfinches.tessaline.Notetaker")

MeetingRecorder::MeetingRecorder(Services services) : m_services(std::move(services)) {}

MeetingRecorder::~MeetingRecorder()
{
    stop();
}

std::expected<void, QString> MeetingRecorder::start()
{
    Platform::AudioCapture *capture = m_services.capture;
    if (!capture || (m_services.microphoneAllowed && !m_services.microphoneAllowed()))
        return std::unexpected(noMicrophoneMessage);
    const auto route = capture->inputRoute();
    if (!route || route->defaultSource.isEmpty())
        return std::unexpected(noMicrophoneMessage);
    const Platform::AudioInputSource *source = route->find(route->defaultSource);
    if (!source || source->isMonitor)
        return std::unexpected(noMicrophoneMessage);
    auto microphone = capture->record(route->defaultSource, sampleRate,
                                      [lane = &m_microphone](std::span<const float> samples, Platform::AudioReadTime) {
                                          lane->append(samples);
                                      });
    if (!microphone)
        return std::unexpected(noMicrophoneMessage);
    m_microphoneStream = std::move(*microphone);

    auto system = capture->recordOthers(sampleRate,
                                        [lane = &m_system](std::span<const float> samples, Platform::AudioReadTime) {
                                            lane->append(samples);
                                        });
    if (system) {
        m_systemStream = std::move(*system);
        m_capturesSystemAudio = true;
    } else {
        qCInfo(recorderLog) << "system audio unavailable: sound server error" << system.error().code;
    }
    qCInfo(recorderLog) << "notetaker recording: systemAudio=" << m_capturesSystemAudio;
    return {};
}

void MeetingRecorder::stop()
{
    m_microphoneStream.reset();
    m_systemStream.reset();
}

} // namespace Tessaline
