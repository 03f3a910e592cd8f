/*
 * Runs queued tasks on a set of threads and on the thread that waits for them. Submit queues a
 * task and wakes a worker; ThreadMain and Wait both take tasks through RunOne. The queue, the
 * unfinished count and the first failure are shared under one mutex, which is released while a
 * task runs.
 */
#include "engine/WorkPool.h"

#include <algorithm>
#include <chrono>
#include <utility>

int ResolveThreadCount(int nSetting) {
    if (nSetting > 0) {
        return std::min(nSetting, kMaxThreads);
    }
    // The count may be 0 when the platform cannot tell; the clamp makes that 1.
    const unsigned nCores = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(nCores), 1, kMaxAutoThreads);
}

// The waiting caller counts as one thread: a pool of 4 starts 3.
CWorkPool::CWorkPool(int nThreads) : nThreadCount(std::clamp(nThreads, 1, kMaxThreads)) {
    threads.reserve(static_cast<std::size_t>(nThreadCount - 1));
    for (int i = 1; i < nThreadCount; ++i) {
        threads.emplace_back([this] { ThreadMain(); });
    }
}

CWorkPool::~CWorkPool() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so no worker can miss it between testing its condition and going to
        // sleep.
        bClosing = true;
    }
    wake.notify_all();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void CWorkPool::Submit(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(task));
        ++nUnfinished;
        nQueued = queue.size();
    }
    wake.notify_one();
}

bool CWorkPool::RunOne(std::unique_lock<std::mutex>& lock) {
    if (queue.empty()) {
        return false;
    }
    // Last in, first out: the newest task is the deepest part of a walk, which keeps the
    // folders held open by waiting tasks few.
    std::function<void()> task = std::move(queue.back());
    queue.pop_back();
    nQueued = queue.size();
    lock.unlock();
    try {
        task();
    } catch (...) {
        lock.lock();
        if (!firstFailure) {
            firstFailure = std::current_exception();
        }
        lock.unlock();
    }
    task = nullptr; // what the task held goes before it counts as finished
    lock.lock();
    // A task that submits others raises the count before its own drop here, so 0 means its
    // subtasks are done too.
    if (--nUnfinished == 0) {
        settled.notify_all();
    }
    return true;
}

void CWorkPool::ThreadMain() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        wake.wait(lock, [this] { return bClosing || !queue.empty(); });
        // Closing alone ends no worker: queued tasks are run first.
        if (bClosing && queue.empty()) {
            return;
        }
        RunOne(lock);
    }
}

// Submit signals only wake, so the timed wait below is what lets this thread notice new tasks.
void CWorkPool::Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (RunOne(lock)) {
            continue;
        }
        if (nUnfinished == 0) {
            break;
        }
        // Running tasks may still submit more: wake for either.
        settled.wait_for(lock, std::chrono::milliseconds(2),
                         [this] { return nUnfinished == 0 || !queue.empty(); });
    }
    if (firstFailure) {
        // Cleared as it is taken, so a later Wait does not throw it again.
        std::exception_ptr failure = std::exchange(firstFailure, nullptr);
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

bool CWorkPool::Hungry() const {
    if (nThreadCount == 1) {
        return false;
    }
    return nQueued.load(std::memory_order_relaxed) < static_cast<std::size_t>(nThreadCount);
}
