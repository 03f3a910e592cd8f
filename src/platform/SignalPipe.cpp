#include "platform/SignalPipe.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The write end, read by the handler: only async-signal-safe calls there.
volatile sig_atomic_t g_fdWrite = -1;

void OnSignal(int nSignal) {
    const int saved = errno;
    const int fd = g_fdWrite;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(nSignal);
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGUSR1};

} // namespace

CSignalPipe::CSignalPipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    fdRead = fds[0];
    fdWrite = fds[1];
    g_fdWrite = fdWrite;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int nSignal : kSignals) {
        sigaction(nSignal, &action, nullptr);
    }
}

CSignalPipe::~CSignalPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int nSignal : kSignals) {
        if (nSignal != SIGUSR1) {
            sigaction(nSignal, &action, nullptr);
        }
    }
    // A late raise request must not end the process as SIGUSR1's default would.
    action.sa_handler = SIG_IGN;
    sigaction(SIGUSR1, &action, nullptr);
    g_fdWrite = -1;
    if (fdWrite >= 0) {
        close(fdWrite);
    }
    if (fdRead >= 0) {
        close(fdRead);
    }
}

CSignalPipe::Request CSignalPipe::Take() {
    unsigned char byte = 0;
    if (fdRead < 0 || read(fdRead, &byte, 1) != 1) {
        return Request::None;
    }
    return byte == SIGUSR1 ? Request::Raise : Request::Quit;
}

bool RequestRaise(pid_t pid) {
    return pid > 0 && kill(pid, SIGUSR1) == 0;
}
