#include "Tessaline/Speech/ParakeetRuntime.h"

#include "Tessaline/Speech/DictationRecording.h"
#include "Tessaline/Speech/LocalSpeechModels.h"
#include "Tessaline/Speech/ParakeetSession.h"
#include "Tessaline/Speech/ParakeetSupport.h"
#include "Tessaline/Speech/SpeechCaptureDriver.h"
#include "Tessaline/Speech/TdtRuntime.h"
#include "Tessaline/Speech/TransducerStreamingRecognizer.h"
#include "Tessaline/Core/Logging.h"
#include "Tessaline/Core/SerialQueue.h"

#include <QCoro/QCoroFuture>
#include <QThread>

#include <algorithm>

namespace Tessaline {

TESSALINE_LOGGING_CATEGORY(lcParakeet, "Parakeet")

ParakeetRuntime::Loader ParakeetRuntime::transducerLoader(const SpeechModel::LoadOptions &options)
{
    SpeechModel::LoadOptions chosen = options;
    // A 160 ms step of the streaming model is small work: more than four
    // threads make it no faster (the streaming benchmark), and the cores
    // left over serve an accurate pass running at the same time.
    if (chosen.threads == 0)
        chosen.threads = std::min(maximumThreads, std::max(1, QThread::idealThreadCount()));
    return [chosen](const QString &directory) { return TransducerStreamingRecognizer::load(directory, chosen); };
}

ParakeetRuntime::ParakeetRuntime(LocalSpeechModels &models, TdtRuntime &accurate, std::function<QLocale()> locale,
                                 Loader loader, QObject *parent)
    : QObject(parent), m_models(models), m_accurate(&accurate), m_locale(std::move(locale)),
      m_loader(std::move(loader)), m_actor(std::make_shared<Actor>())
{
    if (!m_locale)
        m_locale = [] { return QLocale::system(); };
}

// Sessions hold the actor; it goes with the last of them.
ParakeetRuntime::~ParakeetRuntime() = default;

QCoro::Task<void> ParakeetRuntime::warmUp()
{
    if (m_loaded)
        co_return;
    std::shared_ptr<Outcome<bool>> outcome = m_loading;
    if (!outcome) {
        outcome = std::make_shared<Outcome<bool>>();
        m_loading = outcome;
        load(outcome);
    }
    co_await outcome->wait();
}

QCoro::Task<void> ParakeetRuntime::load(std::shared_ptr<Outcome<bool>> outcome)
{
    const QPointer<ParakeetRuntime> self(this);
    const auto directory = co_await m_models.ensure(QStringLiteral("listener"));
    if (!self) {
        outcome->settle(false);
        co_return;
    }
    QString failure;
    if (!directory) {
        failure = directory.error().message;
    } else {
        // Made and installed on the runtime's thread, which owns it from
        // then on. Named, not a temporary of the co_await (GCC 12 destroys
        // those twice).
        auto loading = m_actor->queue().run([actor = m_actor, loader = m_loader, path = *directory]() -> QString {
            auto recognizer = loader(path);
            if (!recognizer)
                return recognizer.error().isEmpty() ? QStringLiteral("The local voice model couldn’t be loaded.")
                                                    : recognizer.error();
            actor->install(std::move(*recognizer));
            return {};
        });
        failure = co_await loading;
    }
    if (!self) {
        outcome->settle(false);
        co_return;
    }
    m_loading.reset();
    if (failure.isEmpty()) {
        m_loaded = true;
        m_loadFailure.clear();
        qCInfo(lcParakeet) << "Parakeet EOU model ready";
        Q_EMIT loaded();
    } else {
        m_loadFailure = failure;
        TESSALINE_LOG_ERROR(lcParakeet, "Parakeet model setup failed: %1", failure);
    }
    outcome->settle(failure.isEmpty());
}

QCoro::Task<std::shared_ptr<ParakeetSession>>
ParakeetRuntime::beginSessionIfReady(bool finalDictation, TextCallback onPartial, TextCallback onEndOfUtterance,
                                     TextCallback onFailure)
{
    const bool eligible = finalDictation || ParakeetSupport::supports(m_locale());
    if (eligible && m_loaded) {
        // The session holds the actor, not the runtime, which may be gone
        // once the actor answers.
        const std::shared_ptr<Actor> actor = m_actor;
        const QPointer<TdtRuntime> accurate = m_accurate;
        const QUuid id = QUuid::createUuid();
        auto beginning = actor->queue().run(
            [actor, session = Actor::QueuedSession{id, std::move(onPartial), std::move(onEndOfUtterance)}] {
                return actor->begin(session);
            });
        if (co_await beginning) {
            co_return std::make_shared<ParakeetSession>(
                actor, id, std::move(onFailure),
                finalDictation ? std::make_unique<DictationRecording>() : std::unique_ptr<DictationRecording>(),
                accurate);
        }
        co_return std::shared_ptr<ParakeetSession>();
    }
    // A later dictation finds the recogniser ready.
    if (!m_loaded && !m_loading)
        [[maybe_unused]] auto warming = warmUp();
    co_return std::shared_ptr<ParakeetSession>();
}

// The actor.

ParakeetRuntime::Actor::Actor() : m_queue(std::make_unique<SerialQueue>(QStringLiteral("speech-streaming"))) {}

ParakeetRuntime::Actor::~Actor() = default;

void ParakeetRuntime::Actor::post(std::move_only_function<void()> work)
{
    m_queue->post(std::move(work));
}

void ParakeetRuntime::Actor::install(std::unique_ptr<StreamingSpeechRecognizer> recognizer)
{
    m_manager = std::move(recognizer);
}

QList<QUuid> ParakeetRuntime::Actor::queuedSessionIDs() const
{
    QList<QUuid> ids;
    for (const QueuedSession &session : m_queuedSessions)
        ids << session.id;
    return ids;
}

bool ParakeetRuntime::Actor::begin(QueuedSession session)
{
    if (!m_manager)
        return false;
    if (!m_activeSessionID && !m_isTransitioning)
        activate(session);
    else
        m_queuedSessions.push_back(std::move(session));
    return true;
}

void ParakeetRuntime::Actor::activate(const QueuedSession &session)
{
    m_isTransitioning = true;
    m_activeSessionID = session.id;
    m_readySessionID.reset();
    m_activeFailure.reset();
    m_manager->reset();
    // The recogniser calls these from within its own steps; each text is
    // handled as a step of its own, after the one that reported it, and
    // only while the session still owns the recogniser.
    const std::weak_ptr<Actor> weak = weak_from_this();
    auto relay = [weak, id = session.id](TextCallback callback) {
        return [weak, id, callback = std::move(callback)](const QString &text) {
            const std::shared_ptr<Actor> actor = weak.lock();
            if (!actor)
                return;
            actor->post([weak, id, callback, text] {
                if (const std::shared_ptr<Actor> self = weak.lock())
                    self->emitText(text, id, callback);
            });
        };
    };
    m_manager->setPartialCallback(relay(session.onPartial));
    m_manager->setEndOfUtteranceCallback(relay(session.onEndOfUtterance));
    if (m_activeSessionID == session.id) {
        m_readySessionID = session.id;
        m_isTransitioning = false;
        resumeWaiters(session.id, true);
    }
}

void ParakeetRuntime::Actor::activateNext()
{
    if (m_manager && !m_queuedSessions.empty()) {
        const QueuedSession next = std::move(m_queuedSessions.front());
        m_queuedSessions.pop_front();
        activate(next);
        return;
    }
    m_isTransitioning = false;
}

void ParakeetRuntime::Actor::waitUntilReady(const QUuid &id, Waiter waiter)
{
    if (m_readySessionID == id) {
        waiter(true);
        return;
    }
    const bool queued = std::ranges::any_of(m_queuedSessions, [&id](const QueuedSession &s) { return s.id == id; });
    if (m_activeSessionID == id || queued) {
        m_activationWaiters[id].push_back(std::move(waiter));
        return;
    }
    waiter(false);
}

void ParakeetRuntime::Actor::resumeWaiters(const QUuid &id, bool ready)
{
    const std::vector<Waiter> waiters = m_activationWaiters.take(id);
    for (const Waiter &waiter : waiters)
        waiter(ready);
}

void ParakeetRuntime::Actor::emitText(const QString &text, const QUuid &id, const TextCallback &callback)
{
    if (m_activeSessionID == id && !m_activeFailure && callback)
        callback(text);
}

void ParakeetRuntime::Actor::endActive()
{
    m_activeSessionID.reset();
    m_readySessionID.reset();
    m_activeFailure.reset();
    m_isTransitioning = true;
}

void ParakeetRuntime::Actor::process(std::shared_ptr<const SpeechAudioChunk> buffer, QUuid sessionID,
                                     TextCallback onFailure, std::function<void()> done)
{
    waitUntilReady(sessionID, [this, buffer = std::move(buffer), sessionID, onFailure = std::move(onFailure),
                               done = std::move(done)](bool ready) {
        if (ready && m_activeSessionID == sessionID && !m_activeFailure && m_manager) {
            const auto processed = m_manager->process(*buffer);
            if (!processed) {
                const QString message = recognitionFailed(processed.error());
                m_activeFailure = std::pair(sessionID, message);
                if (onFailure)
                    onFailure(message);
            }
        }
        if (done)
            done();
    });
}

void ParakeetRuntime::Actor::finish(QUuid sessionID, std::function<void(std::expected<QString, ParakeetError>)> reply)
{
    waitUntilReady(sessionID, [this, sessionID, reply = std::move(reply)](bool ready) {
        if (!ready || m_activeSessionID != sessionID || !m_manager) {
            reply(std::unexpected(ParakeetError::superseded()));
            return;
        }
        if (m_activeFailure && m_activeFailure->first == sessionID) {
            const QString message = m_activeFailure->second;
            endActive();
            activateNext();
            reply(std::unexpected(ParakeetError::processing(message)));
            return;
        }
        const auto text = m_manager->finish();
        const bool stillActive = m_activeSessionID == sessionID;
        if (stillActive) {
            endActive();
            activateNext();
        }
        if (!text)
            reply(std::unexpected(ParakeetError::failed(text.error())));
        else if (!stillActive)
            reply(std::unexpected(ParakeetError::superseded()));
        else
            reply(text->trimmed());
    });
}

void ParakeetRuntime::Actor::cancel(QUuid sessionID)
{
    const auto queued =
        std::ranges::find_if(m_queuedSessions, [&sessionID](const QueuedSession &s) { return s.id == sessionID; });
    if (queued != m_queuedSessions.end()) {
        m_queuedSessions.erase(queued);
        resumeWaiters(sessionID, false);
        return;
    }
    if (m_activeSessionID == sessionID && m_manager) {
        endActive();
        resumeWaiters(sessionID, false);
        m_manager->reset();
        activateNext();
    }
}

} // namespace Tessaline
