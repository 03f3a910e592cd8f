#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The number of threads a run uses for the setting nThreads: 0 means one per core, at most
// kMaxAutoThreads; anything else is taken as it is, within 1 and kMaxThreads.
constexpr int kMaxAutoThreads = 16;
constexpr int kMaxThreads = 64;
int ResolveThreadCount(int nSetting);

// A fixed set of threads that run submitted tasks. Tasks may submit further tasks; Wait()
// lends the calling thread to the pool until every task submitted so far is done. A pool of
// one thread starts no thread at all: the caller runs every task inside Wait(), so work done
// through a pool of one is exactly the serial work.
class CWorkPool {
public:
    explicit CWorkPool(int nThreads);
    CWorkPool(const CWorkPool&) = delete;
    CWorkPool& operator=(const CWorkPool&) = delete;
    ~CWorkPool();

    // Threads that run tasks, the one that waits included.
    int ThreadCount() const { return nThreadCount; }

    void Submit(std::function<void()> task);

    // Runs tasks on this thread too until all are done. The first exception a task threw
    // (std::bad_alloc, for one) is thrown here once the others have finished.
    void Wait();

    // True while fewer tasks wait than there are threads to take them: a walk should hand
    // part of its work to the pool now rather than do all of it itself. Always false with
    // one thread.
    bool Hungry() const;

private:
    void ThreadMain();
    // Runs one task taken under lock; false when none was waiting.
    bool RunOne(std::unique_lock<std::mutex>& lock);

    const int nThreadCount;
    mutable std::mutex mutex;
    std::condition_variable wake;    // a task was queued, or the pool is closing
    std::condition_variable settled; // the count of unfinished tasks reached 0
    std::deque<std::function<void()>> queue;
    std::size_t nUnfinished = 0;         // queued or running
    std::atomic<std::size_t> nQueued{0}; // mirrors queue.size(), for Hungry() without the lock
    bool bClosing = false;
    std::exception_ptr firstFailure;
    std::vector<std::thread> threads;
};

// Runs walk (a pass that hands subtrees to pool, which may be null) and then waits for every
// subtree handed out, whatever ends the walk: they use its objects. bStop is set when the walk
// did not finish or a subtree failed; the first exception of either is thrown once all are
// done.
template <class Walk> void WalkThenWait(CWorkPool* pool, std::atomic<bool>& bStop, Walk&& walk) {
    bool bDone = false;
    std::exception_ptr failure;
    try {
        bDone = walk();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!bDone) {
        bStop = true;
    }
    if (pool) {
        try {
            pool->Wait();
        } catch (...) {
            bStop = true;
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}
