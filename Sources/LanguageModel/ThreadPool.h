#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace Tessaline::LanguageModel {

// A fixed set of worker threads for the decoder's kernels. `parallelFor`
// splits a range into pieces (several per thread, claimed one at a time from
// an atomic counter, so threads that run slower take fewer), runs them on the
// workers and on the calling thread, and returns when every piece is done.
// Workers poll for 80 µs after a range, because the decode path
// hands them a new one every few microseconds, and then sleep on a futex (no
// lock is shared between them and the caller); a new range wakes only
// sleeping workers, and no more of them than it has pieces for. One caller at
// a time.
class ThreadPool
{
public:
    // `threads` counts the calling thread: 1 runs everything inline.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    [[nodiscard]] int threadCount() const { return static_cast<int>(m_workers.size()) + 1; }

    // Runs work(begin, end) over [0, count) in pieces of at least `grain`,
    // at most `piecesPerThread` per thread: by default enough that a thread
    // slowed by the machine's other work hands its share to the others, few
    // enough that claiming them stays cheap; more for long ranges of large
    // items, where the last pieces decide when the range ends.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t begin, std::size_t end)> &work, std::size_t piecesPerThread = 4);

private:
    void workerLoop();
    void runPieces();

    std::vector<std::thread> m_workers;
    // Bumped for every range (and to stop); sleeping workers wait on it.
    std::atomic<std::uint32_t> m_generation{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<bool> m_stopping{false};

    // The running range: written before `m_claims` announces it, and not
    // touched again until every piece of it is done.
    const std::function<void(std::size_t, std::size_t)> *m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_pieceSize = 0;
    // piece count (upper 32 bits) | next piece (lower 32 bits). A claim past
    // the count claims nothing; each thread makes at most one such claim per
    // range, so the next-piece half never reaches the count half.
    std::atomic<std::uint64_t> m_claims{0};
    std::atomic<std::size_t> m_piecesLeft{0};
};

} // namespace Tessaline::LanguageModel
