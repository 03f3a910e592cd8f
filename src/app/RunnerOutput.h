#pragma once

#include "app/RunnerOptions.h"
#include "run/RunController.h"

#include <memory>
#include <string>
#include <vector>

class CJsonReporter;
class CProgressLine;

// Exit codes of quillfen-run.
enum RunnerExit : int {
    EXIT_DONE = 0,    // every condition ended without errors
    EXIT_ERRORS = 1,  // the run ended with errors
    EXIT_USAGE = 2,   // bad usage, unknown name, unreadable settings
    EXIT_ABORTED = 3, // aborted by a signal, or the sync question was cancelled
    EXIT_IN_USE = 4,  // the settings file is in use by the window or another runner
};

// "quillfen-run: " and text on standard error, one line: names and paths inside are escaped.
// The run's log file gets the line too.
void PrintRunnerError(const std::string& text);

// quillfen-run's side of a run: the progress line on a terminal, the JSON events, the sync
// question, and at the end the plan or log tree, the status line and the exit code. Observes
// the controller whose run it shows, on the thread that runs the worker.
class CRunnerOutput : public IRunObserver {
public:
    // pJsonReporter: the --json events, or null. listSettingsIndex: each run condition's
    // position in the settings file, as --list numbers them.
    CRunnerOutput(const RunnerOptions& runnerOptions, CRunController& runController,
                  CJsonReporter* pJsonReporter = nullptr, std::vector<int> listSettingsIndex = {});
    ~CRunnerOutput() override;
    CRunnerOutput(const CRunnerOutput&) = delete;
    CRunnerOutput& operator=(const CRunnerOutput&) = delete;

    void OnBegin(int nIndex) override;
    void OnVerify(bool bSyncPhase) override;
    void OnProcess(bool bSyncPhase, std::int64_t nUnits) override;
    void OnCompare(std::int64_t nUnits) override;
    int OnAskSync(int nIndex) override;
    int OnAskDrive(int nIndex, const VolumeLookup& found) override;
    void OnEnd(int nIndex) override;

    // Before the worker: the JSON "start" event.
    void Start(const std::string& strSettingsPath);
    // Once the worker has returned: clears the progress line for good.
    void StopProgress();
    // Prints the plan or log tree and the status line for a worker that returned nResult;
    // returns the exit code. bSaveFailed: the stamps could not be written.
    int Finish(unsigned nResult, bool bSaveFailed);
    // The result line of the run, once Finish has returned.
    const std::string& GetStatus() const { return strStatus; }

private:
    int AskSync(int nIndex);
    const BackupCondition* Condition(int nIndex) const;
    std::string ConditionName(int nIndex) const;
    int SettingsIndex(int nIndex) const;
    // The JSON "condition_end" of the condition nIndex; bComplete false for one that was
    // refused or stopped before its end.
    void EndConditionEvent(int nIndex, bool bComplete);

    const RunnerOptions& options;
    CRunController& controller;
    CJsonReporter* pJson;
    std::vector<int> listIndex;
    std::unique_ptr<CProgressLine> progress;
    int nErrorsBefore = 0;
    int nOpenIndex = -1; // the condition begun and not yet ended, for the JSON events
    std::string strStatus;
};
