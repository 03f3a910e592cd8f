#include "engine/WorkPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>

namespace {

// Submits a task for every node of a full tree of fan-out nFanOut below the depth left.
void SubmitTree(CWorkPool& pool, int nDepth, int nFanOut, std::atomic<int>& nRun) {
    ++nRun;
    if (nDepth == 0) {
        return;
    }
    for (int i = 0; i < nFanOut; ++i) {
        pool.Submit(
            [&pool, nDepth, nFanOut, &nRun] { SubmitTree(pool, nDepth - 1, nFanOut, nRun); });
    }
}

} // namespace

TEST(WorkPoolTest, WaitReturnsOnlyWhenTasksAndTheTasksTheySubmitAreDone) {
    for (int nThreads : {1, 2, 8}) {
        SCOPED_TRACE(nThreads);
        CWorkPool pool(nThreads);
        EXPECT_EQ(pool.ThreadCount(), nThreads);
        std::atomic<int> nRun{0};
        pool.Submit([&] { SubmitTree(pool, 4, 4, nRun); });
        pool.Wait();
        EXPECT_EQ(nRun.load(), 1 + 4 + 16 + 64 + 256);
        pool.Wait(); // nothing left: returns at once
        // The pool serves a second round of work after the first.
        pool.Submit([&] { SubmitTree(pool, 2, 3, nRun); });
        pool.Wait();
        EXPECT_EQ(nRun.load(), 341 + 13);
    }
}

TEST(WorkPoolTest, PoolOfOneRunsEverythingOnTheWaitingThreadInOrderOfWait) {
    CWorkPool pool(1);
    EXPECT_FALSE(pool.Hungry());
    std::set<std::thread::id> threads;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        pool.Submit([&, i] {
            threads.insert(std::this_thread::get_id());
            order.push_back(i);
        });
    }
    EXPECT_TRUE(order.empty()); // nothing runs before Wait
    pool.Wait();
    EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    EXPECT_EQ(order, (std::vector<int>{2, 1, 0})); // the newest first
}

TEST(WorkPoolTest, FirstExceptionComesOutOfWaitAfterTheOtherTasksFinished) {
    for (int nThreads : {1, 4}) {
        SCOPED_TRACE(nThreads);
        CWorkPool pool(nThreads);
        std::atomic<int> nDone{0};
        for (int i = 0; i < 20; ++i) {
            pool.Submit([&, i] {
                if (i == 7) {
                    throw std::bad_alloc();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++nDone;
            });
        }
        EXPECT_THROW(pool.Wait(), std::bad_alloc);
        EXPECT_EQ(nDone.load(), 19);
        // The failure is reported once; the pool goes on working.
        pool.Submit([&] { ++nDone; });
        EXPECT_NO_THROW(pool.Wait());
        EXPECT_EQ(nDone.load(), 20);
    }
}

TEST(WorkPoolTest, HungryWhileFewerTasksWaitThanThreads) {
    CWorkPool pool(3);
    std::mutex gate;
    std::unique_lock<std::mutex> hold(gate);
    std::atomic<int> nStarted{0};
    EXPECT_TRUE(pool.Hungry());
    // Two tasks occupy both of the pool's own threads; then three more wait in the queue.
    for (int i = 0; i < 5; ++i) {
        pool.Submit([&] {
            ++nStarted;
            std::lock_guard<std::mutex> wait(gate);
        });
    }
    while (nStarted.load() < 2) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(pool.Hungry());
    hold.unlock();
    pool.Wait();
    EXPECT_EQ(nStarted.load(), 5);
    EXPECT_TRUE(pool.Hungry());
}

TEST(WorkPoolTest, ThreadCountOfTheSetting) {
    EXPECT_EQ(ResolveThreadCount(1), 1);
    EXPECT_EQ(ResolveThreadCount(8), 8);
    EXPECT_EQ(ResolveThreadCount(1000), kMaxThreads);
    const int nAuto = ResolveThreadCount(0);
    EXPECT_GE(nAuto, 1);
    EXPECT_LE(nAuto, kMaxAutoThreads);
}
