#pragma once

#include "Tessaline/Speech/DictationCapture.h"
#include "Tessaline/Speech/DictationRecognition.h"
#include "Tessaline/Speech/SpeechBackend.h"
#include "Tessaline/Speech/SpeechEngines.h"
#include "Tessaline/Speech/SpeechPhases.h"
#include "Tessaline/Speech/SpokenAnswerPlayback.h"
#include "Tessaline/Speech/VoicePreviewPlayback.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"
#include "Tessaline/Settings/SettingsStore.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"

#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace Tessaline {

class AuthStore;
class ParakeetSession;

namespace Platform {
class SpeechRecognitionTask;
class SpeechRecognizer;
} // namespace Platform

namespace Testing {
class SpeechRig;
} // namespace Testing

// The speech engine of one user of the voice: one dictation at a time
// (microphone, recogniser, live transcript, levels), spoken answers and
// voice previews.
// Each owner makes its own instance over the shared engines. Main thread
// only; the final text and errors reach their callbacks on the main thread.
//
// A dictation runs on the on-device streaming recogniser when the user's
// language is English and the recogniser is loaded, else on the desktop's
// recogniser; a dictation instance (the dictation feature's) uses only the
// on-device one, with the accurate final pass, and refuses to listen until
// the local models are ready. Every start and stop moves a token on, and
// every asynchronous continuation does nothing once its token is stale.
class SpeechService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Speech services are created by their owners.")
    Q_PROPERTY(Tessaline::Speech::SpeechInputPhase inputPhase READ inputPhase NOTIFY inputPhaseChanged)
    Q_PROPERTY(bool finalArrived READ finalArrived NOTIFY inputPhaseChanged)
    Q_PROPERTY(Tessaline::Speech::SpeechOutputPhase outputPhase READ outputPhase NOTIFY outputPhaseChanged)
    Q_PROPERTY(QString partialTranscript READ partialTranscript NOTIFY partialTranscriptChanged)
    Q_PROPERTY(bool heardVoiceActivity READ heardVoiceActivity NOTIFY heardVoiceActivityChanged)
    Q_PROPERTY(bool voiceAvailable READ isVoiceAvailable NOTIFY voiceAvailabilityChanged)
    Q_PROPERTY(QString recognitionBackend READ recognitionBackend NOTIFY recognitionBackendChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *inputLevels READ inputLevels CONSTANT)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *outputLevels READ outputLevels CONSTANT)
