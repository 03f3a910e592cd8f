#pragma once

#include <sys/types.h>

// Turns the signals that end or wake the window (SIGTERM, SIGHUP, and SIGUSR1, which a second
// start sends to ask for the window) into bytes on a pipe, so that the event loop can handle
// them as ordinary input instead of inside a signal handler. One per process.
class CSignalPipe {
public:
    enum class Request { None, Quit, Raise };

    CSignalPipe();
    ~CSignalPipe();
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;

    // Whether the handlers are in place; false when the pipe could not be made.
    bool IsOpen() const { return fdRead >= 0; }
    // Becomes readable when a signal arrived.
    int GetReadFd() const { return fdRead; }
    // The next request waiting on the pipe, None when there is none.
    Request Take();

private:
    int fdRead = -1;
    int fdWrite = -1;
};

// Asks the window of process pid to come to the front (a second start does this).
bool RequestRaise(pid_t pid);
