// quillfen-run: runs conditions of the settings file with the window's engine, for scheduled
// backups and for machines without a display.

#include "app/RunnerOptions.h"
#include "app/RunnerOutput.h"
#include "engine/Worker.h"
#include "model/Settings.h"
#include "platform/DateTimeText.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "ui/rules/RunControlRules.h"
#include "ui/rules/RunController.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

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
    PrintRunnerError(text);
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
    CRunController controller;
    CRunnerOutput output(options, controller);
    controller.SetObserver(&output);

    std::vector<BackupCondition*> records;
    std::vector<ConditionStamp> stamps;
    for (const BackupCondition* condition : selected) {
        const int index = settings.listCondition.IndexOf(condition);
        records.push_back(settings.listCondition.GetAt(static_cast<std::size_t>(index)));
        stamps.push_back({index, condition->strName, 0});
    }
    const RestoreOptions restore = RestoreOptionsFrom(options);
    if (!controller.BuildRunList(records, options.bRestore ? &restore : nullptr)) {
        PrintError(kNoMemory);
        return EXIT_ERRORS;
    }
    controller.SetRunMode(options.bPlan ? RUN_MODE_PLAN : RUN_MODE_NORMAL);
    controller.Prepare(settings);

    g_pRunEvent = &controller.GetRunState().bRunEvent;
    InstallAbortHandlers();
    const unsigned nResult = controller.RunWorker();
    output.StopProgress();

    // Stamp and write back only for a normal backup; what ended before an abort stays
    // stamped, as the window keeps it until it saves.
    bool bSaveFailed = false;
    if (!options.bPlan && !options.bRestore) {
        std::vector<ConditionStamp> ended;
        for (std::size_t i = 0; i < stamps.size() && i < controller.GetEndTimes().size(); ++i) {
            if (controller.GetEndTimes()[i] != 0) {
                ended.push_back(stamps[i]);
                ended.back().tmLast = controller.GetEndTimes()[i];
            }
        }
        std::string error;
        if (!SaveConditionStamps(strSettingsPath, ended, &error)) {
            PrintError("設定ファイルを書き込めませんでした: " + error);
            bSaveFailed = true;
        }
    }
    const int nExit = output.Finish(nResult, bSaveFailed);
    g_pRunEvent = nullptr;
    return nExit;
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
