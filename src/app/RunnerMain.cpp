// quillfen-run: runs conditions of the settings file with the window's engine, for scheduled
// backups and for machines without a display.

#include "app/RunnerJson.h"
#include "app/RunnerOptions.h"
#include "app/RunnerProgress.h"
#include "app/RunnerTally.h"
#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "model/IniFile.h"
#include "model/Settings.h"
#include "platform/DateTimeText.h"
#include "platform/InstanceLock.h"
#include "platform/MessageIds.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "ui/rules/RunControlRules.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum RunnerExit : int {
    EXIT_DONE = 0,    // every condition ended without errors
    EXIT_ERRORS = 1,  // the run ended with errors
    EXIT_USAGE = 2,   // bad usage, unknown name, unreadable settings
    EXIT_ABORTED = 3, // aborted by a signal, or the sync question was cancelled
    EXIT_IN_USE = 4,  // the settings file is in use by the window or another runner
};

// The signal handler may only touch lock-free atomics.
std::atomic<bool>* g_pRunEvent = nullptr;
std::atomic<bool> g_bInterrupted{false};
volatile std::sig_atomic_t g_nSignal = 0;

void OnAbortSignal(int nSignal) {
    g_nSignal = nSignal;
    g_bInterrupted.store(true);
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

// One message, one line: names and paths inside it are escaped.
void PrintError(const std::string& text) {
    std::fprintf(stderr, "quillfen-run: %s\n", EscapeForPrint(text).c_str());
}

// Memory that runs out where nothing catches it, on any thread, ends the run with the message
// and exit code 1 instead of an abort; the kernel releases the lock.
[[noreturn]] void EndOnNoMemory() {
    if (const std::exception_ptr pending = std::current_exception()) {
        try {
            std::rethrow_exception(pending);
        } catch (const std::bad_alloc&) {
            // Nothing here may allocate.
            std::fprintf(stderr, "quillfen-run: %s\n", kNoMemory);
            std::_Exit(EXIT_ERRORS);
        } catch (...) {
        }
    }
    std::abort();
}

// A run that cannot start: the message on standard error, and with --json an "error" event.
int Fail(CJsonReporter* pJson, int nExit, const char* reason, const std::string& text) {
    PrintError(text);
    if (pJson != nullptr) {
        pJson->Error(nExit, reason, text);
    }
    return nExit;
}

// The settings file's errors are a headline and, after the first line break, the reason: two
// lines on the terminal, one text in JSON.
int FailSettings(CJsonReporter* pJson, const std::string& error) {
    const auto newline = error.find('\n');
    PrintError(error.substr(0, newline));
    if (newline != std::string::npos) {
        PrintError(error.substr(newline + 1));
    }
    if (pJson != nullptr) {
        pJson->Error(EXIT_USAGE, "settings", error);
    }
    return EXIT_USAGE;
}

std::string HolderText(const CInstanceLock& lock) {
    switch (lock.GetHolder()) {
    case CInstanceLock::Kind::Window:
        return "Quillfen (プロセス " + std::to_string(lock.GetHolderPid()) + ")";
    case CInstanceLock::Kind::Runner:
        return "別の quillfen-run (プロセス " + std::to_string(lock.GetHolderPid()) + ")";
    default:
        return "Quillfen または quillfen-run";
    }
}

const char* HolderName(const CInstanceLock& lock) {
    switch (lock.GetHolder()) {
    case CInstanceLock::Kind::Window:
        return "window";
    case CInstanceLock::Kind::Runner:
        return "runner";
    default:
        return "unknown";
    }
}

// Takes the settings file's lock, waiting up to --wait seconds while another holds it.
// Returns EXIT_DONE when held, otherwise the exit code.
int LockSettings(CInstanceLock& lock, const RunnerOptions& options, CJsonReporter* pJson) {
    if (lock.Acquire(CInstanceLock::Kind::Runner)) {
        return EXIT_DONE;
    }
    if (lock.GetHolder() == CInstanceLock::Kind::None) {
        return Fail(pJson, EXIT_USAGE, "lock",
                    "ロックファイルを開けませんでした: " + lock.GetError());
    }
    if (options.nWait > 0) {
        if (!options.bQuiet && !options.bJson) {
            std::fprintf(stderr,
                         "quillfen-run: %s が設定ファイルを使用中です。最大 %ld 秒待ちます\n",
                         HolderText(lock).c_str(), options.nWait);
        }
        if (pJson != nullptr) {
            pJson->Waiting(HolderName(lock), static_cast<long>(lock.GetHolderPid()), options.nWait);
        }
        if (lock.AcquireWithin(CInstanceLock::Kind::Runner, std::chrono::seconds(options.nWait),
                               &g_bInterrupted)) {
            return EXIT_DONE;
        }
        if (g_bInterrupted.load()) {
            return Fail(pJson, EXIT_ABORTED, "aborted", "設定ファイルを待つ間に中断されました");
        }
        if (lock.GetHolder() == CInstanceLock::Kind::None) {
            return Fail(pJson, EXIT_USAGE, "lock",
                        "ロックファイルを開けませんでした: " + lock.GetError());
        }
    }
    return Fail(pJson, EXIT_IN_USE, "in_use",
                HolderText(lock) + " が設定ファイルを使用中のため実行できません");
}

std::string WithNewlines(std::string text) {
    for (std::size_t pos; (pos = text.find("\r\n")) != std::string::npos;) {
        text.replace(pos, 2, "\n");
    }
    return text;
}

// Asks the sync question on the terminal. Returns the answer; an abort signal or the end of
// input while waiting counts as cancel.
// Waiting for a line while an abort may arrive; each answer and each way the input ends is a
// branch of the one loop.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int AskOnTerminal(const RunState& state, const std::string& strName) {
    std::fprintf(stderr, "%s\n%s\n", EscapeForPrint(strName).c_str(),
                 WithNewlines(kSyncQuestion).c_str());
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
    CRunnerChannel(RunState& runState, const RunnerOptions& runnerOptions,
                   CProgressLine* pProgressLine, CJsonReporter* pJsonReporter,
                   const std::vector<int>& listSettingsIndex)
        : state(runState), options(runnerOptions), pProgress(pProgressLine), pJson(pJsonReporter),
          listIndex(listSettingsIndex) {}

    long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t) override {
        switch (msg) {
        case WM_RUN_NOTIFY:
            return OnNotify(wParam);
        case WM_RUN_DONE:
            bDone = true;
            return 0;
        case WM_RUN_VERIFY:
            if (pProgress != nullptr) {
                pProgress->SetPhase(VerifyStatusText(wParam == RUN_PHASE_SYNC), 0, 0);
            }
            if (pJson != nullptr) {
                pJson->Phase(SettingsIndex(), "verify", 0, 0);
            }
            return 0;
        case WM_RUN_PROCESS:
            OnProcess(wParam == RUN_PHASE_SYNC);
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
    // The worker waits in each call, so its trees and counters can be read and reset here.
    void OnProcess(bool bRemoval) {
        state.nProgress.store(0);
        state.nFilesDone.store(0);
        state.nBytesDone.store(0);
        if (pProgress == nullptr && pJson == nullptr) {
            return;
        }
        const std::size_t i = static_cast<std::size_t>(nRunIndex);
        PhaseTotals totals;
        if (bRemoval) {
            // Removal counts files; bytes are not moved.
            totals.nFiles = CountMarked(*state.lists.listRunDest[i], FE_DELETE).nFiles;
        } else {
            totals = CountMarked(*state.lists.listRunSource[i], FE_COPY);
        }
        if (pProgress != nullptr) {
            pProgress->SetPhase(ProcessStatusText(bRemoval), totals.nFiles, totals.nBytes);
        }
        if (pJson != nullptr) {
            pJson->Phase(SettingsIndex(), bRemoval ? "remove" : "copy", totals.nFiles,
                         totals.nBytes);
        }
    }

    long OnNotify(std::uintptr_t wParam) {
        if (wParam == RUN_BEGIN) {
            ++nRunIndex;
            nErrorsBefore = state.nErrorCount.load();
            if (pProgress != nullptr) {
                pProgress->SetCondition(EscapeForPrint(CurrentName()));
            }
            if (pJson != nullptr) {
                pJson->ConditionBegin(SettingsIndex(), *CurrentCondition());
            }
            return 0;
        }
        if (wParam == RUN_END) {
            if (nRunIndex >= 0) {
                listEnded.resize(state.lists.GetCount(), 0);
                listEnded[static_cast<std::size_t>(nRunIndex)] =
                    static_cast<std::int64_t>(std::time(nullptr));
                if (pJson != nullptr) {
                    const std::size_t i = static_cast<std::size_t>(nRunIndex);
                    pJson->ConditionEnd(SettingsIndex(), *CurrentCondition(),
                                        *state.lists.listRunSource[i], *state.lists.listRunDest[i],
                                        state.nErrorCount.load() - nErrorsBefore,
                                        state.nRunMode == RUN_MODE_PLAN, state.lists.notes);
                }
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
        const std::string message =
            "同期予定ファイルが対象ファイルの半数を超えているため、同期せずに進めます"
            " (同期するには --yes を指定してください)";
        PrintError(CurrentName() + ": " + message);
        if (pJson != nullptr) {
            pJson->Warning(SettingsIndex(), message);
        }
        if (pProgress != nullptr) {
            pProgress->Resume();
        }
        return IDNO;
    }

    const BackupCondition* CurrentCondition() const {
        if (nRunIndex < 0 || static_cast<std::size_t>(nRunIndex) >= state.lists.GetCount()) {
            return nullptr;
        }
        return state.lists.listRunCondition[static_cast<std::size_t>(nRunIndex)].get();
    }
    std::string CurrentName() const {
        const BackupCondition* condition = CurrentCondition();
        return condition != nullptr ? condition->strName : std::string();
    }
    // The position in the settings file, as --list numbers the conditions.
    int SettingsIndex() const {
        if (nRunIndex < 0 || static_cast<std::size_t>(nRunIndex) >= listIndex.size()) {
            return -1;
        }
        return listIndex[static_cast<std::size_t>(nRunIndex)];
    }

    RunState& state;
    const RunnerOptions& options;
    CProgressLine* pProgress;
    CJsonReporter* pJson;
    const std::vector<int>& listIndex;
    int nRunIndex = -1;
    int nErrorsBefore = 0;
};

// Writes the stamps of the conditions that reached their end into the settings file. Only
// the tmLast keys change; every other key and line stays as it is. A section whose name no
// longer matches (the file was edited meanwhile) is left alone.
bool WriteBackStamps(const std::string& path, const std::vector<int>& listIndex,
                     const std::vector<std::string>& listName,
                     const std::vector<std::int64_t>& listEnded, const CRunLists& lists,
                     std::string& error) {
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
        // The drive the run found the destination on, for the next run's check.
        if (i < lists.GetCount() && !lists.listRunCondition[i]->strToDrive.empty()) {
            ini.WriteSettingString(section, "strToDrive", lists.listRunCondition[i]->strToDrive);
        }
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

// The run from its lists to the exit code: the output modes (terminal, JSON, plan, log), the
// stamps written back and the final status each have their branch, in the order of the run.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int RunConditions(const RunnerOptions& options, const std::string& strSettingsPath,
                  CSettings& settings, const std::vector<const BackupCondition*>& selected,
                  CJsonReporter* pJson) {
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
    if (g_bInterrupted.load()) {
        state.Abort();
    }
    if (pJson != nullptr) {
        pJson->Start(strSettingsPath,
                     options.bPlan      ? "plan"
                     : options.bRestore ? "restore"
                                        : "backup",
                     selected.size());
    }

    unsigned nResult = 0;
    CProgressLine* pProgress = nullptr;
    {
        std::unique_ptr<CProgressLine> progress;
        if (!options.bQuiet && !options.bJson && isatty(STDERR_FILENO)) {
            progress =
                std::make_unique<CProgressLine>(STDERR_FILENO, state.nFilesDone, state.nBytesDone);
            pProgress = progress.get();
        }
        CRunnerChannel channel(state, options, pProgress, pJson, listIndex);
        nResult = BackupThreadProc(state, channel);
        progress.reset();

        const bool bAborted = nResult != 0 && (state.IsAborted() || channel.bCancelled);
        const int nErrors = state.nErrorCount.load();
        bool bSaveFailed = false;

        // Stamp and write back only for a normal backup; what ended before an abort stays
        // stamped, as the window keeps it until it saves.
        if (!options.bPlan && !options.bRestore) {
            std::string error;
            if (!WriteBackStamps(strSettingsPath, listIndex, listName, channel.listEnded,
                                 state.lists, error)) {
                PrintError("設定ファイルを書き込めませんでした: " + error);
                bSaveFailed = true;
            }
        }

        // Refused conditions are named on the error output whether or not the log is printed.
        for (const std::string& refusal : RunRefusals(state.lists)) {
            PrintError(refusal);
        }
        // One line per failure with its reason; --json has them as events instead.
        if (!options.bQuiet && !options.bJson) {
            for (const RunFailure& failure : CollectFailures(state.lists)) {
                // PrintError escapes the names.
                PrintError(failure.strPath + ": " + failure.strReason);
            }
        }
        if (options.bJson) {
            // Standard output holds the events alone.
        } else if (options.bPlan) {
            std::fputs(FormatLogTree(BuildLogTree(state.lists, LOG_MODE_PLAN, bAborted)).c_str(),
                       stdout);
        } else if (options.bLog) {
            std::fputs(FormatLogTree(BuildLogTree(state.lists, 0, bAborted)).c_str(), stdout);
        }
        const std::string status = bAborted || nResult != 0
                                       ? std::string(kStatusAborted)
                                       : DoneStatusText(nErrors, options.bRestore != 0);
        if (!options.bQuiet && !options.bPlan && !options.bJson) {
            std::printf("%s\n", status.c_str());
        }
        std::fflush(stdout);
        g_pRunEvent = nullptr;

        int nExit = EXIT_DONE;
        if (bAborted) {
            nExit = EXIT_ABORTED;
        } else if (nResult != 0) {
            // Stopped without an abort: the scan ran out of memory.
            PrintError(kNoMemory);
            nExit = EXIT_ERRORS;
        } else if (nErrors > 0 || bSaveFailed) {
            // A run whose stamps were lost did not fully succeed.
            nExit = EXIT_ERRORS;
        }
        if (pJson != nullptr) {
            pJson->Done(nExit == EXIT_DONE     ? "success"
                        : nExit == EXIT_ERRORS ? "errors"
                                               : "aborted",
                        nErrors, nExit, status);
        }
        return nExit;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::set_terminate(EndOnNoMemory);
    // Dates of --list in the user's regional form.
    std::setlocale(LC_TIME, "");
    // The system's error texts, in the reasons of failures, in the user's language.
    std::setlocale(LC_MESSAGES, "");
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

    std::unique_ptr<CJsonReporter> json;
    if (options.bJson) {
        json = std::make_unique<CJsonReporter>(stdout);
    }
    CJsonReporter* pJson = json.get();

    std::string strSettingsPath = options.strSettings;
    if (strSettingsPath.empty()) {
        strSettingsPath = GetSettingsPath();
    } else {
        struct stat info = {};
        if (::stat(strSettingsPath.c_str(), &info) != 0) {
            return Fail(pJson, EXIT_USAGE, "settings",
                        "設定ファイルが見つかりません: " + strSettingsPath);
        }
    }

    // A FIFO or a device would block whoever reads it, and we must not wait on it under the lock.
    if (!CheckSettingsFile(strSettingsPath, &error)) {
        return FailSettings(pJson, error);
    }

    // The lock comes first: the window must not write the file between our load and save.
    // It lies beside the settings file, so whoever uses that file meets it.
    InstallAbortHandlers();
    CInstanceLock lock = CInstanceLock::ForSettings(strSettingsPath);
    if (!options.bList) {
        if (const int nExit = LockSettings(lock, options, pJson); nExit != EXIT_DONE) {
            return nExit;
        }
    }

    CSettings settings;
    if (!LoadSettings(strSettingsPath, settings, 0, 0, &error)) {
        return FailSettings(pJson, error);
    }
    if (options.bList) {
        return ListConditions(settings);
    }

    std::vector<const BackupCondition*> selected;
    if (!SelectConditions(settings.listCondition, settings.listGroup, options, selected, error)) {
        return Fail(pJson, EXIT_USAGE, "selection", error);
    }
    return RunConditions(options, strSettingsPath, settings, selected, pJson);
}
