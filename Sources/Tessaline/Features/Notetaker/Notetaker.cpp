#include "Tessaline/Features/Notetaker/Notetaker.h"

#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Speech/TdtRuntime.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>

namespace Tessaline {

Q_LOGGING_CATEGORY(notetakerLog, "com.marrowfinches.tessaline.Notetaker")

void Notetaker::registerDefaults(Preferences &defaults)
{
    defaults.registerDefaults(QJsonObject{{detectKey, true}});
}

namespace {

QString labelOf(const MeetingApp &app)
{
    return app.service.value_or(app.name);
}

QCoro::Task<std::expected<QString, QString>> recognise(QPointer<TdtRuntime> recogniser, std::vector<float> samples)
{
    if (!recogniser)
        co_return std::unexpected(QString());
    auto pending = recogniser->transcribe(std::move(samples));
    const auto text = co_await pending;
    if (!text)
        co_return std::unexpected(text.error().message);
    co_return *text;
}

} // namespace

Notetaker::Transcribe Notetaker::transcriber(TdtRuntime &recogniser)
{
    return [recogniser = QPointer(&recogniser)](std::vector<float> samples) {
        return recognise(recogniser, std::move(samples));
    };
}

Notetaker::Notetaker(Clock &clock, QObject *parent) : Notetaker(clock, Services(), parent) {}

Notetaker::Notetaker(Clock &clock, Services services, QObject *parent)
    : QObject(parent), m_clock(clock), m_services(std::move(services)), m_levels(new AudioLevelMonitor(clock, this)),
      m_detector(new MeetingDetector(clock, m_services.scan, this))
{
    if (m_services.defaults)
        m_services.defaults->registerDefaults({{detectKey, true}});
    m_detector->watch = m_services.watchAudio;
    m_detector->onEvent = [self = QPointer(this)](const MeetingDetectionState::Event &event) {
        if (self)
            self->handle(event);
    };
}

Notetaker::~Notetaker()
{
    m_segmentTimer.cancel();
    m_meterTimer.cancel();
    m_writing.cancel();
    m_answering.cancel();
}

QString Notetaker::defaultTitle(const QDateTime &start, const QLocale &locale)
{
    return QStringLiteral("Meeting \u00B7 ") + locale.toString(start.toLocalTime(), QLocale::ShortFormat);
}

void Notetaker::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    if (phase != Phase::recording)
        m_levels->reset();
    Q_EMIT phaseChanged();
}

void Notetaker::setNote(std::optional<MeetingNote> note)
{
    if (m_note == note)
        return;
    m_note = std::move(note);
    Q_EMIT noteChanged();
}

void Notetaker::setAnswer(std::optional<QString> answer)
{
    if (m_answer == answer)
        return;
    m_answer = std::move(answer);
    Q_EMIT answerChanged();
}

void Notetaker::setAnswering(bool answering)
{
    if (m_isAnswering == answering)
        return;
    m_isAnswering = answering;
    Q_EMIT answeringChanged();
}

bool Notetaker::detectionOn() const
{
    return !m_services.defaults || m_services.defaults->boolValue(detectKey);
}

double Notetaker::secondsSinceStart() const
{
    return std::chrono::duration<double>(m_clock.continuousNow() - m_startedContinuous).count();
}

void Notetaker::save(const MeetingNote &note)
{
    if (m_services.store)
        m_services.store->save(note);
}

void Notetaker::updateDetection()
{
    if (detectionOn())
        m_detector->start();
    else if (m_phase != Phase::recording)
        m_detector->stop();
}

