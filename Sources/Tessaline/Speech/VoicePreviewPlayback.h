#pragma once

#include "Tessaline/Speech/SpeechBackend.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>

namespace Tessaline {

class HttpStream;
class StreamingPCMPlayer;

namespace Platform {
class AudioOutput;
} // namespace Platform

// Voice previews: a fixed sentence in the given voice, streamed from
// "/v1/tts/stream" into a player of its own (playing once 0.35 s of audio
// arrived), else fetched whole from "/v1/tts" and played as a file. One
// preview at a time: every play or stop moves a generation on, and an
// older preview gives up at its next step. No phase, level or product
// event. Main thread only.
class VoicePreviewPlayback : public QObject
{
    Q_OBJECT
public:
    static inline const QString sentence =
        QStringLiteral("You have three meetings tomorrow, and I've drafted a reply to Tovel's email.");
    static constexpr Duration streamTimeout = std::chrono::seconds(90);
    static constexpr Duration sampleTimeout = std::chrono::seconds(20);
    // How long the file player may take to read the sample.
    static constexpr Duration loadLimit = std::chrono::seconds(5);

    // `output`: where the streamed sample plays (the file plays on the
    // default device); none: only the file can play.
    VoicePreviewPlayback(Clock &clock, Platform::AudioOutput *output, QObject *parent = nullptr);
    // Stops the preview: a waiting one gives up.
    ~VoicePreviewPlayback() override;

    // True when the preview started playing.
    [[nodiscard]] QCoro::Task<bool> play(TTSVoice voice, SpeechBackend backend);
    // Stops any preview at once.
    void stop();
    // The file player of the last fallback preview, while it lives.
    [[nodiscard]] QObject *filePlayer() const { return m_filePlayer; }

private:
    struct StreamAttempt
    {
        bool started = false;
        // The generation once the attempt had taken its steps.
        std::uint64_t generation = 0;
    };
    static QCoro::Task<StreamAttempt> stream(QPointer<VoicePreviewPlayback> self, QString text, QString voiceName,
                                             SpeechBackend backend);

    Clock &m_clock;
    Platform::AudioOutput *m_output;
    QPointer<StreamingPCMPlayer> m_streamingPlayer;
    QPointer<HttpStream> m_streamingRequest;
    std::uint64_t m_generation = 0;
    QPointer<QObject> m_filePlayer;
};

} // namespace Tessaline
