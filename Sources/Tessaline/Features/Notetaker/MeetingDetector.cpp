#include "Tessaline/Features/Notetaker/MeetingDetector.h"

#include <QPointer>

namespace Tessaline {

MeetingDetector::MeetingDetector(Clock &clock, Scan scan, QObject *parent)
    : QObject(parent), m_clock(clock), m_scan(std::move(scan))
{
}

MeetingDetector::~MeetingDetector()
{
    stop();
}

void MeetingDetector::start()
{
    if (m_running)
        return;
    m_running = true;
    m_state = initialState;
    ++m_generation;
    if (watch)
        watch([self = QPointer(this)] {
            if (QObject *context = self.data())
                QMetaObject::invokeMethod(
                    context, [self] {
                        if (self)
                            self->wake();
                    },
                    Qt::QueuedConnection);
        });
    scanNow();
}

void MeetingDetector::stop()
{
    if (!m_running)
        return;
    m_running = false;
    ++m_generation;
    if (watch)
        watch({});
    m_next.cancel();
    m_scanning = false;
    m_wakePending = false;
    m_state = initialState;
}

void MeetingDetector::wake()
{
    if (!m_running)
        return;
    if (m_scanning) {
        m_wakePending = true;
        return;
    }
    m_next.cancel();
    scanNow();
}

void MeetingDetector::scanNow()
{
    if (!m_scan)
        return;
    m_scanning = true;
    runScan(m_generation);
}

QCoro::Task<void> MeetingDetector::runScan(quint64 generation)
{
    const QPointer<MeetingDetector> self(this);
    auto pending = m_scan();
    const Observation observation = co_await pending;
    if (!self || !m_running || m_generation != generation)
        co_return;
    m_scanning = false;
    const double now = std::chrono::duration<double>(m_clock.continuousNow()).count();
    const QList<MeetingDetectionState::Event> events = m_state.update(observation.clients, observation.windows, now);
    for (const MeetingDetectionState::Event &event : events) {
        if (onEvent)
            onEvent(event);
        if (!self || !m_running || m_generation != generation)
            co_return;
    }
    if (std::exchange(m_wakePending, false)) {
        scanNow();
        co_return;
    }
    m_next = m_clock.schedule(interval, this, [this] { scanNow(); });
}

} // namespace Tessaline
