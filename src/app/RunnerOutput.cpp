#include "app/RunnerOutput.h"

#include "engine/LogTree.h"
#include "platform/MessageIds.h"
#include "ui/rules/RunControlRules.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

void PrintRunnerError(const std::string& text) {
    std::fprintf(stderr, "quillfen-run: %s\n", text.c_str());
}

namespace {

// The question's Windows line breaks as the terminal's.
std::string WithNewlines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out += text[i];
    }
    return out;
}

int TerminalColumns(int fd) {
    winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Reads one line of input into line; false when an abort signal or the end of input comes
// first.
bool ReadAnswerLine(const RunState& state, std::string& line) {
    line.clear();
    for (;;) {
        if (state.IsAborted()) {
            return false;
        }
        pollfd input = {STDIN_FILENO, POLLIN, 0};
        const int nReady = poll(&input, 1, 100);
        if (nReady < 0 && errno == EINTR) {
            continue;
        }
        if (nReady < 0) {
            return false;
        }
        if (nReady == 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        if (c == '\n') {
            return true;
        }
        line += c;
    }
}

// Asks the sync question on the terminal. Returns the answer; an abort signal or the end of
// input while waiting counts as cancel.
int AskOnTerminal(const RunState& state, const std::string& strName) {
    std::fprintf(stderr, "%s\n%s\n", strName.c_str(), WithNewlines(kSyncQuestion).c_str());
    for (;;) {
        std::fprintf(stderr, "[はい(y) / いいえ(n) / キャンセル(c)]: ");
        std::fflush(stderr);
        std::string line;
        if (!ReadAnswerLine(state, line)) {
            std::fprintf(stderr, "\n");
            return IDCANCEL;
        }
        const int nAnswer = ParseSyncAnswer(line);
        if (nAnswer != 0) {
            return nAnswer;
        }
    }
}

} // namespace

// Redraws one line on the terminal a few times a second from the run's progress counter.
// The worker only sets texts and totals; it never waits for the drawing.
class CProgressLine {
public:
    CProgressLine(int nFd, const std::atomic<std::int64_t>& nCounter)
        : fd(nFd), nProgress(nCounter) {
        drawer = std::thread([this] { DrawLoop(); });
    }
    ~CProgressLine() {
        {
            std::lock_guard lock(mutex);
            bStop = true;
        }
        wake.notify_all();
        drawer.join();
        Clear();
    }

    void SetCondition(const std::string& name) {
        std::lock_guard lock(mutex);
        strName = name;
    }
    // nTotal 0: a phase without a bar (verifying).
    void SetPhase(const std::string& status, std::int64_t total) {
        std::lock_guard lock(mutex);
        strStatus = status;
        nTotal = total;
        // Every phase shows at least once, however short it is.
        Draw();
    }
    // Stops drawing and clears the line, for a question or a message of the run.
    void Pause() {
        std::lock_guard lock(mutex);
        bPaused = true;
        Clear();
    }
    void Resume() {
        std::lock_guard lock(mutex);
        bPaused = false;
    }

private:
    void DrawLoop() {
        std::unique_lock lock(mutex);
        while (!bStop) {
            Draw();
            wake.wait_for(lock, std::chrono::milliseconds(200));
        }
    }
    // Called with the mutex held.
    void Draw() {
        if (bPaused || strStatus.empty()) {
            return;
        }
        // One column less than the terminal, so the cursor never wraps.
        const std::string line = FormatProgressLine(strName, strStatus, nProgress.load(), nTotal,
                                                    TerminalColumns(fd) - 1);
        Write("\r" + line + "\x1b[K");
        bShown = true;
    }
    // Called with the mutex held.
    void Clear() {
        if (bShown) {
            Write("\r\x1b[K");
            bShown = false;
        }
    }
    void Write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            done += static_cast<std::size_t>(n);
        }
    }

    const int fd;
    const std::atomic<std::int64_t>& nProgress;
    std::mutex mutex;
    std::condition_variable wake;
    std::thread drawer;
    std::string strName;
    std::string strStatus;
    std::int64_t nTotal = 0;
    bool bStop = false;
    bool bPaused = false;
    bool bShown = false;
};

CRunnerOutput::CRunnerOutput(const RunnerOptions& runnerOptions, CRunController& runController)
    : options(runnerOptions), controller(runController) {
    if (!options.bQuiet && isatty(STDERR_FILENO)) {
        progress =
            std::make_unique<CProgressLine>(STDERR_FILENO, controller.GetRunState().nProgress);
    }
}

CRunnerOutput::~CRunnerOutput() = default;

void CRunnerOutput::OnBegin(int nIndex) {
    if (progress) {
        progress->SetCondition(ConditionName(nIndex));
    }
}

void CRunnerOutput::OnVerify(bool bSyncPhase) {
    if (progress) {
        progress->SetPhase(VerifyStatusText(bSyncPhase), 0);
    }
}

void CRunnerOutput::OnProcess(bool bSyncPhase, std::int64_t nUnits) {
    if (progress) {
        progress->SetPhase(ProcessStatusText(bSyncPhase), nUnits);
    }
}

int CRunnerOutput::OnAskSync(int nIndex) {
    if (options.bYes) {
        return IDYES;
    }
    if (options.bNo) {
        return IDNO;
    }
    if (progress) {
        progress->Pause();
    }
    const int nAnswer = AskSync(nIndex);
    if (progress) {
        progress->Resume();
    }
    return nAnswer;
}

int CRunnerOutput::AskSync(int nIndex) {
    // Ask only where the question is seen and can be answered.
    if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
        return AskOnTerminal(controller.GetRunState(), ConditionName(nIndex));
    }
    // Nobody to ask: go on without removing, which the log counts as errors.
    PrintRunnerError(ConditionName(nIndex) + ": " +
                     "同期予定ファイルが対象ファイルの半数を超えているため、同期せずに進めます"
                     " (同期するには --yes を指定してください)");
    return IDNO;
}

std::string CRunnerOutput::ConditionName(int nIndex) const {
    const CRunLists& lists = controller.GetRunLists();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= lists.GetCount()) {
        return {};
    }
    return lists.listRunCondition[static_cast<std::size_t>(nIndex)]->strName;
}

void CRunnerOutput::StopProgress() {
    progress.reset();
}

int CRunnerOutput::Finish(unsigned nResult, bool bSaveFailed) {
    const bool bAborted = nResult != 0 && (controller.IsAborted() || controller.IsCancelled());
    const int nErrors = controller.GetRunState().nErrorCount.load();
    if (options.bPlan) {
        std::fputs(FormatLogTree(controller.GetLogTree(LOG_MODE_PLAN, bAborted)).c_str(), stdout);
    } else if (options.bLog) {
        std::fputs(FormatLogTree(controller.GetLogTree(0, bAborted)).c_str(), stdout);
    }
    if (!options.bQuiet && !options.bPlan) {
        const std::string status = bAborted || nResult != 0
                                       ? std::string(kStatusAborted)
                                       : DoneStatusText(nErrors, options.bRestore != 0);
        std::printf("%s\n", status.c_str());
    }
    std::fflush(stdout);

    if (bAborted) {
        return EXIT_ABORTED;
    }
    if (nResult != 0) {
        // Stopped without an abort: the scan ran out of memory.
        PrintRunnerError(kNoMemory);
        return EXIT_ERRORS;
    }
    // A run whose stamps were lost did not fully succeed.
    return nErrors > 0 || bSaveFailed ? EXIT_ERRORS : EXIT_DONE;
}
