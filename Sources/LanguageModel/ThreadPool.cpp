#include "LanguageModel/ThreadPool.h"

#include <algorithm>
#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESSALINE_CPU_RELAX() _mm_pause()
#else
#define TESSALINE_CPU_RELAX() std::this_thread::yield()
#endif

namespace Tessaline::LanguageModel {

namespace {
// How long a worker polls for the next range before it sleeps: long enough
// to span the serial steps between a decode step's ranges and most of the
// sampling between steps, short enough that on a machine busy with other
// work the poll takes little from the threads that have pieces to run
// (measured on 15 threads: 5 µs and 20 µs lost to waking, 200 µs and more
// to the polling).
constexpr auto pollBeforeSleep = std::chrono::microseconds(80);
// How long the caller polls for the last pieces before it yields its core
// (to a worker descheduled in the middle of a piece, on a busy machine).
constexpr int spinsBeforeYield = 2000;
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
    m_stopping.store(true, std::memory_order_seq_cst);
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    m_generation.notify_all();
    for (std::thread &worker : m_workers)
        worker.join();
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain,
                             const std::function<void(std::size_t, std::size_t)> &work, std::size_t piecesPerThread)
{
    if (count == 0)
        return;
    grain = std::max<std::size_t>(grain, 1);
    const std::size_t threads = static_cast<std::size_t>(threadCount());
    if (threads == 1 || count <= grain) {
        work(0, count);
        return;
    }
    const std::size_t pieces = std::min((count + grain - 1) / grain, threads * std::max<std::size_t>(piecesPerThread, 1));
    // No worker reads these until it claims a piece through m_claims, and
    // every piece of the previous range is done.
    m_work = &work;
    m_count = count;
    m_pieceSize = (count + pieces - 1) / pieces;
    m_piecesLeft.store(pieces, std::memory_order_relaxed);
    m_claims.store(std::uint64_t{pieces} << 32, std::memory_order_release);
    m_generation.fetch_add(1, std::memory_order_seq_cst);
    // Polling workers see the new generation by themselves. A sleeper counts
    // itself before it compares the generation (atomically with going to
    // sleep), so either it sees the new range or this sees it asleep.
    if (const int sleeping = m_sleeping.load(std::memory_order_seq_cst); sleeping > 0) {
        const auto wanted = static_cast<int>(std::min<std::size_t>(pieces - 1, static_cast<std::size_t>(sleeping)));
        if (wanted >= sleeping) {
            m_generation.notify_all();
        } else {
            for (int i = 0; i < wanted; ++i)
                m_generation.notify_one();
        }
    }
    runPieces();
    for (int spins = 0; m_piecesLeft.load(std::memory_order_acquire) != 0; ++spins) {
        if (spins < spinsBeforeYield)
            TESSALINE_CPU_RELAX();
        else
            std::this_thread::yield();
    }
}

void ThreadPool::runPieces()
{
    for (;;) {
        // Whatever range is running: a worker that arrives late may claim a
        // piece of a newer range than the one that woke it, which is as good.
        const std::uint64_t claims = m_claims.fetch_add(1, std::memory_order_acq_rel);
        const std::uint64_t next = claims & 0xffffffffu;
        if (next >= (claims >> 32))
            return;
        const std::size_t begin = static_cast<std::size_t>(next) * m_pieceSize;
        const std::size_t end = std::min(begin + m_pieceSize, m_count);
        if (begin < end)
            (*m_work)(begin, end);
        m_piecesLeft.fetch_sub(1, std::memory_order_acq_rel);
    }
}

void ThreadPool::workerLoop()
{
    std::uint32_t seen = 0;
    for (;;) {
        std::uint32_t generation = m_generation.load(std::memory_order_acquire);
        if (generation == seen) {
            const auto deadline = std::chrono::steady_clock::now() + pollBeforeSleep;
            for (int spins = 1; generation == seen; ++spins) {
                TESSALINE_CPU_RELAX();
                generation = m_generation.load(std::memory_order_acquire);
                if (spins % 32 == 0 && std::chrono::steady_clock::now() > deadline)
                    break;
            }
        }
        while (generation == seen) {
            m_sleeping.fetch_add(1, std::memory_order_seq_cst);
            m_generation.wait(seen, std::memory_order_seq_cst);
            m_sleeping.fetch_sub(1, std::memory_order_relaxed);
            generation = m_generation.load(std::memory_order_acquire);
        }
        seen = generation;
        if (m_stopping.load(std::memory_order_acquire))
            return;
        runPieces();
    }
}

} // namespace Tessaline::LanguageModel
