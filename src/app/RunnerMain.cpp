// quillfen-run: runs conditions of the settings file with the window's engine, for scheduled
// backups and for machines without a display.

#include "app/RunnerJson.h"
#include "app/RunnerOptions.h"
#include "app/RunnerOutput.h"
#include "app/RunnerRecord.h"
#include "engine/LogTree.h"
#include "engine/Versions.h"
#include "engine/Worker.h"
#include "model/Settings.h"
#include "platform/DateTimeText.h"
#include "platform/FileSystem.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "platform/UiLanguage.h"
#include "ui/rules/RunControlRules.h"
#include "ui/rules/RunController.h"

#include <atomic>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <libintl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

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

// Dates of --list in the user's regional form and the system's error texts in the user's
// language. The whole locale, not LC_MESSAGES alone: with the character type left at "C" the C
// library turns every Japanese reason into question marks.
void TakeLocaleFromEnvironment() {
    if (std::setlocale(LC_ALL, "") == nullptr) {
        // One variable names a locale this machine lacks (an ssh session's LC_CTYPE, say):
        // take what the others name.
        for (const int category : {LC_CTYPE, LC_MESSAGES, LC_TIME}) {
            std::setlocale(category, "");
        }
    }
    // Numbers keep their point: "12.5MiB" on the progress line whatever the region.
    std::setlocale(LC_NUMERIC, "C");
    // Every text this program writes is UTF-8, so the reasons are too, whatever the locale's
    // character set.
    bind_textdomain_codeset("libc", "UTF-8");
    // The program's own texts: the user's language where it has a catalogue.
    LoadUiLanguage();
}

