#pragma once

#include "Tessaline/Speech/StreamingSpeechRecognizer.h"
#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/Outcome.h"

#include "SpeechModel/TransducerModel.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Tessaline {

class LocalSpeechModels;
class ParakeetSession;
class SerialQueue;
class TdtRuntime;
struct SpeechAudioChunk;

// Why a streaming dictation gave no text. The message is shown unchanged.
struct ParakeetError
{
    enum class Kind {
        // The recogniser failed on the dictation's audio.
        processing,
        // The dictation was cancelled, finished already, or never got the
        // recogniser.
        superseded,
        // The caller stopped waiting for the text.
        cancelled,
        // Finishing failed: the recogniser, the recording or the accurate pass.
        failed,
    };
    Kind kind = Kind::failed;
    QString message;

    static inline const QString supersededMessage = QStringLiteral("This dictation was replaced by a newer one.");
    static inline const QString cancelledMessage = QStringLiteral("The dictation was cancelled.");
    [[nodiscard]] static ParakeetError processing(QString message) { return {Kind::processing, std::move(message)}; }
    [[nodiscard]] static ParakeetError superseded() { return {Kind::superseded, supersededMessage}; }
    [[nodiscard]] static ParakeetError cancelled() { return {Kind::cancelled, cancelledMessage}; }
    [[nodiscard]] static ParakeetError failed(QString message) { return {Kind::failed, std::move(message)}; }
    friend bool operator==(const ParakeetError &, const ParakeetError &) = default;
};

// The on-device streaming recogniser of the process, shared by every speech
// service: it loads the recogniser once ("listener" models of the model
// store), gives out one session per dictation and lets exactly one session
// drive the recogniser at a time; later sessions wait in arrival order and
// each gets the recogniser, reset, when the one before it is finished or
// cancelled. The recogniser and the sessions' order live on the runtime's
// own thread, where every recogniser call is one uninterrupted step; the
// sessions' partial and end-of-utterance texts are called there too.
// warmUp() and beginSessionIfReady() are for the main thread.
class ParakeetRuntime : public QObject
{
    Q_OBJECT
public:
    using TextCallback = std::function<void(const QString &text)>;
    // Makes the recogniser from the role's model directory, on the
    // runtime's thread; the error is the reason.
    using Loader = std::function<std::expected<std::unique_ptr<StreamingSpeechRecognizer>, QString>(
        const QString &modelDirectory)>;

    static inline const QString recordingFailed = QStringLiteral("Couldn't prepare microphone audio for dictation.");
    [[nodiscard]] static QString recognitionFailed(const QString &reason)
    {
        return QStringLiteral("Local speech recognition failed: ") + reason;
    }

    // The cache-aware end-of-utterance transducer of the role's checkpoint,
    // on at most `maximumThreads` threads unless `options` names a count.
    static constexpr int maximumThreads = 4;
    [[nodiscard]] static Loader transducerLoader(const SpeechModel::LoadOptions &options = {});

    // `accurate` runs the final pass of sessions begun for a final
    // dictation; `locale` is the user's current locale.
    ParakeetRuntime(LocalSpeechModels &models, TdtRuntime &accurate, std::function<QLocale()> locale,
                    Loader loader = transducerLoader(), QObject *parent = nullptr);
    ~ParakeetRuntime() override;

    // Loads the recogniser unless it is loaded; callers meanwhile share the
    // one load. Never fails: a failed load is logged and tried again by the
    // next warm-up.
    QCoro::Task<void> warmUp();
    [[nodiscard]] bool isLoaded() const { return m_loaded; }
    // Why the last load failed; empty once loaded or before any load.
    [[nodiscard]] const QString &loadFailure() const { return m_loadFailure; }

    // A session for one dictation, or none when on-device streaming can't
    // serve it now: the user's language isn't one it serves (unless
    // `finalDictation`), or the recogniser isn't loaded (a warm-up then
    // starts). A session begun while another holds the recogniser is
    // returned at once and waits its turn; its audio is kept meanwhile. With
    // `finalDictation` the session records its audio and finishes with the
    // accurate recogniser's text of the whole recording. The callbacks are
    // called off the main thread: the two texts on the runtime's thread,
    // failures there or on the thread that records.
    QCoro::Task<std::shared_ptr<ParakeetSession>> beginSessionIfReady(bool finalDictation, TextCallback onPartial,
                                                                     TextCallback onEndOfUtterance,
                                                                     TextCallback onFailure);

    // What lives on the runtime's thread: the recogniser, the session that
    // owns it, the sessions waiting for it. Every member function runs on
    // that thread (post() and the ones named "…Later" excepted).
    class Actor : public std::enable_shared_from_this<Actor>
    {
    public:
        struct QueuedSession
        {
            QUuid id;
            TextCallback onPartial;
            TextCallback onEndOfUtterance;
        };
        using Waiter = std::function<void(bool ready)>;

        Actor();
        ~Actor();

        // Any thread: runs `work` on the runtime's thread after what was
        // posted before it.
        void post(std::move_only_function<void()> work);
        [[nodiscard]] SerialQueue &queue() { return *m_queue; }

        void install(std::unique_ptr<StreamingSpeechRecognizer> recognizer);
        [[nodiscard]] bool hasRecognizer() const { return bool(m_manager); }
        // Activates the session at once when the recogniser is free, else
        // queues it; false without a recogniser.
        bool begin(QueuedSession session);
        // One buffer of a session, once the session is ready; `done` runs
        // when the buffer has been processed or dropped.
        void process(std::shared_ptr<const SpeechAudioChunk> buffer, QUuid sessionID, TextCallback onFailure,
                     std::function<void()> done);
        // The session's text, handed to `reply` once it is known; the next
        // session gets the recogniser first.
        void finish(QUuid sessionID, std::function<void(std::expected<QString, ParakeetError>)> reply);
        void cancel(QUuid sessionID);

        // For tests: the session that owns the recogniser, and the queue.
        [[nodiscard]] std::optional<QUuid> activeSessionID() const { return m_activeSessionID; }
        [[nodiscard]] QList<QUuid> queuedSessionIDs() const;

    private:
        void activate(const QueuedSession &session);
        void activateNext();
        void waitUntilReady(const QUuid &id, Waiter waiter);
        void resumeWaiters(const QUuid &id, bool ready);
        void emitText(const QString &text, const QUuid &id, const TextCallback &callback);
        void endActive();

        std::unique_ptr<StreamingSpeechRecognizer> m_manager;
        std::optional<QUuid> m_activeSessionID;
        std::optional<std::pair<QUuid, QString>> m_activeFailure;
        std::deque<QueuedSession> m_queuedSessions;
        std::optional<QUuid> m_readySessionID;
        QHash<QUuid, std::vector<Waiter>> m_activationWaiters;
        bool m_isTransitioning = false;
        // Last, so that it ends first: posted work uses the fields above.
        std::unique_ptr<SerialQueue> m_queue;
    };

    [[nodiscard]] const std::shared_ptr<Actor> &actor() const { return m_actor; }

Q_SIGNALS:
    // The recogniser has loaded (once per process).
    void loaded();

private:
    QCoro::Task<void> load(std::shared_ptr<Outcome<bool>> outcome);

    LocalSpeechModels &m_models;
    QPointer<TdtRuntime> m_accurate;
    std::function<QLocale()> m_locale;
    Loader m_loader;
    std::shared_ptr<Actor> m_actor;
    bool m_loaded = false;
    QString m_loadFailure;
    std::shared_ptr<Outcome<bool>> m_loading;
};

} // namespace Tessaline
