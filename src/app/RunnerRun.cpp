#include "app/RunnerRun.h"
#include "platform/Translation.h"

#include "app/RunnerOutput.h"
#include "app/RunnerRecord.h"
#include "app/RunnerSignals.h"
#include "app/RunnerTexts.h"
#include "engine/LogTree.h"
#include "engine/Worker.h"
#include "run/RunController.h"
#include "run/RunTexts.h"

#include <cstdint>

namespace {

// The records to run, each one's place in the settings file, and the stamp each gets when it
// reaches its end.
struct RunSelection {
    std::vector<BackupCondition*> records;
    std::vector<int> listIndex;
    std::vector<ConditionStamp> stamps;
};

RunSelection SelectRecords(CSettings& settings,
                           const std::vector<const BackupCondition*>& selected) {
    RunSelection selection;
    for (const BackupCondition* condition : selected) {
        const int index = settings.listCondition.IndexOf(condition);
        selection.records.push_back(settings.listCondition.GetAt(static_cast<std::size_t>(index)));
        selection.listIndex.push_back(index);
        // Stamped by identity in the file as it is at the end of the run, not by position.
        selection.stamps.push_back({condition->idInFile.value_or(ConditionIdentity{}), 0, {}});
    }
    return selection;
}

// The run's mode, and what the command line says for this run over the settings.
void ApplyRunOptions(const RunnerOptions& options, const CSettings& settings,
                     CRunController& controller) {
    controller.SetRunMode(options.bVerify ? RUN_MODE_VERIFY
                          : options.bPlan ? RUN_MODE_PLAN
                                          : RUN_MODE_NORMAL);
    controller.Prepare(settings);
    RunState& state = controller.GetRunState();
    if (options.bKeepVersions) {
        state.eVersions = VersionKeeping::Keep; // for this run alone
    }
    state.bRunRepair = options.bRepair;
    if (options.bSizeChange) {
        state.context.bSizeChange = 1;
    }
    if (options.nThreads >= 0) {
        state.nThreads = options.nThreads; // the command line wins for this run
    }
    if (options.nSymlinkMode >= 0) {
        state.context.eSymlinks = SymlinkModeOf(options.nSymlinkMode);
    }
}

// What the run left out with a warning, one line per condition and kind; warnings are no
// errors and leave the exit status as it is.
void PrintWarnings(const RunnerOptions& options, const CRunController& controller) {
    if (options.bQuiet || options.bJson) {
        return;
    }
    for (const std::string& line : RunWarningLines(controller.GetRunLists(), options.bPlan)) {
        PrintRunnerError(Tr(kWarningPrefix) + line);
    }
}

// Writes back the time of each condition that reached its end, and the drive the run found its
// destination on, for the next run's check; what ended before an abort stays stamped, as the
// window keeps it until it saves. false when the file could not be written.
bool SaveStamps(const std::string& strSettingsPath, const CRunController& controller,
                const std::vector<ConditionStamp>& stamps) {
    const std::vector<std::int64_t>& listEnded = controller.GetEndTimes();
    std::vector<ConditionStamp> ended;
    for (std::size_t i = 0; i < stamps.size() && i < listEnded.size(); ++i) {
        if (listEnded[i] != 0) {
            ended.push_back(stamps[i]);
            ended.back().tmLast = listEnded[i];
            ended.back().strToDrive = controller.GetRunLists().listRunCondition[i]->strToDrive;
        }
    }
    if (const SettingsResult saved = SaveConditionStamps(strSettingsPath, ended); !saved) {
        PrintRunnerError(SettingsNotWrittenText(saved.reason.Message()));
        return false;
    }
    return true;
}

// Refused conditions are named on the error output whether or not the log is printed. Then one
// line per failure with its reason, also with --quiet: a run nobody watches must not fail
// silently. --json has them as events instead, and the log file always. Each failure counts
// one error, so a run without any has no tree to walk for them.
void ReportFailures(const RunnerOptions& options, const CRunController& controller) {
    for (const std::string& refusal : RunRefusals(controller.GetRunLists())) {
        PrintRunnerError(refusal);
    }
    if (controller.GetRunState().nErrorCount.load() == 0) {
        return;
    }
    for (const RunFailure& failure : CollectFailures(controller.GetRunLists())) {
        const std::string line = failure.strPath + ": " + failure.strReason +
                                 (failure.bRepaired ? Tr(kRepairedSuffix) : "");
        if (options.bJson) {
            RunRecord().AddError(line);
        } else {
            PrintRunnerError(line); // escapes the names
        }
    }
}

} // namespace

int RunConditions(const RunnerOptions& options, const std::string& strSettingsPath,
                  CSettings& settings, const std::vector<const BackupCondition*>& selected,
                  CJsonReporter* pJson) {
    const RunSelection selection = SelectRecords(settings, selected);
    CRunController controller;
    CRunnerOutput output(options, controller, pJson, selection.listIndex);
    controller.SetObserver(&output);
    const RestoreOptions restore = RestoreOptionsFrom(options);
    if (!controller.BuildRunList(selection.records, options.bRestore ? &restore : nullptr)) {
        // Out of memory before anything ran; no reason of the JSON errors stands for it.
        PrintRunnerError(Tr(kNoMemory));
        return EXIT_ERRORS;
    }
    ApplyRunOptions(options, settings, controller);

    SetAbortedRunEvent(&controller.GetRunState().bRunEvent);
    if (AbortSignalled().load()) {
        controller.Abort();
    }
    output.Start(strSettingsPath);
    const unsigned nResult = controller.RunWorker();
    output.StopProgress();

    PrintWarnings(options, controller);
    // Stamps only for a normal backup; a verify run backs nothing up.
    bool bSaveFailed = false;
    if (!options.bPlan && !options.bRestore && !options.bVerify) {
        bSaveFailed = !SaveStamps(strSettingsPath, controller, selection.stamps);
    }
    ReportFailures(options, controller);
    const int nExit = output.Finish(nResult, bSaveFailed);
    RunRecord().SetRun(controller, nExit == EXIT_ABORTED, output.GetStatus());
    SetAbortedRunEvent(nullptr);
    return nExit;
}
