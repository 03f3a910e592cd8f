// quillfen-run: runs conditions of the settings file with the window's engine, for scheduled
// backups and for machines without a display.

#include "app/RunnerOptions.h"
#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "model/IniFile.h"
#include "model/Settings.h"
#include "platform/DateTimeText.h"
#include "platform/InstanceLock.h"
#include "platform/MessageIds.h"
#include "platform/Paths.h"
#include "ui/rules/RunControlRules.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum RunnerExit : int {
    EXIT_DONE = 0,    // every condition ended without errors
    EXIT_ERRORS = 1,  // the run ended with errors
    EXIT_USAGE = 2,   // bad usage, unknown name, unreadable settings, already running
    EXIT_ABORTED = 3, // aborted by a signal, or the sync question was cancelled
};

// The signal handler may only touch lock-free atomics.
std::atomic<bool>* g_pRunEvent = nullptr;
volatile std::sig_atomic_t g_nSignal = 0;

void OnAbortSignal(int nSignal) {
    g_nSignal = nSignal;
    if (g_pRunEvent != nullptr) {
        g_pRunEvent->store(false);
    }
}

void InstallAbortHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnAbortSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a prompt waiting for input must notice the abort.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void PrintError(const std::string& text) {
    std::fprintf(stderr, "quillfen-run: %s\n", text.c_str());
}

std::string WithNewlines(std::string text) {
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) {
        text.replace(pos, 2, "\n");
    }
    return text;
}

int TerminalColumns(int fd) {
    winsize size = {};
    if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// Redraws one line on the terminal a few times a second from the run's progress counter.
// The worker only sets texts and totals; it never waits for the drawing.
class CProgressLine {
public:
    CProgressLine(int fdOut, const std::atomic<std::int64_t>& nProgressOf)
        : fd(fdOut), nProgress(nProgressOf) {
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

// Asks the sync question on the terminal. Returns the answer; an abort signal or the end of
// input while waiting counts as cancel.
// Waiting for a line while an abort may arrive; each answer and each way the input ends is a
// branch of the one loop.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int AskOnTerminal(const RunState& state, const std::string& strName) {
    std::fprintf(stderr, "%s\n%s\n", strName.c_str(), WithNewlines(kSyncQuestion).c_str());
    for (;;) {
        std::fprintf(stderr, "[はい(y) / いいえ(n) / キャンセル(c)]: ");
        std::fflush(stderr);
        std::string line;
        for (;;) {
            if (state.IsAborted()) {
                std::fprintf(stderr, "\n");
                return IDCANCEL;
            }
            pollfd input = {STDIN_FILENO, POLLIN, 0};
            const int nReady = poll(&input, 1, 100);
            if (nReady < 0 && errno == EINTR) {
                continue;
            }
            if (nReady <= 0) {
                if (nReady < 0) {
                    return IDCANCEL;
                }
                continue;
            }
            char c = 0;
            const ssize_t n = ::read(STDIN_FILENO, &c, 1);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                std::fprintf(stderr, "\n");
                return IDCANCEL;
            }
            if (c == '\n') {
                break;
            }
            line += c;
        }
        const int nAnswer = ParseSyncAnswer(line);
        if (nAnswer != 0) {
            return nAnswer;
        }
    }
}

// The worker's messages, handled on the worker's own thread as they come.
class CRunnerChannel : public IRunChannel {
public:
    CRunnerChannel(RunState& stateOf, const RunnerOptions& optionsOf, CProgressLine* pProgressOf)
        : state(stateOf), options(optionsOf), pProgress(pProgressOf) {}

    long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        switch (msg) {
        case WM_RUN_NOTIFY:
            return OnNotify(wParam);
        case WM_RUN_DONE:
            bDone = true;
            return 0;
        case WM_RUN_VERIFY:
            if (pProgress != nullptr) {
                pProgress->SetPhase(VerifyStatusText(wParam == RUN_PHASE_SYNC), 0);
            }
            return 0;
        case WM_RUN_PROCESS:
            // The worker waits in this call, so resetting the counter here is safe.
            state.nProgress.store(0);
            if (pProgress != nullptr) {
                pProgress->SetPhase(ProcessStatusText(wParam == RUN_PHASE_SYNC), lParam);
            }
            return 0;
        default:
            return 0;
        }
    }

    bool bDone = false;
    bool bCancelled = false;
    // The time each condition reached its end, by run position; 0 where it did not.
    std::vector<std::int64_t> listEnded;

private:
    long OnNotify(std::uintptr_t wParam) {
        if (wParam == RUN_BEGIN) {
            ++nRunIndex;
            if (pProgress != nullptr) {
                pProgress->SetCondition(CurrentName());
            }
            return 0;
        }
        if (wParam == RUN_END) {
            if (nRunIndex >= 0) {
                listEnded.resize(state.lists.GetCount(), 0);
                listEnded[static_cast<std::size_t>(nRunIndex)] =
                    static_cast<std::int64_t>(std::time(nullptr));
            }
            return 0;
        }
        if (wParam == RUN_ASK_SYNC) {
            const int nAnswer = AskSync();
            if (nAnswer == IDCANCEL) {
                bCancelled = true;
            }
            return nAnswer;
        }
        return 0;
    }

    int AskSync() {
        if (options.bYes) {
            return IDYES;
        }
        if (options.bNo) {
            return IDNO;
        }
        // Ask only where the question is seen and can be answered.
        if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) {
            if (pProgress != nullptr) {
                pProgress->Pause();
            }
            const int nAnswer = AskOnTerminal(state, CurrentName());
            if (pProgress != nullptr) {
                pProgress->Resume();
            }
            return nAnswer;
        }
        // Nobody to ask: go on without removing, which the log counts as errors.
        if (pProgress != nullptr) {
            pProgress->Pause();
        }
        PrintError(CurrentName() + ": " +
                   "同期予定ファイルが対象ファイルの半数を超えているため、同期せずに進めます"
                   " (同期するには --yes を指定してください)");
        if (pProgress != nullptr) {
            pProgress->Resume();
        }
        return IDNO;
    }

    std::string CurrentName() const {
        if (nRunIndex < 0 || static_cast<std::size_t>(nRunIndex) >= state.lists.GetCount()) {
            return {};
        }
        return state.lists.listRunCondition[static_cast<std::size_t>(nRunIndex)]->strName;
    }

    RunState& state;
    const RunnerOptions& options;
    CProgressLine* pProgress;
    int nRunIndex = -1;
};

