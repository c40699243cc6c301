#pragma once

#include "Tessaline/Core/Cancellation.h"
#include "Tessaline/Core/Clock.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Features/Notetaker/MeetingApps.h"
#include "Tessaline/Features/Notetaker/MeetingDetector.h"
#include "Tessaline/Features/Notetaker/MeetingNotesWriter.h"
#include "Tessaline/Features/Notetaker/MeetingRecorder.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

class MeetingNotesStore;
class Preferences;
class TdtRuntime;

// The meeting notetaker: it watches for calls in other applications, and
// when asked records one in two lanes, has every 15 seconds of it
// transcribed on the device into "me" and "others" lines of the meeting's
// note, writes the notes through the compose agent when the recording
// stops, and answers questions about the meeting meanwhile. It owns its
// detector and its level monitor. Main thread only.
class Notetaker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notetaker is created by the application.")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *levels READ levels CONSTANT)
    Q_PROPERTY(QString answer READ answerText NOTIFY answerChanged)
    Q_PROPERTY(bool hasAnswer READ hasAnswer NOTIFY answerChanged)
    Q_PROPERTY(bool isAnswering READ isAnswering NOTIFY answeringChanged)
    Q_PROPERTY(bool capturesSystemAudio READ capturesSystemAudio NOTIFY capturesSystemAudioChanged)
public:
    // `processing` while the notes of a finished recording are written.
    enum class Phase { idle, recording, processing };
    Q_ENUM(Phase)

    using Transcribe = std::function<QCoro::Task<std::expected<QString, QString>>(std::vector<float> samples)>;

    static constexpr Duration segmentPeriod = std::chrono::seconds(15);
    static constexpr Duration meterPeriod = std::chrono::milliseconds(100);
    static inline const QString detectKey = QStringLiteral("Tessaline.notetaker.detect");
    // Registers the notetaker's defaults; at launch, before anything reads
    // them (the notetaker itself is made later).
    static void registerDefaults(Preferences &defaults);
    // The label of a meeting without a known application.
    static inline const QString thisComputer = QStringLiteral("This computer");
    static inline const QString nothingHeard = QStringLiteral("Nothing was heard during this meeting.");

    struct Services
    {
        // Where notes are kept; without one they live in memory only.
        MeetingNotesStore *store = nullptr;
        // The detection preference and the dictation vocabulary.
        Preferences *defaults = nullptr;
        MeetingNotesWriter::Compose compose;
        // One lane of one segment to text.
        Transcribe transcribe;
        // Loads the recogniser ahead of the first segment.
        std::function<void()> prepareTranscriber;
        // A new recorder for a meeting.
        std::function<std::unique_ptr<MeetingRecorder>()> makeRecorder;
        // The detector's scan; without one nothing is detected.
        MeetingDetector::Scan scan;
        // The sound server's change reports, which wake the detector.
        std::function<void(std::function<void()>)> watchAudio;
    };

    // Without services: nothing is detected, recorded or stored.
    explicit Notetaker(Clock &clock, QObject *parent = nullptr);
    Notetaker(Clock &clock, Services services, QObject *parent = nullptr);
    ~Notetaker() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    void setPhase(Phase phase);
    [[nodiscard]] const std::optional<MeetingNote> &note() const { return m_note; }
    [[nodiscard]] const std::optional<QString> &answer() const { return m_answer; }
    [[nodiscard]] QString answerText() const { return m_answer.value_or(QString()); }
    [[nodiscard]] bool hasAnswer() const { return m_answer.has_value(); }
    [[nodiscard]] bool isAnswering() const { return m_isAnswering; }
    [[nodiscard]] bool capturesSystemAudio() const { return m_capturesSystemAudio; }
    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }
    [[nodiscard]] MeetingDetector &detector() { return *m_detector; }
    // The name of the application whose call is recorded.
    [[nodiscard]] const std::optional<QString> &recordingApp() const { return m_recordingApp; }

    // A call was detected while idle and detection is on; a call that is not
    // recorded ended; a note reached its final state, or a recording failed
    // to start; recording started or stopped.
    std::function<void(const MeetingApp &)> onMeetingDetected;
    std::function<void(const MeetingApp &)> onMeetingEnded;
    std::function<void(const MeetingNote &)> onNotesFinished;
    std::function<void(bool)> onRecordingChanged;

    // Runs the detector while the preference is on (and always while a
    // meeting is recorded). Safe to repeat.
    void updateDetection();
    // Records a new meeting, unless one is recorded or written.
    QCoro::Task<void> start(std::optional<MeetingApp> app, std::optional<QString> title);
    // Ends the recording and writes the notes after the last segment.
    Q_INVOKABLE void stop();
    // Stops whatever runs and throws the current note away.
    Q_INVOKABLE void discard();
    // Writes the notes of a stored meeting again; its sentence on failure.
    QCoro::Task<std::expected<void, QString>> rewrite(QUuid id);
    // Questions about the meeting being recorded: a newer one replaces an
    // older one.
    void ask(const QString &question);
    Q_INVOKABLE void whatDidIMiss();
    Q_INVOKABLE void clearAnswer();

    // One lane's text from the accurate on-device recogniser, its error's
    // sentence on failure.
    [[nodiscard]] static Transcribe transcriber(TdtRuntime &recogniser);

    // The default title: "Meeting · " and the start, abbreviated date and
    // short time in the locale.
    [[nodiscard]] static QString defaultTitle(const QDateTime &start, const QLocale &locale = QLocale());

