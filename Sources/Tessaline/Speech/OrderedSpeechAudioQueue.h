#pragma once

#include "Tessaline/Core/Coroutines.h"
#include "Tessaline/Core/TransportError.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <coroutine>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace Tessaline {

// The audio of one phrase as it arrives: blocks of bytes, an empty block at
// the end, or the failure that ended it. cancel() abandons it, waking a
// waiting reader with TransportError::cancelled.
class SpeechAudioStream
{
public:
    virtual ~SpeechAudioStream() = default;
    [[nodiscard]] virtual QCoro::Task<std::expected<QByteArray, TransportError>> next() = 0;
    virtual void cancel() = 0;
};

// Turns the phrases of one answer into audio: the request of a phrase starts
// while the phrase before is still arriving (never more than two at a time),
// and the audio is handed on strictly in phrase order, whichever request
// answers first. The queue knows nothing of HTTP or audio: its owner gives
// it the synthesis (a phrase in, its audio stream out) and the receivers.
// A phrase whose audio fails, or that has none, fails the whole queue: it
// cancels itself and calls `fail` once. Cancellation calls nothing. Main
// thread; a receiver may cancel the queue, or let it go with deleteLater.
class OrderedSpeechAudioQueue : public QObject
{
    Q_OBJECT
public:
    using Synthesize =
        std::function<QCoro::Task<std::expected<std::unique_ptr<SpeechAudioStream>, TransportError>>(QString phrase)>;

    struct Handlers
    {
        Synthesize synthesize;
        // Every non-empty block, in phrase order.
        std::function<void(const QByteArray &block)> consume;
        // After the last block of a phrase.
        std::function<void()> segmentComplete;
        // Once, when the input is finished and every phrase consumed.
        std::function<void()> complete;
        // Once, when a phrase's audio failed.
        std::function<void()> fail;
    };

    static constexpr int concurrentRequests = 2;

    explicit OrderedSpeechAudioQueue(Handlers handlers, QObject *parent = nullptr);
    ~OrderedSpeechAudioQueue() override;

    // Adds a phrase (never empty) and starts what the limits allow. Not on
    // a stopped queue nor once the input is finished.
    void append(const QString &phrase);
    // No more phrases will come.
    void finishInput();
    // Starts requests and the reader as far as the limits allow; completes
    // the queue once the input is finished and everything was consumed.
    void pump();
    // Stops everything at once; nothing is called afterwards.
    void cancel();

    [[nodiscard]] bool isStopped() const { return m_stopped; }
    [[nodiscard]] bool isInputFinished() const { return m_inputFinished; }
    // Phrases waiting for their request, and phrases whose request runs.
    [[nodiscard]] qsizetype waitingPhrases() const { return qsizetype(m_pending.size()); }
    [[nodiscard]] qsizetype runningPhrases() const { return qsizetype(m_segments.size()); }

private:
    struct Segment;
    static QCoro::Task<void> produce(std::shared_ptr<Segment> segment, Synthesize synthesize);
    static QCoro::Task<void> consumeSegments(QPointer<OrderedSpeechAudioQueue> self);

    Handlers m_handlers;
    std::deque<QString> m_pending;
    std::deque<std::shared_ptr<Segment>> m_segments;
    bool m_consuming = false;
    bool m_inputFinished = false;
    bool m_stopped = false;
};

} // namespace Tessaline
