// The speech service's side of capture: starting a dictation, the
// microphone's and the recogniser's consent, the silence stop, and stopping.
// The microphone, the input meter and the voice test are its
// DictationCapture's.

#include "Tessaline/Speech/SpeechService.h"

#include "Tessaline/Speech/SpeechServiceSupport.h"

#include "Platform/PrivacyAccess.h"
#include "Platform/SpeechRecognizer.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Speech/OrderedSpeechAudioQueue.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/ParakeetSupport.h"
#include "Tessaline/Speech/SpeechAudioCapture.h"
#include "Tessaline/Speech/SpeechPCMDownload.h"
#include "Tessaline/Speech/StreamingPCMPlayer.h"
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/Preferences.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QCollator>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaPlayer>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

namespace Tessaline {

using namespace SpeechServiceSupport;

// Starting.

void SpeechService::startDictation(bool autoStopOnSilence, bool holdToTalk, FinalHandler onFinal, ErrorHandler onError)
{
    stopSpeaking();
    m_finalHandler = std::move(onFinal);
    m_errorHandler = onError;
    m_holdMode = holdToTalk;
    m_autoStopOnSilence = autoStopOnSilence && !holdToTalk;
    setHeardVoiceActivity(false);
    m_capture->reset();
    // Results of an earlier dictation's segments are stale from here on.
    m_recognition->reset();
    const std::uint64_t token = ++m_activationGeneration;
    moveInput(SpeechInputPhase::activating, "press");
    [[maybe_unused]] auto activation = activate(token, std::move(onError));
}

QCoro::Task<void> SpeechService::activate(std::uint64_t token, ErrorHandler onError)
{
    const QPointer<SpeechService> self(this);
    const std::optional<QString> microphoneRefusal = co_await authorizeMicrophone(m_engines.privacy);
    if (!self)
        co_return;
    if (microphoneRefusal) {
        if (isCurrent(token)) {
            moveInput(SpeechInputPhase::idle, "microphone not authorized");
            if (onError)
                onError(*microphoneRefusal);
        }
        co_return;
    }
    if (!isCurrent(token))
        co_return;

    if (m_localDictation) {
        if (!m_engines.localDictation.isReady || !m_engines.localDictation.isReady()) {
            if (m_engines.localDictation.prepare)
                m_engines.localDictation.prepare();
            const QString message = m_engines.localDictation.message ? m_engines.localDictation.message() : QString();
            moveInput(SpeechInputPhase::idle, "local dictation not ready");
            if (onError)
                onError(message);
            co_return;
        }
        m_tdtFinal = true;
    } else {
        m_tdtFinal = m_accurateFinal && m_engines.localDictation.isReady && m_engines.localDictation.isReady();
        if (!ParakeetSupport::supports(locale())) {
            co_await startPlatformRecognition(token, std::move(onError), false);
            co_return;
        }
    }

    // The on-device recogniser. Its callbacks come from the runtime's
    // thread; each carries this dictation's token to the main thread.
    auto onPartial = [self, token](const QString &text) {
        onMainThread([self, token, text] {
            if (!self || !self->isCurrent(token) || self->inputPhase() != SpeechInputPhase::listening)
                return;
            const QString trimmed = text.trimmed();
            if (trimmed.isEmpty())
                return;
            self->setPartialTranscript(trimmed);
            self->setHeardVoiceActivity(true);
            self->scheduleSilenceAutoStop();
        });
    };
    auto onEndOfUtterance = [self, token](const QString &text) {
        onMainThread([self, token, text] {
            if (!self || !self->isCurrent(token) || self->inputPhase() != SpeechInputPhase::listening
                || !self->m_autoStopOnSilence || self->m_holdMode)
                return;
            const QString trimmed = text.trimmed();
            if (!trimmed.isEmpty())
                self->setPartialTranscript(trimmed);
            self->stopDictation(true);
        });
    };
    auto onFailure = [self, token](const QString &message) {
        onMainThread([self, token, message] {
            if (!self || !self->isCurrent(token) || !self->m_recognition->session())
                return;
            if (self->m_errorHandler)
                self->m_errorHandler(message);
            self->stopDictation(false);
        });
    };
    std::shared_ptr<ParakeetSession> session = co_await m_engines.streaming.beginSessionIfReady(
        m_tdtFinal, std::move(onPartial), std::move(onEndOfUtterance), std::move(onFailure));
    if (!self) {
        if (session)
            co_await DictationRecognition::cancelSession(std::move(session));
        co_return;
    }
    if (session) {
        if (isCurrent(token))
            co_await beginParakeetAudio(std::move(session), 0);
        else
            co_await DictationRecognition::cancelSession(std::move(session));
        co_return;
    }
    // No session: acted on whether or not the dictation is still current.
    if (m_localDictation) {
        moveInput(SpeechInputPhase::idle, "local session unavailable");
        if (onError)
            onError(localSessionUnavailable);
        co_return;
    }
    co_await startPlatformRecognition(token, std::move(onError), true);
}

QCoro::Task<std::optional<QString>> SpeechService::authorizeMicrophone(Platform::PrivacyAccess &privacy)
{
    using Status = Platform::PrivacyAccess::Status;
    switch (privacy.status(Platform::PrivacyAccess::Kind::microphone)) {
    case Status::granted: co_return std::nullopt;
    case Status::restricted:
    case Status::denied: co_return microphoneOff;
    case Status::notDetermined: {
        const bool granted = co_await privacy.request(Platform::PrivacyAccess::Kind::microphone);
        co_return granted ? std::nullopt : std::optional<QString>(microphoneDenied);
    }
    case Status::writeOnly: break;
    }
    co_return microphoneUnavailable;
}

QCoro::Task<std::optional<QString>> SpeechService::authorizeAppleSpeech(Platform::PrivacyAccess &privacy)
{
    using Status = Platform::PrivacyAccess::Status;
    switch (privacy.status(Platform::PrivacyAccess::Kind::speech)) {
    case Status::granted: co_return std::nullopt;
    case Status::notDetermined: {
        const bool granted = co_await privacy.request(Platform::PrivacyAccess::Kind::speech);
        co_return granted ? std::nullopt : std::optional<QString>(speechDenied);
    }
    default: break;
    }
    co_return speechOff;
}

// The silence stop.

void SpeechService::scheduleSilenceAutoStop()
{
    if (!m_autoStopOnSilence)
        return;
    m_silenceTask.cancel();
    m_silenceTask = m_engines.clock.schedule(silenceAutoStopDelay, this, [this] {
        if (inputPhase() == SpeechInputPhase::listening)
            stopDictation(true);
    });
}

// Stopping.

void SpeechService::stopDictation(bool deliverPartial)
{
    const bool wasLive = deliverPartial && m_finalHandler
                         && (inputPhase() == SpeechInputPhase::listening || m_recognition->session()
                             || m_recognition->task());
    ++m_activationGeneration;
    moveInput(SpeechInputPhase::idle, "stop");
    m_silenceTask.cancel();
    cancelStopTask();
    FinalHandler finalHandler = std::exchange(m_finalHandler, {});
    const ErrorHandler errorHandler = m_errorHandler;
    std::shared_ptr<ParakeetSession> session = m_recognition->takeSession();
    m_capture->stop();
    m_recognition->clearRequest();
    m_holdMode = false;
    if (wasLive)
        m_inputLevels->startIdleSwell();
    else
        stopIdleSwell();

    if (session) {
        m_recognition->cancelTask();
        m_stopTask.emplace();
        if (deliverPartial) {
            // The stop's task begins once the stop has returned, so that its
            // text never reaches the caller from inside the stop, and a
            // second stop can still give it up.
            onMainThread([session = std::move(session), partial = m_partialTranscript,
                          finalHandler = std::move(finalHandler), errorHandler, cancelled = m_stopTask->cancelled,
                          localDictation = m_localDictation] {
                [[maybe_unused]] auto finishing = DictationRecognition::finishSession(
                    session, partial, finalHandler, errorHandler, cancelled, localDictation);
            });
        } else {
            [[maybe_unused]] auto cancelling = DictationRecognition::cancelSession(std::move(session));
        }
        return;
    }

    // The desktop's recogniser, or nothing started yet.
    if (!deliverPartial) {
        m_recognition->cancelTask();
        // A late result of the cancelled segment must not act on the next
        // dictation.
        m_recognition->invalidateSegments();
        return;
    }
    std::shared_ptr<Platform::SpeechRecognitionTask> remembered = m_recognition->task();
    moveInput(SpeechInputState::handingOver(false), "release, awaiting trailing results");
    m_stopTask.emplace();
    // Like the on-device delivery, the hand-over begins once the stop has
    // returned: a last result that came meanwhile ends it at once.
    onMainThread([self = QPointer<SpeechService>(this), remembered = std::move(remembered),
                  finalHandler = std::move(finalHandler), cancelled = m_stopTask->cancelled] {
        if (!self) {
            if (remembered)
                remembered->cancel();
            return;
        }
        [[maybe_unused]] auto handing = self->handOver(remembered, finalHandler, cancelled);
    });
}

} // namespace Tessaline
