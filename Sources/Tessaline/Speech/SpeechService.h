#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Tessaline {

class AuthStore;
class Clock;

namespace Speech {
Q_NAMESPACE
QML_NAMED_ELEMENT(SpeechPhases)

// Where a speech service stands with its microphone. `handingOver` carries
// whether the final transcript has arrived (SpeechService::finalArrived()).
enum class SpeechInputPhase { idle, activating, listening, handingOver };
Q_ENUM_NS(SpeechInputPhase)

// Where it stands with spoken output: `speaking` while audio of an answer
// or a card plays.
enum class SpeechOutputPhase { idle, pending, speaking };
Q_ENUM_NS(SpeechOutputPhase)

} // namespace Speech

using Speech::SpeechInputPhase;
using Speech::SpeechOutputPhase;

// The speech engine of one user of the voice: its input phase with the
// microphone's levels and the live transcript, its output phase with the
// spoken output's levels. Each service owns its two level monitors for its
// whole life. Main thread only.
//
// A dictation is started and stopped here and ends with its final
// transcript or a failure, handed to the callbacks given at the start. The
// recogniser that moves the phase to listening, fills the transcript and
// notices voice activity, and the synthesis that speaks a streamed answer
// phrase by phrase, plug in behind these members; until they are in place
// the phases, the transcript and the voice-activity flag move only through
// their setters, and a streamed answer is collected but not played.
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
    Q_PROPERTY(Tessaline::AudioLevelMonitor *inputLevels READ inputLevels CONSTANT)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *outputLevels READ outputLevels CONSTANT)
public:
    // Called with the final transcript, or with a failure's message; may be
    // called on any thread.
    using FinalHandler = std::function<void(QString transcript)>;
    using ErrorHandler = std::function<void(QString message)>;

    explicit SpeechService(Clock &clock, QObject *parent = nullptr);
    ~SpeechService() override;

    [[nodiscard]] SpeechInputPhase inputPhase() const { return m_inputPhase; }
    // Only meaningful while handing over.
    [[nodiscard]] bool finalArrived() const { return m_finalArrived; }
    void setInputPhase(SpeechInputPhase phase, bool finalArrived = false);
    // Activating or listening: the microphone is, or is about to be, open.
    [[nodiscard]] bool isListeningOrActivating() const
    {
        return m_inputPhase == SpeechInputPhase::activating || m_inputPhase == SpeechInputPhase::listening;
    }

    [[nodiscard]] SpeechOutputPhase outputPhase() const { return m_outputPhase; }
    void setOutputPhase(SpeechOutputPhase phase);

    [[nodiscard]] AudioLevelMonitor *inputLevels() const { return m_inputLevels; }
    [[nodiscard]] AudioLevelMonitor *outputLevels() const { return m_outputLevels; }

    // The live transcript of the running dictation.
    [[nodiscard]] const QString &partialTranscript() const { return m_partialTranscript; }
    void setPartialTranscript(const QString &text);
    // Voice activity was detected since the dictation started.
    [[nodiscard]] bool heardVoiceActivity() const { return m_heardVoiceActivity; }
    void setHeardVoiceActivity(bool heard);

    // Stops speech output, keeps the two callbacks, resets the transcript
    // and the voice-activity flag and moves to activating. With
    // `autoStopOnSilence` (ignored while held) the dictation ends itself
    // after a stretch of silence, as stopDictation(true) does.
    void startDictation(bool autoStopOnSilence, bool holdToTalk, FinalHandler onFinal, ErrorHandler onError);
    // Ends the dictation: back to idle, hold mode cleared. With
    // `deliverPartial` the transcript so far goes to the final callback;
    // without, nothing is delivered and the callbacks are dropped.
    void stopDictation(bool deliverPartial);
    // The recogniser's way out when capture or recognition fails: the
    // dictation ends and the message goes to the error callback.
    void failDictation(const QString &message);
    [[nodiscard]] bool isHoldToTalk() const { return m_holdToTalk; }
    [[nodiscard]] bool autoStopsOnSilence() const { return m_autoStopOnSilence; }

    // A spoken answer that is still streaming: stops whatever is spoken and
    // starts a new ordered reply (its synthesis requests are made with the
    // account session's token).
    void beginStreamingResponse(AuthStore &auth);
    // Adds streamed answer text to the reply.
    void appendStreamingResponse(const QString &text);
    // The reply's text is complete; it is spoken to its end.
    void finishStreamingResponse();
    // The text of the current reply and whether its input is complete.
    [[nodiscard]] const QString &streamingResponseText() const { return m_replyText; }
    [[nodiscard]] bool isStreamingResponseFinished() const { return m_replyFinished; }

    // Speaks one whole text (a card's summary) in place of whatever is
    // spoken, with the account session's token.
    void speak(const QString &text, AuthStore &auth);

    // Stops spoken replies at once; safe when nothing is spoken.
    Q_INVOKABLE void stopSpeaking();

Q_SIGNALS:
    void inputPhaseChanged();
    void outputPhaseChanged();
    void partialTranscriptChanged();
    void heardVoiceActivityChanged();

private:
    void endDictation();

    SpeechInputPhase m_inputPhase = SpeechInputPhase::idle;
    bool m_finalArrived = false;
    SpeechOutputPhase m_outputPhase = SpeechOutputPhase::idle;
    AudioLevelMonitor *m_inputLevels;
    AudioLevelMonitor *m_outputLevels;
    QString m_partialTranscript;
    bool m_heardVoiceActivity = false;
    bool m_holdToTalk = false;
    bool m_autoStopOnSilence = false;
    FinalHandler m_onFinal;
    ErrorHandler m_onError;
    bool m_replyActive = false;
    bool m_replyFinished = false;
    QString m_replyText;
};

} // namespace Tessaline