public:
    // Called on the main thread with the final transcript, or with a
    // failure's sentence.
    using FinalHandler = std::function<void(QString transcript)>;
    using ErrorHandler = std::function<void(QString message)>;

    // The fixed durations and limits of a dictation.
    static constexpr Duration silenceAutoStopDelay = std::chrono::milliseconds(1300);
    static constexpr Duration routeRetryDelay = std::chrono::milliseconds(250);
    static constexpr int routeRetryLimit = 3;
    static constexpr Duration trailingResultsLimit = std::chrono::milliseconds(400);
    static constexpr Duration trailingResultsPoll = std::chrono::milliseconds(15);
    static constexpr Duration trailingResultsStable = std::chrono::milliseconds(90);

    // The sentences a dictation can fail with, shown unchanged.
    static inline const QString microphoneOff =
        QStringLiteral("Microphone access is off. Turn it on in Tessaline's Settings → Privacy → Microphone.");
    static inline const QString microphoneDenied = QStringLiteral("Microphone access was denied.");
    static inline const QString microphoneUnavailable = QStringLiteral("Microphone is unavailable.");
    static inline const QString localSessionUnavailable =
        QStringLiteral("Local dictation is getting ready. Try again in a moment.");
    static inline const QString routeNeverSettled =
        QStringLiteral("The microphone is still switching devices. Try again in a moment.");
    static inline const QString noRecognizer = QStringLiteral("Speech recognition isn't available on this computer.");
    static inline const QString speechOff = QStringLiteral(
        "Speech recognition is off. Turn it on in Tessaline's Settings → Privacy → Speech Recognition.");
    static inline const QString speechDenied = QStringLiteral("Speech recognition permission was denied.");
    [[nodiscard]] static QString couldNotStartMicrophone(const QString &sentence)
    {
        return QStringLiteral("Couldn't start the microphone: ") + sentence;
    }

    // `localDictation`: the dictation feature's instance (on-device only);
    // `accurateFinal`: the accurate final pass when the local models are
    // ready. Starts warming the streaming recogniser up.
    SpeechService(const SpeechEngines &engines, bool localDictation, bool accurateFinal, QObject *parent = nullptr);
    explicit SpeechService(const SpeechEngines &engines, QObject *parent = nullptr);
    ~SpeechService() override;

    [[nodiscard]] SpeechInputPhase inputPhase() const { return m_inputPhase.phase; }
    [[nodiscard]] SpeechInputState inputState() const { return m_inputPhase; }
    // Only meaningful while handing over.
    [[nodiscard]] bool finalArrived() const { return m_inputPhase.finalArrived; }
    // Activating or listening: the microphone is, or is about to be, open.
    [[nodiscard]] bool isListeningOrActivating() const
    {
        return inputPhase() == SpeechInputPhase::activating || inputPhase() == SpeechInputPhase::listening;
    }
    [[nodiscard]] SpeechOutputPhase outputPhase() const { return m_outputPhase; }

    [[nodiscard]] AudioLevelMonitor *inputLevels() const { return m_inputLevels; }
    [[nodiscard]] AudioLevelMonitor *outputLevels() const { return m_outputLevels; }

    // The live transcript of the running dictation; cleared when capture
    // begins and kept after the dictation ends.
    [[nodiscard]] const QString &partialTranscript() const { return m_partialTranscript; }
    // Voice (or a transcript) was noticed in the current dictation.
    [[nodiscard]] bool heardVoiceActivity() const { return m_heardVoiceActivity; }
    // Which recogniser the last dictation used: "apple" (the desktop's),
    // "parakeet" (on-device streaming) or "parakeet_tdt" (with the accurate
    // final pass).
    [[nodiscard]] const QString &recognitionBackend() const { return m_recognitionBackend; }
    [[nodiscard]] bool isHoldToTalk() const { return m_holdMode; }
    [[nodiscard]] bool autoStopsOnSilence() const { return m_autoStopOnSilence; }

    // Spoken questions can be heard: a recogniser serves the user's
    // language. Answered once by whoever installs the recogniser and kept
    // here, so that views never build one to ask.
    [[nodiscard]] bool isVoiceAvailable() const { return m_voiceAvailable; }
    void setVoiceAvailable(bool available);

    // Starts a dictation: stops speech output and returns at once; the
    // permissions, the choice of recogniser and the microphone follow.
    // With `autoStopOnSilence` (never while held) the dictation ends itself
    // 1.3 s after the last partial text. The caller stops a running
    // dictation first.
    void startDictation(bool autoStopOnSilence, bool holdToTalk, FinalHandler onFinal, ErrorHandler onError);
    // Ends the dictation: back to idle at once. With `deliverPartial` the
    // final text follows through the start's `onFinal`; without, nothing
    // more is delivered.
    void stopDictation(bool deliverPartial);

    // The desktop's recogniser for the preferred of its locales given the
    // user's; none when it serves no locale.
    [[nodiscard]] std::shared_ptr<Platform::SpeechRecognizer> makeRecognizer() const;
    [[nodiscard]] static std::shared_ptr<Platform::SpeechRecognizer>
    makeRecognizer(Platform::SpeechRecognition &recognition, const QLocale &preferred);
    // The locale to recognise in: the preferred one, else one of its
    // language, else en_US, else the first (sorted by identifier); none
    // from an empty list. The C locale counts as en_US.
    [[nodiscard]] static std::optional<QLocale> preferredSpeechLocale(QList<QLocale> supported,
                                                                      const QLocale &preferred);
    // The level of a buffer for the meters: its RMS in decibels, −50 dB
    // and below as 0, −8 dB and above as 1.
    [[nodiscard]] static double meterLevel(std::span<const float> samples)
    {
        return DictationCapture::meterLevel(samples);
    }

    // Spoken answers (SpokenAnswerPlayback): an answer is spoken while its
    // text still arrives, phrase by phrase through the backend's
    // "/v1/tts/stream", and the output phase follows it (pending → speaking
    // → idle). Calling order: begin, any number of appends, then finish or
    // stop; a new begin, speak() or dictation stops the answer before. Every
    // answer that began records one final "Speech Playback Result"
    // ("complete", "failed" or "cancelled"), after one "started" when its
    // audio started.
    static constexpr int speechSampleRate = SpokenAnswerPlayback::sampleRate;
    // 0.35 s of audio before playback starts.
    static constexpr qsizetype playbackStartBytes = SpokenAnswerPlayback::startBytes;
    static constexpr Duration openingDelay = SpokenAnswerPlayback::openingDelay;
    static constexpr Duration levelPollInterval = SpokenAnswerPlayback::levelPollInterval;
    static constexpr Duration phraseTimeout = SpokenAnswerPlayback::phraseTimeout;
    // A whole text up to this many characters is spoken as one phrase.
    static constexpr qsizetype wholeTextLimit = SpokenAnswerPlayback::wholeTextLimit;
    static inline const QString speechProvider = SpokenAnswerPlayback::provider;

    // Stops whatever is spoken and opens an answer whose text follows; its
    // phrases are asked for with the account session's token.
    void beginStreamingResponse(AuthStore &auth);
    void beginStreamingResponse(const SpeechBackend &backend);
    // Adds streamed answer text; ignored unless an answer is open.
    void appendStreamingResponse(const QString &text);
    // No more text will come: the rest is spoken, then the answer ends.
    void finishStreamingResponse();
    // Speaks one whole text as an answer; a text of only white space does
    // nothing at all, and without an account store it only stops speech.
    void speak(const QString &text, AuthStore *auth);
    void speak(const QString &text, const std::optional<SpeechBackend> &backend);
    // Stops answers at once (recorded as cancelled); previews go on.
    Q_INVOKABLE void stopSpeaking();

    // Voice previews (VoicePreviewPlayback): a fixed sentence in the given
    // voice, streamed from "/v1/tts/stream" into a player of its own
    // (playing once 0.35 s of audio arrived), else fetched whole from
    // "/v1/tts" and played as a file. Independent of answers: no phase,
    // level or product event. True when a preview started playing.
    static inline const QString previewSentence = VoicePreviewPlayback::sentence;
    static constexpr Duration previewStreamTimeout = VoicePreviewPlayback::streamTimeout;
    static constexpr Duration previewSampleTimeout = VoicePreviewPlayback::sampleTimeout;
    // How long the file player may take to read the sample.
    static constexpr Duration previewLoadLimit = VoicePreviewPlayback::loadLimit;
    [[nodiscard]] QCoro::Task<bool> previewVoice(TTSVoice voice, AuthStore &auth);
    [[nodiscard]] QCoro::Task<bool> previewVoice(TTSVoice voice, SpeechBackend backend);
    // Stops any preview at once.
    void stopPreview();
    // The file player of the last fallback preview, while it lives.
    [[nodiscard]] QObject *previewFilePlayer() const { return m_previews->filePlayer(); }

