#pragma once

#include <atomic>

// SIGINT and SIGTERM abort quillfen-run: a run stops at its next abort test, a wait for the
// settings file or for an answer ends. The handlers touch lock-free atomics alone.

// From here on both signals abort instead of ending the process. No SA_RESTART: a prompt
// waiting for input must notice the abort.
void InstallAbortHandlers();

// Set once an abort signal came; a wait that can be aborted watches it.
const std::atomic<bool>& AbortSignalled();

// The run event that a signal clears, so that the worker stops; null for none. The event must
// outlive the call that hands in null again.
void SetAbortedRunEvent(std::atomic<bool>* pRunEvent);
