#include "LanguageModel/ThreadPool.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSALINE_CPU_RELAX() _mm_pause()
#else
#define TESSALINE_CPU_RELAX() std::this_thread::yield()
#endif

namespace Tessaline::LanguageModel {

namespace {
// Roughly 50 µs of polling before a worker goes to sleep.
constexpr int spinsBeforeSleep = 20000;
} // namespace

ThreadPool::ThreadPool(int threads)
{
    const int workers = std::max(threads, 1) - 1;
    m_workers.reserve(static_cast<std::size_t>(workers));
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain,
                             const std::function<void(std::size_t, std::size_t)> &work)
{
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t threads = static_cast<std::size_t>(threadCount());
    if (threads == 1 || count <= grain) {
        work(0, count);
        return;
    }
    // Two pieces per thread even out threads that finish at different speeds;
    // more would cost more in claiming them than they save.
    const std::size_t pieces = std::min({(count + grain - 1) / grain, threads * 2, std::size_t{0xffff}});
    std::uint32_t job = 0;
    {
        std::lock_guard lock(m_mutex);
        m_work = &work;
        m_count = count;
        m_pieceSize = (count + pieces - 1) / pieces;
        m_piecesLeft.store(pieces, std::memory_order_relaxed);
        job = static_cast<std::uint32_t>(m_generation.load(std::memory_order_relaxed) + 1);
        m_claims.store((std::uint64_t{job} << 32) | (std::uint64_t{pieces} << 16), std::memory_order_release);
        m_generation.fetch_add(1, std::memory_order_release);
    }
    m_wake.notify_all();
    runPieces(job);
    // The last pieces are usually microseconds away; when a worker was
    // descheduled (a busy machine), give its core back instead of spinning.
    for (int spins = 0; m_piecesLeft.load(std::memory_order_acquire) != 0; ++spins) {
        if (spins < spinsBeforeSleep)
            TESSALINE_CPU_RELAX();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::runPieces(std::uint32_t job)
{
    std::uint64_t claims = m_claims.load(std::memory_order_acquire);
    for (;;) {
        const std::uint64_t next = claims & 0xffff;
        if ((claims >> 32) != job || next >= ((claims >> 16) & 0xffff))
            return;
        if (!m_claims.compare_exchange_weak(claims, claims + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const std::size_t begin = static_cast<std::size_t>(next) * m_pieceSize;
        const std::size_t end = std::min(begin + m_pieceSize, m_count);
        if (begin < end)
            (*m_work)(begin, end);
        m_piecesLeft.fetch_sub(1, std::memory_order_acq_rel);
        claims = m_claims.load(std::memory_order_acquire);
    }
}

void ThreadPool::workerLoop()
{
    std::uint64_t seen = 0;
    for (;;) {
        int spins = 0;
        std::uint64_t generation = m_generation.load(std::memory_order_acquire);
        while (generation == seen && spins < spinsBeforeSleep) {
            TESSALINE_CPU_RELAX();
            ++spins;
            generation = m_generation.load(std::memory_order_acquire);
        }
        if (generation == seen) {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_generation.load(std::memory_order_acquire) != seen; });
            generation = m_generation.load(std::memory_order_acquire);
        }
        seen = generation;
        if (m_stopping.load(std::memory_order_acquire))
            return;
        runPieces(static_cast<std::uint32_t>(seen));
    }
}

} // namespace Tessaline::LanguageModel
