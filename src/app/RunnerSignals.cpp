/*
 * Turns SIGINT and SIGTERM into a flag to poll and, while a run has its event registered, clears
 * that event too.
 */
#include "app/RunnerSignals.h"

#include <csignal>

namespace {

std::atomic<bool>* g_pRunEvent = nullptr;
// Nothing here resets it, so a signal that precedes registration is still seen.
std::atomic<bool> g_bInterrupted{false};

void OnAbortSignal(int) {
    g_bInterrupted.store(true);
    if (g_pRunEvent != nullptr) {
        g_pRunEvent->store(false);
    }
}

} // namespace

void InstallAbortHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnAbortSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool>& AbortSignalled() {
    return g_bInterrupted;
}

void SetAbortedRunEvent(std::atomic<bool>* pRunEvent) {
    g_pRunEvent = pRunEvent;
}
