#pragma once

#include "Tessaline/Speech/ParakeetRuntime.h"
#include "Tessaline/Speech/DictationRecording.h"
#include "Tessaline/Core/Coroutines.h"

#include <QFuture>
#include <QPointer>
#include <QUuid>

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace Tessaline {

class TdtRuntime;

// The handle of one streaming dictation. Microphone buffers are appended on
// the capture thread without ever waiting: each is copied and posted to the
// runtime's thread in order, into the recording first when the session
// records, then to the recogniser once the session owns it (until then the
// buffers wait there, in order). finish() gives the text; finish() and
// cancel() close the session for good.
class ParakeetSession : public std::enable_shared_from_this<ParakeetSession>
{
public:
    // Set by the caller when it stops waiting for finish().
    using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

    // Made by the runtime.
    ParakeetSession(std::shared_ptr<ParakeetRuntime::Actor> runtime, QUuid id, ParakeetRuntime::TextCallback onFailure,
                    std::unique_ptr<DictationRecording> recording, QPointer<TdtRuntime> accurate);
    ~ParakeetSession();
    ParakeetSession(const ParakeetSession &) = delete;
    ParakeetSession &operator=(const ParakeetSession &) = delete;

    [[nodiscard]] const QUuid &id() const { return m_id; }
    [[nodiscard]] bool records() const { return bool(m_recording); }

    // Any thread; drops the buffer once the session is closed.
    void append(const SpeechAudioChunk &buffer);
    // Main thread. Once every buffer appended before has been handled: the
    // recogniser's text, trimmed, or, for a recording session, the accurate
    // recogniser's text of the whole recording. Fails with `superseded` when
    // the session was cancelled, finished already or never got the
    // recogniser, with `processing` after a recognition failure, and with
    // `cancelled` when `cancelled` was set by then: the runtime's session
    // is then let go as by cancel(), so that later sessions get their turn.
    QCoro::Task<std::expected<QString, ParakeetError>> finish(CancelFlag cancelled = {});
    // Main thread: ends the session without a text; never fails.
    QCoro::Task<void> cancel();

private:
    // Takes the last job and closes the session.
    QFuture<void> close();
    static QFuture<std::expected<QString, ParakeetError>> finishAtRuntime(std::shared_ptr<ParakeetRuntime::Actor> runtime,
                                                                          QUuid id);

    const std::shared_ptr<ParakeetRuntime::Actor> m_runtime;
    const QUuid m_id;
    const ParakeetRuntime::TextCallback m_onFailure;
    const QPointer<TdtRuntime> m_accurate;
    std::mutex m_lock;
    // Guarded by the lock.
    QFuture<void> m_tail;
    std::shared_ptr<std::atomic<bool>> m_tailCancelled;
    bool m_closed = false;
    // Written by the jobs only, read once the last job is done.
    std::unique_ptr<DictationRecording> m_recording;
    std::optional<DictationRecordingError> m_recordingFailure;
};

} // namespace Tessaline
