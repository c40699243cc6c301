#include "Tessaline/Speech/OrderedSpeechAudioQueue.h"

#include <utility>
#include <vector>

namespace Tessaline {

// One phrase whose request has started: the blocks its producer received
// and the reader's wait for more.
struct OrderedSpeechAudioQueue::Segment
{
    explicit Segment(QString phrase) : text(std::move(phrase)) {}

    QString text;
    std::unique_ptr<SpeechAudioStream> source;
    std::deque<QByteArray> blocks;
    bool ended = false;
    std::optional<TransportError> error;
    bool cancelled = false;
    std::coroutine_handle<> waiter;

    [[nodiscard]] bool hasNews() const { return !blocks.empty() || ended || error || cancelled; }
    // Nothing of the segment is touched after the reader resumes.
    void wake()
    {
        if (auto reader = std::exchange(waiter, {}))
            reader.resume();
    }

    class Change
    {
    public:
        explicit Change(Segment &segment) : m_segment(segment) {}
        bool await_ready() const noexcept { return m_segment.hasNews(); }
        void await_suspend(std::coroutine_handle<> handle) { m_segment.waiter = handle; }
        void await_resume() const noexcept {}

    private:
        Segment &m_segment;
    };
};

OrderedSpeechAudioQueue::OrderedSpeechAudioQueue(Handlers handlers, QObject *parent)
    : QObject(parent), m_handlers(std::move(handlers))
{
}

OrderedSpeechAudioQueue::~OrderedSpeechAudioQueue()
{
    cancel();
}

void OrderedSpeechAudioQueue::append(const QString &phrase)
{
    if (m_stopped || m_inputFinished || phrase.isEmpty())
        return;
    m_pending.push_back(phrase);
    pump();
}

void OrderedSpeechAudioQueue::finishInput()
{
    if (m_stopped)
        return;
    m_inputFinished = true;
    pump();
}

void OrderedSpeechAudioQueue::pump()
{
    if (m_stopped)
        return;
    while (m_segments.size() < std::size_t(concurrentRequests) && !m_pending.empty()) {
        auto segment = std::make_shared<Segment>(std::move(m_pending.front()));
        m_pending.pop_front();
        m_segments.push_back(segment);
        [[maybe_unused]] auto producing = produce(segment, m_handlers.synthesize);
        if (m_stopped)
            return;
    }
    if (m_consuming)
        return;
    if (!m_segments.empty()) {
        m_consuming = true;
        [[maybe_unused]] auto consuming = consumeSegments(QPointer(this));
        return;
    }
    if (m_inputFinished) {
        m_stopped = true;
        const auto complete = m_handlers.complete;
        if (complete)
            complete();
    }
}

void OrderedSpeechAudioQueue::cancel()
{
    if (m_stopped && m_segments.empty() && m_pending.empty())
        return;
    m_stopped = true;
    m_consuming = false;
    m_pending.clear();
    std::deque<std::shared_ptr<Segment>> segments = std::exchange(m_segments, {});
    for (const std::shared_ptr<Segment> &segment : segments)
        segment->cancelled = true;
    // Cancelling a download wakes its producer, which ends; waking the
    // segment lets a waiting reader end.
    for (const std::shared_ptr<Segment> &segment : segments) {
        if (segment->source)
            segment->source->cancel();
        segment->wake();
    }
}

QCoro::Task<void> OrderedSpeechAudioQueue::produce(std::shared_ptr<Segment> segment, Synthesize synthesize)
{
    if (segment->cancelled)
        co_return;
    auto opened = co_await synthesize(segment->text);
    if (segment->cancelled)
        co_return;
    if (!opened) {
        segment->error = opened.error();
        segment->wake();
        co_return;
    }
    segment->source = std::move(*opened);
    bool heard = false;
    for (;;) {
        auto block = co_await segment->source->next();
        if (segment->cancelled)
            co_return;
        if (!block) {
            segment->error = block.error();
            segment->wake();
            co_return;
        }
        if (block->isEmpty()) {
            // A phrase without any audio is a failure.
            if (heard)
                segment->ended = true;
            else
                segment->error = TransportError{TransportError::zeroByteResource,
                                                QStringLiteral("The phrase's audio was empty.")};
            segment->wake();
            co_return;
        }
        heard = true;
        segment->blocks.push_back(std::move(*block));
        segment->wake();
    }
}

QCoro::Task<void> OrderedSpeechAudioQueue::consumeSegments(QPointer<OrderedSpeechAudioQueue> self)
{
    while (self && !self->m_stopped && !self->m_segments.empty()) {
        const std::shared_ptr<Segment> segment = self->m_segments.front();
        for (;;) {
            co_await Segment::Change(*segment);
            if (!self || self->m_stopped || segment->cancelled)
                co_return;
            if (segment->blocks.empty())
                break;
            const QByteArray block = std::move(segment->blocks.front());
            segment->blocks.pop_front();
            const auto consume = self->m_handlers.consume;
            if (consume)
                consume(block);
            if (!self || self->m_stopped)
                co_return;
        }
        if (segment->error) {
            const auto fail = self->m_handlers.fail;
            self->cancel();
            if (fail)
                fail();
            co_return;
        }
        const auto segmentComplete = self->m_handlers.segmentComplete;
        if (segmentComplete)
            segmentComplete();
        if (!self || self->m_stopped)
            co_return;
        self->m_segments.pop_front();
        self->pump();
        if (!self || self->m_stopped)
            co_return;
    }
    if (!self || self->m_stopped)
        co_return;
    self->m_consuming = false;
    self->pump();
}

} // namespace Tessaline
