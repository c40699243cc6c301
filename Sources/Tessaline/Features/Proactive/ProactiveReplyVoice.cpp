#include "Tessaline/Features/Proactive/ProactiveReplyVoice.h"

#include "Tessaline/Speech/SpeechService.h"

#include <QPointer>
#include <QTimer>

namespace Tessaline {

namespace {

QCoro::Task<void> refining(QPointer<ProactiveReplyVoice> self, std::shared_ptr<bool> cancelled, QUuid generation,
                           ProactiveReplyVoice::Refine refine, QString body, QString instruction)
{
    auto rewrite = refine(std::move(body), std::move(instruction));
    const std::expected<QString, QString> written = co_await std::move(rewrite);
    if (!self || *cancelled)
        co_return;
    self->finishRefine(generation, written);
}

} // namespace

ProactiveReplyVoice::ProactiveReplyVoice(QObject *parent) : QObject(parent) {}

ProactiveReplyVoice::~ProactiveReplyVoice()
{
    if (m_task)
        *m_task = true;
    disconnect(m_partials);
}

void ProactiveReplyVoice::update(const std::function<void()> &change)
{
    const auto before = std::tuple(m_body, m_transcript, m_isListening, m_isWorking, m_error);
    change();
    if (before != std::tuple(m_body, m_transcript, m_isListening, m_isWorking, m_error))
        Q_EMIT changed();
}

void ProactiveReplyVoice::setListening(bool listening)
{
    if (m_isListening == listening)
        return;
    m_isListening = listening;
    Q_EMIT changed();
    if (onCaptureChanged) {
        const auto callback = onCaptureChanged;
        callback(listening);
    }
}

void ProactiveReplyVoice::start(bool holdToTalk)
{
    if (!m_refine || !isEditable || m_isListening || m_isWorking)
        return;
    if (!m_speech) {
        if (makeSpeech)
            m_speech = makeSpeech();
        if (!m_speech)
            return;
        SpeechService *speech = m_speech.get();
        m_partials = connect(speech, &SpeechService::partialTranscriptChanged, this, [this, speech] {
            if (m_isListening)
                update([&] { m_transcript = speech->partialTranscript(); });
        });
    }
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    update([&] {
        m_transcript.clear();
        m_error.reset();
    });
    setListening(true);
    const QPointer<ProactiveReplyVoice> self(this);
    m_speech->startDictation(
        !holdToTalk, holdToTalk,
        [self, generation](QString text) {
            QTimer::singleShot(0, self, [self, generation, text] {
                if (self && self->m_generation == generation)
                    self->apply(text);
            });
        },
        [self, generation](QString message) {
            QTimer::singleShot(0, self, [self, generation, message] {
                if (!self || self->m_generation != generation)
                    return;
                self->cancel();
                self->update([&] { self->m_error = message; });
            });
        });
}

void ProactiveReplyVoice::stop()
{
    if (!m_isListening)
        return;
    if (m_speech && m_speech->inputPhase() == SpeechInputPhase::activating) {
        cancel();
        return;
    }
    update([&] { m_isWorking = true; });
    setListening(false);
    if (m_speech)
        m_speech->stopDictation(true);
}

void ProactiveReplyVoice::apply(const QString &text)
{
    if (m_speech)
        m_speech->inputLevels()->stopIdleSwell();
    if (!m_refine)
        return;
    const QString instruction = text.trimmed();
    setListening(false);
    if (instruction.isEmpty()) {
        update([&] { m_isWorking = false; });
        return;
    }
    update([&] {
        m_transcript = instruction;
        m_error.reset();
        m_isWorking = true;
    });
    if (m_task)
        *m_task = true;
    m_task = std::make_shared<bool>(false);
    refining(this, m_task, m_generation, m_refine, m_body, instruction);
}

void ProactiveReplyVoice::finishRefine(const QUuid &generation, const std::expected<QString, QString> &written)
{
    if (generation != m_generation)
        return;
    m_task.reset();
    update([&] {
        m_isWorking = false;
        if (!written) {
            m_error = written.error();
        } else if (written->trimmed().isEmpty()) {
            m_error = QStringLiteral("Brackwel returned no text.");
        } else {
            m_body = *written;
            m_transcript.clear();
        }
    });
}

void ProactiveReplyVoice::cancel()
{
    m_generation = QUuid::createUuid();
    if (m_task)
        *m_task = true;
    m_task.reset();
    if (m_speech)
        m_speech->stopDictation(false);
    setListening(false);
    update([&] {
        m_isWorking = false;
        m_transcript.clear();
        m_error.reset();
    });
}

void ProactiveReplyVoice::configure(const QString &body, Refine refine)
{
    cancel();
    update([&] { m_body = body; });
    isEditable = true;
    m_refine = std::move(refine);
}

void ProactiveReplyVoice::setBody(const QString &body)
{
    update([&] { m_body = body; });
}

void ProactiveReplyVoice::reset()
{
    m_refine = nullptr;
    update([&] { m_body.clear(); });
}

} // namespace Tessaline
