#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Tessaline::LanguageModel {

// A fixed set of worker threads for the decoder's kernels. `parallelFor`
// splits a range into pieces (several per thread, claimed one at a time from
// an atomic counter, so threads that run slower take fewer), runs them on the
// workers and on the calling thread, and returns when every piece is done.
// Workers poll for about 50 µs after a range, because the decode path hands
// them a new one every few microseconds, and then sleep; a new range wakes
// only sleeping workers, and no more of them than it has pieces for. One
// caller at a time.
class ThreadPool
{
public:
    // `threads` counts the calling thread: 1 runs everything inline.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool &) = delete;
    ThreadPool &operator=(const ThreadPool &) = delete;

    [[nodiscard]] int threadCount() const { return static_cast<int>(m_workers.size()) + 1; }

    // Runs work(begin, end) over [0, count) in pieces of at least `grain`.
    void parallelFor(std::size_t count, std::size_t grain,
                     const std::function<void(std::size_t begin, std::size_t end)> &work);

private:
    void workerLoop();
    void runPieces(std::uint32_t job);

    std::vector<std::thread> m_workers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<int> m_sleeping{0};
    std::atomic<bool> m_stopping{false};

    // The running job: written before `m_claims` announces it, and not
    // touched again until every piece of it is done.
    const std::function<void(std::size_t, std::size_t)> *m_work = nullptr;
    std::size_t m_count = 0;
    std::size_t m_pieceSize = 0;
    // job number (32 bits) | piece count (16 bits) | next piece (16 bits), so a
    // worker that arrives late can never claim a piece of a newer job by mistake.
    std::atomic<std::uint64_t> m_claims{0};
    std::atomic<std::size_t> m_piecesLeft{0};
};

} // namespace Tessaline::LanguageModel
