#include "TaskProbe.h"

#include "Tessaline/Turn/AgentTypes.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <atomic>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Drained
{
    QList<AgentEvent> events;
    std::optional<ClientError> error;
    bool resumedOnReaderThread = true;
};

// Reads a stream to its end, as the conversation model does.
QCoro::Task<Drained> drain(AgentEventStream *stream, QThread *readerThread)
{
    Drained drained;
    while (true) {
        auto next = co_await stream->next();
        drained.resumedOnReaderThread &= QThread::currentThread() == readerThread;
        if (!next) {
            drained.error = next.error();
            break;
        }
        if (!*next)
            break;
        drained.events << std::move(**next);
    }
    co_return drained;
}

QString textOf(const AgentEvent &event)
{
    if (const auto *delta = event.as<AgentEvent::TextDelta>())
        return delta->text;
    return {};
}

} // namespace

class AgentTypesTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void eventCasesKeepTheirDeclaredOrder()
    {
        const QList<AgentEvent> events = {
            AgentEvent::textDelta(QStringLiteral("a")),
            AgentEvent::status(),
            AgentEvent::imageGenerated("png"),
            AgentEvent::widget(NotchWidget{}),
            AgentEvent::attachmentAdded(Attachment{}),
            AgentEvent::conversationID(QStringLiteral("c")),
            AgentEvent::contextState("[]"),
            AgentEvent::guideFinished(QStringLiteral("done")),
            AgentEvent::screenReadingActive(true),
            AgentEvent::highlightRegion(ScreenHighlight{}),
            AgentEvent::finalAnswer(QStringLiteral("answer")),
            AgentEvent::requestAutoClose(),
            AgentEvent::guideCancelled(),
        };
        for (int i = 0; i < events.size(); ++i)
            QCOMPARE(int(events.at(i).kind()), i);
        // The closing status of every turn carries neither field.
        const auto *closing = events.at(1).as<AgentEvent::Status>();
        QVERIFY(closing && !closing->text && !closing->app);
    }

    void streamDeliversEventsInOrderThenEnds()
    {
        auto [stream, sink] = makeAgentEventStream();
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        QVERIFY(!probe.isDone());
        sink.yield(AgentEvent::textDelta(QStringLiteral("one")));
        sink.yield(AgentEvent::textDelta(QStringLiteral("two")));
        sink.yield(AgentEvent::status());
        sink.finish();
        sink.yield(AgentEvent::textDelta(QStringLiteral("after the end")));
        QTRY_VERIFY(probe.isDone());
        const Drained &drained = probe.value();
        QVERIFY(!drained.error);
        QCOMPARE(drained.events.size(), 3);
        QCOMPARE(textOf(drained.events.at(0)), QStringLiteral("one"));
        QCOMPARE(textOf(drained.events.at(1)), QStringLiteral("two"));
        QCOMPARE(drained.events.at(2).kind(), AgentEvent::Case::status);
    }

    // Two events yielded while the reader waits wake it twice; it reads both
    // at the first wake-up, and the second must not end its next wait.
    void aReaderThatCaughtUpKeepsWaiting()
    {
        auto [stream, sink] = makeAgentEventStream();
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        sink.yield(AgentEvent::textDelta(QStringLiteral("one")));
        sink.yield(AgentEvent::textDelta(QStringLiteral("two")));
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!probe.isDone());
        sink.yield(AgentEvent::textDelta(QStringLiteral("three")));
        sink.finish();
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value().events.size(), 3);
        QCOMPARE(textOf(probe.value().events.at(2)), QStringLiteral("three"));
    }

    void streamEndsWithTheErrorAfterTheEventsBeforeIt()
    {
        auto [stream, sink] = makeAgentEventStream();
        sink.yield(AgentEvent::textDelta(QStringLiteral("partial")));
        sink.fail(BackendError::timedOut());
        sink.finish(); // the first end wins
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        QTRY_VERIFY(probe.isDone());
        QCOMPARE(probe.value().events.size(), 1);
        QVERIFY(probe.value().error);
        const auto *backend = std::get_if<BackendError>(&*probe.value().error);
        QVERIFY(backend);
        QCOMPARE(backend->description(), QStringLiteral("Tessaline didn't respond in time — try again."));
    }

    void eventsFromOtherThreadsArriveInOrderOnTheReadersThread()
    {
        auto [stream, sink] = makeAgentEventStream();
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        constexpr int count = 2000;
        std::unique_ptr<QThread> producer(QThread::create([sink = sink] {
            for (int i = 0; i < count; ++i)
                sink.yield(AgentEvent::textDelta(QString::number(i)));
            sink.finish();
        }));
        producer->start();
        QVERIFY(producer->wait(10000));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(probe.value().resumedOnReaderThread);
        QCOMPARE(probe.value().events.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(textOf(probe.value().events.at(i)), QString::number(i));
    }

    void droppingTheStreamCancelsTheTurn()
    {
        std::optional<AgentEventSink> kept;
        int cancellations = 0;
        {
            auto [stream, sink] = makeAgentEventStream();
            sink.onCancel([&cancellations] { ++cancellations; });
            sink.yield(AgentEvent::textDelta(QStringLiteral("unread")));
            kept = sink;
            QVERIFY(!sink.isCancelled());
        }
        QCOMPARE(cancellations, 1);
        QVERIFY(kept->isCancelled());
        kept->yield(AgentEvent::textDelta(QStringLiteral("nobody listens"))); // dropped, never blocks

        // A producer that asks after the fact is told too, from the event loop.
        int late = 0;
        kept->onCancel([&late] { ++late; });
        QTRY_COMPARE(late, 1);
    }

    void cancellingStopsAWaitingReader()
    {
        auto [stream, sink] = makeAgentEventStream();
        sink.yield(AgentEvent::textDelta(QStringLiteral("buffered")));
        stream.cancel();
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(probe.value().events.isEmpty());
        QVERIFY(!probe.value().error);
        QVERIFY(sink.isCancelled());
    }

    void cancellingWakesAReaderThatIsWaiting()
    {
        auto [stream, sink] = makeAgentEventStream();
        TaskProbe probe(drain(&stream, QThread::currentThread()));
        QCoreApplication::processEvents();
        QVERIFY(!probe.isDone());
        stream.cancel();
        sink.yield(AgentEvent::textDelta(QStringLiteral("too late")));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(probe.value().events.isEmpty());
        QVERIFY(!probe.value().error);
        QVERIFY(probe.value().resumedOnReaderThread);
    }
};

QTEST_GUILESS_MAIN(AgentTypesTest)
#include "AgentTypesTest.moc"