void Notetaker::handle(const MeetingDetectionState::Event &event)
{
    const MeetingApp &app = event.app;
    if (event.kind == MeetingDetectionState::Event::Kind::ended) {
        qCInfo(notetakerLog).noquote() << "meeting ended:" << labelOf(app) << "[" + app.name + "]";
        if (m_phase == Phase::recording && m_recordingApp && *m_recordingApp == app.name) {
            stop();
            return;
        }
        if (m_phase != Phase::idle)
            return;
        if (onMeetingEnded)
            onMeetingEnded(app);
        return;
    }
    // The key's code is a join credential: only the window part is logged.
    qCInfo(notetakerLog).noquote() << "meeting detected:" << labelOf(app) << "in" << app.name
                                   << "[" + app.key.section(QLatin1Char(':'), 0, 0) + "]";
    if (m_phase != Phase::idle || !detectionOn())
        return;
    if (onMeetingDetected)
        onMeetingDetected(app);
}

QCoro::Task<void> Notetaker::start(std::optional<MeetingApp> app, std::optional<QString> title)
{
    // A second start while the first one waits for its recorder is refused.
    if (m_phase != Phase::idle || m_starting)
        co_return;
    const QDateTime now = m_clock.wallNow();
    MeetingNote note;
    note.id = QUuid::createUuid();
    note.title = title.value_or(defaultTitle(now));
    note.app = app ? labelOf(*app) : thisComputer;
    note.startedAt = now;
    note.status = MeetingNote::Status::recording;

    m_starting = true;
    std::unique_ptr<MeetingRecorder> recorder = m_services.makeRecorder ? m_services.makeRecorder() : nullptr;
    const std::expected<void, QString> started =
        recorder ? recorder->start() : std::expected<void, QString>(std::unexpected(MeetingRecorder::noMicrophoneMessage));
    m_starting = false;
    if (!started) {
        note.status = MeetingNote::Status::failed;
        note.endedAt = now;
        note.error = started.error();
        if (onNotesFinished)
            onNotesFinished(note);
        co_return;
    }
    m_recorder = std::move(recorder);
    m_recordingApp = app ? std::optional(app->name) : std::nullopt;
    if (m_capturesSystemAudio != m_recorder->capturesSystemAudio()) {
        m_capturesSystemAudio = m_recorder->capturesSystemAudio();
        Q_EMIT capturesSystemAudioChanged();
    }
    setAnswer(std::nullopt);
    m_segmentStart = 0;
    m_startedContinuous = m_clock.continuousNow();
    m_finishAfterSegments = false;
    setNote(note);
    setPhase(Phase::recording);
    save(note);
    m_detector->start();
    if (onRecordingChanged)
        onRecordingChanged(true);
    if (m_services.prepareTranscriber)
        m_services.prepareTranscriber();
    scheduleMeter();
    scheduleSegment();
}

void Notetaker::scheduleMeter()
{
    m_meterTimer = m_clock.schedule(meterPeriod, this, [this] {
        if (!m_recorder)
            return;
        m_levels->push(std::max(m_recorder->microphone().takePeak(), m_recorder->system().takePeak()));
        scheduleMeter();
    });
}

void Notetaker::scheduleSegment()
{
    m_segmentTimer = m_clock.schedule(segmentPeriod, this, [this] {
        if (m_phase != Phase::recording)
            return;
        cutSegment();
        scheduleSegment();
    });
}

void Notetaker::cutSegment()
{
    if (!m_recorder || !m_note)
        return;
    Segment segment;
    segment.at = m_segmentStart;
    m_segmentStart = secondsSinceStart();
    segment.microphone = m_recorder->microphone().take();
    segment.call = m_recorder->system().take();
    m_segments.push_back(std::move(segment));
    pumpSegments();
}

void Notetaker::pumpSegments()
{
    if (m_transcribing)
        return;
    if (m_segments.empty()) {
        if (std::exchange(m_finishAfterSegments, false))
            writeNotes(m_generation);
        return;
    }
    m_transcribing = true;
    transcribeSegments(m_generation);
}