// Writes the stamps of the conditions that reached their end into the settings file. Only
// the tmLast keys change; every other key and line stays as it is. A section whose name no
// longer matches (the file was edited meanwhile) is left alone.
bool WriteBackStamps(const std::string& path, const std::vector<int>& listIndex,
                     const std::vector<std::string>& listName,
                     const std::vector<std::int64_t>& listEnded, std::string& error) {
    CIniFile ini;
    if (!ini.Load(path, &error)) {
        return false;
    }
    bool bChanged = false;
    for (std::size_t i = 0; i < listEnded.size() && i < listIndex.size(); ++i) {
        if (listEnded[i] == 0) {
            continue;
        }
        const std::string section = ConditionSectionName(listIndex[i]);
        if (ini.GetSettingString(section, "strName", "") != listName[i]) {
            continue;
        }
        ini.WriteSettingInt64(section, "tmLast", listEnded[i]);
        bChanged = true;
    }
    if (!bChanged) {
        return true;
    }
    return ini.Save(path, &error);
}

int ListConditions(const CSettings& settings) {
    const CStrftimeLocaleFormat format;
    int index = 0;
    for (const BackupCondition* condition : settings.listCondition) {
        const std::string strDateTime =
            condition->tmLast != 0 ? FormatDateTime(condition->tmLast, format) : std::string();
        std::printf("%s\n",
                    FormatListLine(index, *condition, settings.listGroup, strDateTime).c_str());
        ++index;
    }
    return std::fflush(stdout) == 0 ? EXIT_DONE : EXIT_ERRORS;
}

