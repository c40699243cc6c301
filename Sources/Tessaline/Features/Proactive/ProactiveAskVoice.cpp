#include "Tessaline/Features/Proactive/ProactiveAskVoice.h"

#include "Tessaline/Speech/SpeechService.h"

#include <QTimer>

namespace Tessaline {

ProactiveAskVoice::ProactiveAskVoice(std::optional<Capture> capture, QObject *parent)
    : QObject(parent), m_capture(std::move(capture))
{
}

ProactiveAskVoice::~ProactiveAskVoice()
{
    disconnect(m_partials);
}

void ProactiveAskVoice::setCapture(Capture capture)
{
    cancel();
    m_capture = std::move(capture);
}

AudioLevelMonitor *ProactiveAskVoice::captureLevels() const
{
    return m_isListening && m_capture && m_capture->levels ? m_capture->levels() : nullptr;
}

void ProactiveAskVoice::setListening(bool listening)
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

void ProactiveAskVoice::setTranscript(const QString &text)
{
    if (m_transcript == text)
        return;
    m_transcript = text;
    Q_EMIT changed();
}

std::optional<ProactiveAskVoice::Capture> ProactiveAskVoice::builtInCapture()
{
    if (!makeSpeech)
        return std::nullopt;
    m_speech = makeSpeech();
    if (!m_speech)
        return std::nullopt;
    SpeechService *speech = m_speech.get();
    const QPointer<ProactiveAskVoice> self(this);
    Capture capture;
    capture.start = [self, speech](Capture::Text partial, Capture::Text final, std::function<void()> cancelled) {
        if (!self)
            return;
        // Only the words heard from now on: the value the service holds
        // now is the last capture's.
        disconnect(self->m_partials);
        self->m_partials = connect(speech, &SpeechService::partialTranscriptChanged, self,
                                   [speech, partial] { partial(speech->partialTranscript()); });
        speech->startDictation(
            true, false,
            [self, final](QString text) {
                QTimer::singleShot(0, self, [self, final, text] {
                    if (!self)
                        return;
                    disconnect(self->m_partials);
                    final(text);
                });
            },
            [self, cancelled](QString) {
                QTimer::singleShot(0, self, [self, cancelled] {
                    if (!self)
                        return;
                    disconnect(self->m_partials);
                    cancelled();
                });
            });
    };
    capture.stop = [self, speech](bool deliver) {
        if (self && !deliver)
            disconnect(self->m_partials);
        speech->stopDictation(deliver);
        speech->inputLevels()->stopIdleSwell();
    };
    capture.isStarting = [speech] { return speech->inputPhase() == SpeechInputPhase::activating; };
    capture.levels = [speech] { return speech->inputLevels(); };
    return capture;
}

void ProactiveAskVoice::start(std::function<void(const QString &question)> onQuestion)
{
    if (m_isListening)
        return;
    if (!m_capture)
        m_capture = builtInCapture();
    if (!m_capture)
        return;
    m_onQuestion = std::move(onQuestion);
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    setTranscript(QString());
    setListening(true);
    const QPointer<ProactiveAskVoice> self(this);
    m_capture->start(
        [self, generation](const QString &text) {
            if (self && self->m_generation == generation && self->m_isListening)
                self->setTranscript(text);
        },
        [self, generation](const QString &text) {
            if (self && self->m_generation == generation)
                self->finish(text);
        },
        [self, generation] {
            if (self && self->m_generation == generation)
                self->cancel();
        });
}

void ProactiveAskVoice::finish(const QString &text)
{
    const QString question = text.trimmed();
    const auto handler = std::move(m_onQuestion);
    m_onQuestion = nullptr;
    m_generation = QUuid::createUuid();
    setListening(false);
    setTranscript(QString());
    if (!question.isEmpty() && handler)
        handler(question);
}

void ProactiveAskVoice::cancel()
{
    m_generation = QUuid::createUuid();
    if (m_isListening && m_capture)
        m_capture->stop(false);
    setListening(false);
    setTranscript(QString());
    m_onQuestion = nullptr;
}

void ProactiveAskVoice::stop()
{
    if (!m_isListening || !m_capture)
        return;
    if (m_capture->isStarting && m_capture->isStarting()) {
        cancel();
        return;
    }
    m_capture->stop(true);
}

} // namespace Tessaline