QCoro::Task<void> Notetaker::transcribeSegments(quint64 generation)
{
    const QPointer<Notetaker> self(this);
    // Segments one after another, so their lines arrive in recording order.
    while (!m_segments.empty()) {
        Segment segment = std::move(m_segments.front());
        m_segments.pop_front();
        QString call, microphone;
        if (m_services.transcribe) {
            auto callPending = m_services.transcribe(std::move(segment.call));
            const auto callText = co_await callPending;
            if (!self || m_generation != generation)
                co_return;
            if (callText)
                call = *callText;
            auto micPending = m_services.transcribe(std::move(segment.microphone));
            const auto micText = co_await micPending;
            if (!self || m_generation != generation)
                co_return;
            if (micText)
                microphone = *micText;
        }
        append(microphone, call, segment.at);
    }
    m_transcribing = false;
    pumpSegments();
}

void Notetaker::append(const QString &microphone, const QString &call, double at)
{
    if (!m_note || MeetingNote::isFinished(m_note->status))
        return;
    MeetingNote note = *m_note;
    const std::vector<DictationReplacement> replacements =
        m_services.defaults
            ? DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, *m_services.defaults)
                  .value_or(std::vector<DictationReplacement>())
            : std::vector<DictationReplacement>();
    const QString callText = DictationVocabulary::applyReplacements(call.trimmed(), replacements);
    const QString micText = DictationVocabulary::applyReplacements(microphone.trimmed(), replacements);
    if (!callText.isEmpty())
        note.lines.append({MeetingNote::Speaker::others, at, callText});
    if (!micText.isEmpty() && !MeetingEcho::isEcho(micText, callText))
        note.lines.append({MeetingNote::Speaker::me, at, micText});
    if (note.lines.size() == m_note->lines.size())
        return;
    setNote(note);
    save(note);
}

void Notetaker::stop()
{
    if (m_phase != Phase::recording || !m_recorder)
        return;
    m_segmentTimer.cancel();
    m_meterTimer.cancel();
    m_levels->reset();
    cutSegment();
    m_recorder->stop();
    m_recorder.reset();
    setPhase(Phase::processing);
    if (onRecordingChanged)
        onRecordingChanged(false);
    if (m_note) {
        MeetingNote note = *m_note;
        note.endedAt = m_clock.wallNow();
        note.status = MeetingNote::Status::processing;
        setNote(note);
        save(note);
    }
    if (!detectionOn())
        m_detector->stop();
    m_finishAfterSegments = true;
    pumpSegments();
}

QStringList Notetaker::vocabulary() const
{
    QStringList terms;
    if (!m_services.defaults)
        return terms;
    for (const PersonalDictionaryTerm &term :
         DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey, *m_services.defaults)
             .value_or(std::vector<PersonalDictionaryTerm>()))
        terms << term.phrase;
    for (const DictationReplacement &replacement :
         DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, *m_services.defaults)
             .value_or(std::vector<DictationReplacement>()))
        terms << replacement.written;
    return terms;
}

QCoro::Task<void> Notetaker::writeNotes(quint64 generation)
{
    if (!m_note)
        co_return;
    MeetingNote note = *m_note;
    if (note.lines.isEmpty()) {
        note.status = MeetingNote::Status::failed;
        note.error = nothingHeard;
        finish(note);
        co_return;
    }
    const QPointer<Notetaker> self(this);
    m_writing = CancellationHandle::create();
    const CancellationHandle cancel = m_writing;
    auto pending = MeetingNotesWriter::write(MeetingNote::transcript(note.lines), vocabulary(), m_services.compose, cancel);
    const auto draft = co_await pending;
    if (!self || m_generation != generation || cancel.isCancelled())
        co_return;
    if (!draft) {
        if (draft.error().cancelled)
            co_return;
        note.status = MeetingNote::Status::failed;
        note.error = draft.error().message;
        finish(note);
        co_return;
    }
    if (!draft->title.isEmpty())
        note.title = draft->title;
    note.summary = draft->summary;
    note.decisions = draft->decisions;
    note.actionItems = draft->actionItems;
    note.keyDates = draft->keyDates;
    note.status = MeetingNote::Status::ready;
    note.error.reset();
    finish(note);
}