Q_SIGNALS:
    void phaseChanged();
    void noteChanged();
    void answerChanged();
    void answeringChanged();
    void capturesSystemAudioChanged();

private:
    struct Segment
    {
        std::vector<float> microphone;
        std::vector<float> call;
        double at = 0;
    };

    void handle(const MeetingDetectionState::Event &event);
    void scheduleSegment();
    void scheduleMeter();
    void cutSegment();
    void pumpSegments();
    QCoro::Task<void> transcribeSegments(quint64 generation);
    void append(const QString &microphone, const QString &call, double at);
    [[nodiscard]] QStringList vocabulary() const;
    QCoro::Task<void> writeNotes(quint64 generation);
    void finish(MeetingNote note);
    void run(std::function<QCoro::Task<std::expected<QString, MeetingWriterError>>(CancellationHandle)> body);
    QCoro::Task<void> runAnswer(std::function<QCoro::Task<std::expected<QString, MeetingWriterError>>(CancellationHandle)> body,
                                CancellationHandle cancel);
    void save(const MeetingNote &note);
    void setNote(std::optional<MeetingNote> note);
    void setAnswer(std::optional<QString> answer);
    void setAnswering(bool answering);
    [[nodiscard]] bool detectionOn() const;
    [[nodiscard]] double secondsSinceStart() const;

    Clock &m_clock;
    Services m_services;
    Phase m_phase = Phase::idle;
    std::optional<MeetingNote> m_note;
    std::optional<QString> m_answer;
    bool m_isAnswering = false;
    bool m_capturesSystemAudio = true;
    AudioLevelMonitor *m_levels;
    MeetingDetector *m_detector;
    std::unique_ptr<MeetingRecorder> m_recorder;
    bool m_starting = false;
    ScheduledWork m_segmentTimer;
    ScheduledWork m_meterTimer;
    double m_segmentStart = 0;
    Duration m_startedContinuous{};
    std::deque<Segment> m_segments;
    bool m_transcribing = false;
    bool m_finishAfterSegments = false;
    // Bumped by discard(): work of an earlier meeting stops.
    quint64 m_generation = 0;
    CancellationHandle m_writing;
    CancellationHandle m_answering;
    std::optional<QString> m_recordingApp;
};

} // namespace Tessaline