int RunConditions(const RunnerOptions& options, const std::string& strSettingsPath,
                  CSettings& settings, const std::vector<const BackupCondition*>& selected) {
    RunState state;
    std::vector<int> listIndex;
    std::vector<std::string> listName;
    for (const BackupCondition* condition : selected) {
        BackupCondition* copy = state.lists.Add(*condition);
        if (options.bRestore) {
            AdjustForRestore(*copy, options);
        }
        listIndex.push_back(settings.listCondition.IndexOf(condition));
        listName.push_back(condition->strName);
    }
    state.nRunMode = options.bPlan ? RUN_MODE_PLAN : RUN_MODE_NORMAL;
    state.bRunSyncWarn = settings.bSyncWarn;
    state.context.bTrushSync = settings.bTrushSync;
    state.context.bTrushRenew = settings.bTrushRenew;
    state.Start();

    g_pRunEvent = &state.bRunEvent;
    InstallAbortHandlers();

    unsigned nResult = 0;
    CProgressLine* pProgress = nullptr;
    {
        std::unique_ptr<CProgressLine> progress;
        if (!options.bQuiet && isatty(STDERR_FILENO)) {
            progress = std::make_unique<CProgressLine>(STDERR_FILENO, state.nProgress);
            pProgress = progress.get();
        }
        CRunnerChannel channel(state, options, pProgress);
        nResult = BackupThreadProc(state, channel);
        progress.reset();

        const bool bAborted = nResult != 0 && (state.IsAborted() || channel.bCancelled);
        const int nErrors = state.nErrorCount.load();
        bool bSaveFailed = false;

        // Stamp and write back only for a normal backup; what ended before an abort stays
        // stamped, as the window keeps it until it saves.
        if (!options.bPlan && !options.bRestore) {
            std::string error;
            if (!WriteBackStamps(strSettingsPath, listIndex, listName, channel.listEnded, error)) {
                PrintError("設定ファイルを書き込めませんでした: " + error);
                bSaveFailed = true;
            }
        }

        if (options.bPlan) {
            std::fputs(FormatLogTree(BuildLogTree(state.lists, LOG_MODE_PLAN, bAborted)).c_str(),
                       stdout);
        } else if (options.bLog) {
            std::fputs(FormatLogTree(BuildLogTree(state.lists, 0, bAborted)).c_str(), stdout);
        }
        if (!options.bQuiet && !options.bPlan) {
            const std::string status = bAborted || nResult != 0
                                           ? std::string(kStatusAborted)
                                           : DoneStatusText(nErrors, options.bRestore != 0);
            std::printf("%s\n", status.c_str());
        }
        std::fflush(stdout);
        g_pRunEvent = nullptr;

        if (bAborted) {
            return EXIT_ABORTED;
        }
        if (nResult != 0) {
            // Stopped without an abort: the scan ran out of memory.
            PrintError(kNoMemory);
            return EXIT_ERRORS;
        }
        // A run whose stamps were lost did not fully succeed.
        return nErrors > 0 || bSaveFailed ? EXIT_ERRORS : EXIT_DONE;
    }
}

} // namespace

int main(int argc, char** argv) {
    // Dates of --list in the user's regional form.
    std::setlocale(LC_TIME, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    RunnerOptions options;
    std::string error;
    if (!ParseRunnerOptions(args, options, error)) {
        PrintError(error);
        std::fputs(RunnerUsage().c_str(), stderr);
        return EXIT_USAGE;
    }
    if (options.bHelp) {
        std::fputs(RunnerUsage().c_str(), stdout);
        return EXIT_DONE;
    }
    if (options.bVersion) {
        std::printf("quillfen-run %s\n", QUILLFEN_VERSION);
        return EXIT_DONE;
    }

    std::string strSettingsPath = options.strSettings;
    if (strSettingsPath.empty()) {
        strSettingsPath = GetSettingsPath();
    } else {
        struct stat info = {};
        if (::stat(strSettingsPath.c_str(), &info) != 0) {
            PrintError("設定ファイルが見つかりません: " + strSettingsPath);
            return EXIT_USAGE;
        }
    }

    // The lock comes first: the window must not write the file between our load and save.
    CInstanceLock lock;
    if (!options.bList && !lock.Acquire(CInstanceLock::Kind::Runner)) {
        switch (lock.GetHolder()) {
        case CInstanceLock::Kind::Window:
            PrintError("Quillfen が実行中のため実行できません (プロセス " +
                       std::to_string(lock.GetHolderPid()) + ")");
            break;
        case CInstanceLock::Kind::Runner:
            PrintError("別の quillfen-run が実行中のため実行できません (プロセス " +
                       std::to_string(lock.GetHolderPid()) + ")");
            break;
        case CInstanceLock::Kind::None:
            PrintError("ロックファイルを開けませんでした: " + lock.GetError());
            break;
        default:
            PrintError("Quillfen または quillfen-run が実行中のため実行できません");
            break;
        }
        return EXIT_USAGE;
    }

    CSettings settings;
    if (!LoadSettings(strSettingsPath, settings, 0, 0, &error)) {
        PrintError("設定ファイルを読み込めませんでした: " + error);
        return EXIT_USAGE;
    }
    if (options.bList) {
        return ListConditions(settings);
    }

    std::vector<const BackupCondition*> selected;
    if (!SelectConditions(settings.listCondition, settings.listGroup, options, selected, error)) {
        PrintError(error);
        return EXIT_USAGE;
    }
    return RunConditions(options, strSettingsPath, settings, selected);
}