void Notetaker::finish(MeetingNote note)
{
    save(note);
    setNote(std::nullopt);
    setAnswer(std::nullopt);
    setAnswering(false);
    setPhase(Phase::idle);
    updateDetection();
    if (onNotesFinished)
        onNotesFinished(note);
}

void Notetaker::discard()
{
    if (m_phase == Phase::idle)
        return;
    ++m_generation;
    m_segmentTimer.cancel();
    m_meterTimer.cancel();
    m_levels->reset();
    m_writing.cancel();
    m_answering.cancel();
    m_segments.clear();
    m_transcribing = false;
    m_finishAfterSegments = false;
    if (m_recorder) {
        m_recorder->stop();
        m_recorder.reset();
    }
    if (m_note && m_services.store)
        m_services.store->remove(m_note->id);
    const bool wasRecording = m_phase == Phase::recording;
    setNote(std::nullopt);
    setAnswer(std::nullopt);
    setAnswering(false);
    setPhase(Phase::idle);
    if (wasRecording && onRecordingChanged)
        onRecordingChanged(false);
}

QCoro::Task<std::expected<void, QString>> Notetaker::rewrite(QUuid id)
{
    if (!m_services.store)
        co_return {};
    std::optional<MeetingNote> stored = m_services.store->note(id);
    if (!stored || stored->lines.isEmpty())
        co_return {};
    const QPointer<Notetaker> self(this);
    auto pending = MeetingNotesWriter::write(MeetingNote::transcript(stored->lines), vocabulary(), m_services.compose);
    const auto draft = co_await pending;
    if (!self)
        co_return {};
    if (!draft)
        co_return std::unexpected(draft.error().message);
    MeetingNote note = *stored;
    if (!draft->title.isEmpty())
        note.title = draft->title;
    note.summary = draft->summary;
    note.decisions = draft->decisions;
    note.actionItems = draft->actionItems;
    note.keyDates = draft->keyDates;
    note.status = MeetingNote::Status::ready;
    note.error.reset();
    m_services.store->save(note);
    co_return {};
}

void Notetaker::ask(const QString &question)
{
    if (!m_note)
        return;
    const MeetingNote note = *m_note;
    const MeetingNotesWriter::Compose compose = m_services.compose;
    run([question, note, compose](CancellationHandle cancel) {
        return MeetingNotesWriter::ask(question, note, compose, std::move(cancel));
    });
}

void Notetaker::whatDidIMiss()
{
    if (!m_note)
        return;
    const MeetingNote note = *m_note;
    const MeetingNotesWriter::Compose compose = m_services.compose;
    Clock *clock = &m_clock;
    run([note, compose, clock](CancellationHandle cancel) {
        return MeetingNotesWriter::whatDidIMiss(note, clock->wallNow(), compose, std::move(cancel));
    });
}

void Notetaker::clearAnswer()
{
    m_answering.cancel();
    setAnswer(std::nullopt);
    setAnswering(false);
}

void Notetaker::run(std::function<QCoro::Task<std::expected<QString, MeetingWriterError>>(CancellationHandle)> body)
{
    m_answering.cancel();
    setAnswering(true);
    setAnswer(std::nullopt);
    m_answering = CancellationHandle::create();
    runAnswer(std::move(body), m_answering);
}

QCoro::Task<void> Notetaker::runAnswer(
    std::function<QCoro::Task<std::expected<QString, MeetingWriterError>>(CancellationHandle)> body,
    CancellationHandle cancel)
{
    const QPointer<Notetaker> self(this);
    auto pending = body(cancel);
    const auto answer = co_await pending;
    if (!self || cancel.isCancelled())
        co_return;
    if (!answer && answer.error().cancelled)
        co_return;
    setAnswer(answer ? *answer : answer.error().message);
    setAnswering(false);
}

} // namespace Tessaline