// One message, one line: names and paths inside it are escaped.
void PrintError(const std::string& text) {
    PrintRunnerError(text);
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

// --list-versions: for each condition, one line per run that holds its versions: the name,
// the run's local time (as --as-of takes it), the versions it holds and the paths it added.
int ListVersions(const CSettings& settings, const std::vector<const BackupCondition*>& selected) {
    int nExit = EXIT_DONE;
    for (const BackupCondition* condition : selected) {
        const std::string path =
            VersionsPathFor(condition->strTo, settings.strVersionsFolder, condition->strName);
        std::vector<VersionRun> runs;
        if (FsResult listed = ListVersionRuns(GetPosixFileSystem(), path, runs); !listed) {
            std::fprintf(stderr, "quillfen-run: %s\n", EscapeForPrint(listed.Message()).c_str());
            nExit = EXIT_ERRORS;
        }
        for (const VersionRun& run : runs) {
            const std::string when = VersionRunTimeText(run);
            std::printf("%s\t%s\t%d\t%d\n", EscapeForPrint(condition->strName).c_str(),
                        when.c_str(), run.nFiles, run.nAdded);
        }
    }
    return std::fflush(stdout) == 0 ? nExit : EXIT_ERRORS;
}

// The run from its lists to the exit code: the output modes (terminal, JSON, plan, log), the
// stamps written back and the final status each have their branch, in the order of the run.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int RunConditions(const RunnerOptions& options, const std::string& strSettingsPath,
                  CSettings& settings, const std::vector<const BackupCondition*>& selected,
                  CJsonReporter* pJson) {
    std::vector<BackupCondition*> records;
    std::vector<int> listIndex;
    std::vector<ConditionStamp> stamps;
    for (const BackupCondition* condition : selected) {
        const int index = settings.listCondition.IndexOf(condition);
        records.push_back(settings.listCondition.GetAt(static_cast<std::size_t>(index)));
        listIndex.push_back(index);
        // Stamped by identity in the file as it is at the end of the run, not by position.
        stamps.push_back({condition->idInFile.value_or(ConditionIdentity{}), 0, {}});
    }
    CRunController controller;
    CRunnerOutput output(options, controller, pJson, listIndex);
    controller.SetObserver(&output);
    const RestoreOptions restore = RestoreOptionsFrom(options);
    if (!controller.BuildRunList(records, options.bRestore ? &restore : nullptr)) {
        // Out of memory before anything ran; no reason of the JSON errors stands for it.
        PrintError(kNoMemory);
        return EXIT_ERRORS;
    }
    controller.SetRunMode(options.bVerify ? RUN_MODE_VERIFY
                          : options.bPlan ? RUN_MODE_PLAN
                                          : RUN_MODE_NORMAL);
    controller.Prepare(settings);
    if (options.bKeepVersions) {
        controller.GetRunState().eVersions = VersionKeeping::Keep; // for this run alone
    }
    controller.GetRunState().bRunRepair = options.bRepair;
    if (options.bSizeChange) {
        controller.GetRunState().context.bSizeChange = 1;
    }
    if (options.nThreads >= 0) {
        controller.GetRunState().nThreads = options.nThreads; // the command line wins for this run
    }

    if (options.nSymlinkMode >= 0) {
        controller.GetRunState().context.eSymlinks = SymlinkModeOf(options.nSymlinkMode);
    }

    g_pRunEvent = &controller.GetRunState().bRunEvent;
    if (g_bInterrupted.load()) {
        controller.Abort();
    }
    output.Start(strSettingsPath);
    const unsigned nResult = controller.RunWorker();
    output.StopProgress();

    // What the run left out with a warning, one line per condition and kind; warnings are no
    // errors and leave the exit status as it is.
    if (!options.bQuiet && !options.bJson) {
        for (const std::string& line : RunWarningLines(controller.GetRunLists(), options.bPlan)) {
            PrintError("警告: " + line);
        }
    }

    // Stamp and write back only for a normal backup; what ended before an abort stays
    // stamped, as the window keeps it until it saves. A verify run backs nothing up.
    bool bSaveFailed = false;
    if (!options.bPlan && !options.bRestore && !options.bVerify) {
        const std::vector<std::int64_t>& listEnded = controller.GetEndTimes();
        std::vector<ConditionStamp> ended;
        for (std::size_t i = 0; i < stamps.size() && i < listEnded.size(); ++i) {
            if (listEnded[i] != 0) {
                ended.push_back(stamps[i]);
                ended.back().tmLast = listEnded[i];
                // The drive the run found the destination on, for the next run's check.
                ended.back().strToDrive = controller.GetRunLists().listRunCondition[i]->strToDrive;
            }
        }
        std::string error;
        if (!SaveConditionStamps(strSettingsPath, ended, &error)) {
            PrintError("設定ファイルを書き込めませんでした: " + error);
            bSaveFailed = true;
        }
    }
    // Refused conditions are named on the error output whether or not the log is printed.
    for (const std::string& refusal : RunRefusals(controller.GetRunLists())) {
        PrintError(refusal);
    }
    // One line per failure with its reason, also with --quiet: a run nobody watches must not
    // fail silently. --json has them as events instead, and the log file always. Each failure
    // counts one error, so a run without any has no tree to walk for them.
    if (controller.GetRunState().nErrorCount.load() > 0) {
        for (const RunFailure& failure : CollectFailures(controller.GetRunLists())) {
            const std::string line = failure.strPath + ": " + failure.strReason +
                                     (failure.bRepaired ? kRepairedSuffix : "");
            if (options.bJson) {
                RunRecord().AddError(line);
            } else {
                PrintError(line); // escapes the names
            }
        }
    }
    const int nExit = output.Finish(nResult, bSaveFailed);
    RunRecord().SetRun(controller, nExit == EXIT_ABORTED, output.GetStatus());
    g_pRunEvent = nullptr;
    return nExit;
}

// Everything of a run but its record, which main writes whichever way this returns.
int RunnerMain(int argc, char** argv) {
    std::set_terminate(EndOnNoMemory);
    TakeLocaleFromEnvironment();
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

    if (!options.bList && !options.bPlan) {
        // From here on the run leaves its log file and, when it needs the user, a notification.
        RunRecord().Begin(options, args);
    }

    std::unique_ptr<CJsonReporter> json;
    if (options.bJson) {
        json = std::make_unique<CJsonReporter>(stdout);
    }
    CJsonReporter* pJson = json.get();

    std::string strSettingsPath = options.strSettings;
    RunRecord().SetSettingsPath(strSettingsPath.empty() ? GetSettingsPath() : strSettingsPath);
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
    if (!options.bList) {
        // Only a run locks, and so makes the settings folder; listing creates nothing.
        CreateParentFolders(strSettingsPath);
    }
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
    if (options.bListVersions) {
        return ListVersions(settings, selected);
    }
    return RunConditions(options, strSettingsPath, settings, selected, pJson);
}

} // namespace

int main(int argc, char** argv) {
    const int nExit = RunnerMain(argc, argv);
    return RunRecord().End(nExit);
}