Q_SIGNALS:
    void inputPhaseChanged();
    void outputPhaseChanged();
    void partialTranscriptChanged();
    void heardVoiceActivityChanged();
    void voiceAvailabilityChanged();
    void recognitionBackendChanged();

private:
    friend class Testing::SpeechRig;

    // The work a stop started; cancelled by the next stop.
    struct StopTask
    {
        // Spelled out: clang takes a nested struct's default member
        // initialisers as not yet known inside the enclosing class and the
        // optional below would not be constructible.
        StopTask() : cancelled(std::make_shared<std::atomic<bool>>(false)) {}
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    // The only writers of the two phases.
    void moveInput(SpeechInputState to, const char *reason);
    void moveOutput(SpeechOutputPhase to, const char *reason);

    void setPartialTranscript(const QString &text);
    void setHeardVoiceActivity(bool heard);
    void setRecognitionBackend(const QString &backend);
    [[nodiscard]] bool isCurrent(std::uint64_t token) const { return token == m_activationGeneration; }
    [[nodiscard]] QLocale locale() const;
    void stopIdleSwell();

    QCoro::Task<void> activate(std::uint64_t token, ErrorHandler onError);
    QCoro::Task<void> startPlatformRecognition(std::uint64_t token, ErrorHandler onError, bool reportUnconditionally);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> authorizeMicrophone(Platform::PrivacyAccess &privacy);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> authorizeAppleSpeech(Platform::PrivacyAccess &privacy);

    // The on-device path.
    QCoro::Task<void> beginParakeetAudio(std::shared_ptr<ParakeetSession> session, int routeRetry);
    void retryParakeetAfterAudioRouteSettles(std::shared_ptr<ParakeetSession> session, int attempt);

    // The desktop recogniser's path.
    QCoro::Task<void> beginAudio(std::shared_ptr<Platform::SpeechRecognizer> recognizer, int routeRetry);
    void retryAfterAudioRouteSettles(std::shared_ptr<Platform::SpeechRecognizer> recognizer, int attempt);
    void handleSegmentResult(const std::optional<QString> &transcript, bool isFinal, bool hadError);
    QCoro::Task<void> handOver(std::shared_ptr<Platform::SpeechRecognitionTask> remembered, FinalHandler finalHandler,
                               std::shared_ptr<std::atomic<bool>> cancelled);
    QCoro::Task<void> awaitTrailingResults(std::shared_ptr<std::atomic<bool>> cancelled);

    // Both paths.
    void scheduleSilenceAutoStop();
    void cancelStopTask();

    SpeechEngines m_engines;

    // Published.
    SpeechInputState m_inputPhase;
    SpeechOutputPhase m_outputPhase = SpeechOutputPhase::idle;
    QString m_partialTranscript;

    bool m_heardVoiceActivity = false;
    std::uint64_t m_activationGeneration = 0;
    AudioLevelMonitor *m_inputLevels;
    AudioLevelMonitor *m_outputLevels;
    const bool m_localDictation;
    const bool m_accurateFinal;
    bool m_tdtFinal = false;
    // The microphone, the input meter and the voice test.
    std::unique_ptr<DictationCapture> m_capture;
    QString m_recognitionBackend = QStringLiteral("apple");
    FinalHandler m_finalHandler;
    ErrorHandler m_errorHandler;
    std::optional<StopTask> m_stopTask;
    ScheduledWork m_silenceTask;
    bool m_autoStopOnSilence = true;
    bool m_holdMode = false;
    bool m_voiceAvailable = false;

    // The recognisers' side.
    std::unique_ptr<DictationRecognition> m_recognition;
    // The speaking side.
    std::unique_ptr<SpokenAnswerPlayback> m_answers;
    std::unique_ptr<VoicePreviewPlayback> m_previews;
};

} // namespace Tessaline
