#pragma once

#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/SpeechTranscriptAccumulator.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace Tessaline {

namespace Platform {
class SpeechAudioBufferRequest;
class SpeechRecognition;
class SpeechRecognitionTask;
class SpeechRecognizer;
} // namespace Platform

// The recognisers of one speech service's dictations, without the phases:
// the on-device session of the running dictation, and the desktop
// recogniser's segments (one request and task per segment, the transcript
// over them, its pauses). The owner decides what a result means; the
// segments report theirs through `segmentResult` on the main thread, only
// while the segment is current: every new dictation, new segment and
// invalidate() makes the results of those before stale. Main thread, but
// for the audio sink.
class DictationRecognition : public QObject
{
    Q_OBJECT
public:
    // A partial text this long after the last change starts a new sentence.
    static constexpr Duration transcriptPause = std::chrono::milliseconds(1500);
    // A held dictation goes on over at most this many segments.
    static constexpr int segmentLimit = 40;
    using FinalHandler = std::function<void(QString transcript)>;
    using ErrorHandler = std::function<void(QString message)>;

    DictationRecognition(Clock &clock, std::function<QStringList()> contextualStrings, QObject *parent = nullptr);
    ~DictationRecognition() override;

    // The desktop's recogniser for the preferred of its locales; none when
    // it serves no locale.
    [[nodiscard]] static std::shared_ptr<Platform::SpeechRecognizer>
    makeRecognizer(Platform::SpeechRecognition &recognition, const QLocale &preferred);
    // The preferred locale, else one of its language, else en_US, else the
    // first (sorted by identifier); none from an empty list. The C locale
    // counts as en_US.
    [[nodiscard]] static std::optional<QLocale> preferredSpeechLocale(QList<QLocale> supported,
                                                                      const QLocale &preferred);

    // A new dictation: no transcript, no segment yet, earlier results stale.
    void reset();

    // The on-device session of the running dictation.
    [[nodiscard]] const std::shared_ptr<ParakeetSession> &session() const { return m_session; }
    void setSession(std::shared_ptr<ParakeetSession> session) { m_session = std::move(session); }
    [[nodiscard]] std::shared_ptr<ParakeetSession> takeSession() { return std::exchange(m_session, nullptr); }
    // Finishes a session and hands its text (a conversation's falls back on
    // `partial`) or its failure on, unless `cancelled` was set meanwhile.
    static QCoro::Task<void> finishSession(std::shared_ptr<ParakeetSession> session, QString partial,
                                           FinalHandler finalHandler, ErrorHandler errorHandler,
                                           std::shared_ptr<std::atomic<bool>> cancelled, bool localDictation);
    static QCoro::Task<void> cancelSession(std::shared_ptr<ParakeetSession> session);

    // The recogniser the next segments go to.
    void useRecognizer(std::shared_ptr<Platform::SpeechRecognizer> recognizer);
    // Hands a chunk to the current segment's request; for the capture
    // thread (it touches only the request, under its lock).
    [[nodiscard]] SpeechCaptureTap audioSink() const;
    // A new segment: the request before ends its audio, its task is let go
    // (it finishes with what it has), and a new request and task begin.
    void startSegment();
    // The next segment of a held dictation, unless it has had its limit.
    bool startNextSegment();
    // Ends the current request's audio and lets it go.
    void clearRequest();
    // Nothing reported by the segments so far acts any more.
    void invalidateSegments() { ++m_segment; }
    // The task of the current segment.
    [[nodiscard]] const std::shared_ptr<Platform::SpeechRecognitionTask> &task() const { return m_task; }
    void cancelTask();
    // Forgets the task when it is still `task`.
    void releaseTask(const std::shared_ptr<Platform::SpeechRecognitionTask> &task);

    // The transcript: the current sentence committed, and all of it.
    [[nodiscard]] QString commitCurrent() { return m_transcript.commitCurrent(); }
    [[nodiscard]] QString text() const { return m_transcript.text(); }

Q_SIGNALS:
    // A result of the current segment: the transcript so far when it had
    // text, and whether it was final or an error.
    void segmentResult(const std::optional<QString> &transcript, bool isFinal, bool hadError);

private:
    // The request of the current segment, shared with the capture thread.
    struct RequestBox
    {
        std::mutex lock;
        std::shared_ptr<Platform::SpeechAudioBufferRequest> request;
    };
    void deliver(std::int64_t segment, std::optional<QString> text, bool isFinal, bool hadError);

    Clock &m_clock;
    std::function<QStringList()> m_contextualStrings;
    std::shared_ptr<ParakeetSession> m_session;
    std::shared_ptr<Platform::SpeechRecognizer> m_recognizer;
    std::shared_ptr<Platform::SpeechAudioBufferRequest> m_request;
    std::shared_ptr<RequestBox> m_requestBox = std::make_shared<RequestBox>();
    std::shared_ptr<Platform::SpeechRecognitionTask> m_task;
    std::int64_t m_segment = 0;
    std::int64_t m_segmentCount = 0;
    SpeechTranscriptAccumulator m_transcript;
    std::optional<Duration> m_lastTranscriptUpdate;
};

} // namespace Tessaline
