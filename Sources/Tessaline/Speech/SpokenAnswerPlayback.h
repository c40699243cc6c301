#pragma once

#include "Tessaline/Speech/ResponseSpeechTextBuffer.h"
#include "Tessaline/Speech/SpeechBackend.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Core/Clock.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Tessaline {

class AudioLevelMonitor;
class OrderedSpeechAudioQueue;
class StreamingPCMPlayer;

// Spoken answers, one at a time. An answer is spoken while its text still
// arrives: the text is cut into phrases, each phrase is synthesised by the
// backend's "/v1/tts/stream" (at most two at a time) and the audio of all
// phrases plays in order through one player, metered into `levels` every
// 33 ms while it plays. Calling order: begin, any number of appends, then
// finish or stop; a new begin or speak() stops the answer before. Every
// answer that began records one final "Speech Playback Result" ("complete",
// "failed" or "cancelled"), after one "started" when its audio started.
//
// The owner's output phase follows the signals: `opened` (an answer waits
// for its audio), `audioStarted`, `ended` (also after a stop with nothing
// open). Destruction ends the answer without a word: no signal, no event.
// Main thread only.
class SpokenAnswerPlayback : public QObject
{
    Q_OBJECT
public:
    static constexpr int sampleRate = 24000;
    // 0.35 s of audio before playback starts.
    static constexpr qsizetype startBytes = 16800;
    static constexpr Duration openingDelay = std::chrono::milliseconds(250);
    static constexpr Duration levelPollInterval = std::chrono::milliseconds(33);
    static constexpr Duration phraseTimeout = std::chrono::seconds(30);
    // A whole text up to this many characters is spoken as one phrase.
    static constexpr qsizetype wholeTextLimit = 5000;
    static inline const QString provider = QStringLiteral("gemini_tts");

    SpokenAnswerPlayback(Clock &clock, const SpeechEngines::Speaking &speaking, AudioLevelMonitor &levels,
                         QObject *parent = nullptr);
    ~SpokenAnswerPlayback() override;

    // Stops whatever is spoken and opens an answer whose text follows.
    void begin(const SpeechBackend &backend);
    // Adds answer text; ignored unless an answer is open.
    void append(const QString &text);
    // No more text will come: the rest is spoken, then the answer ends.
    void finish();
    // One whole text as an answer; a text of only white space does nothing
    // at all, and without a backend it only stops.
    void speak(const QString &text, const std::optional<SpeechBackend> &backend);
    // Stops the answer at once (recorded as cancelled).
    void stop();

Q_SIGNALS:
    void opened();
    void audioStarted();
    void ended();

private:
    [[nodiscard]] QString selectedVoice() const;
    [[nodiscard]] StreamingPCMPlayer *makePlayer();
    void enqueuePhrase(const QString &phrase);
    void schedulePCM(std::uint64_t generation, bool final);
    // The queue has no more audio: what was scheduled plays out, else the
    // answer ends at once with `outcome`.
    void audioFinished(const QString &outcome);
    void finishedSpeaking(const QString &outcome);
    void playerFailed();
    void trackStarted();
    void finishAnalytics(const QString &outcome);
    void pollLevel();
    void clearQueue();

    Clock &m_clock;
    SpeechEngines::Speaking m_speaking;
    AudioLevelMonitor &m_levels;

    StreamingPCMPlayer *m_player = nullptr;
    std::uint64_t m_generation = 0;
    OrderedSpeechAudioQueue *m_queue = nullptr;
    ResponseSpeechTextBuffer m_textBuffer;
    ScheduledWork m_openingTask;
    bool m_openingStarted = false;
    QByteArray m_pcm;
    bool m_pcmStarted = false;
    bool m_failed = false;
    bool m_inputActive = false;
    std::optional<QUuid> m_operation;
    std::optional<Duration> m_requestedAt;
    QString m_provider = provider;
    bool m_started = false;
    ScheduledWork m_levelTask;
};

} // namespace Tessaline
