#pragma once

#include "app/RunnerOptions.h"
#include "ui/rules/RunController.h"

#include <memory>
#include <string>

// Exit codes of quillfen-run.
enum RunnerExit : int {
    EXIT_DONE = 0,    // every condition ended without errors
    EXIT_ERRORS = 1,  // the run ended with errors
    EXIT_USAGE = 2,   // bad usage, unknown name, unreadable settings, already running
    EXIT_ABORTED = 3, // aborted by a signal, or the sync question was cancelled
};

// "quillfen-run: " and text on standard error.
void PrintRunnerError(const std::string& text);

class CProgressLine;

// quillfen-run's side of a run: the progress line on a terminal, the sync question, and at
// the end the plan or log tree, the status line and the exit code. Observes the controller
// whose run it shows.
class CRunnerOutput : public IRunObserver {
public:
    CRunnerOutput(const RunnerOptions& runnerOptions, CRunController& runController);
    ~CRunnerOutput() override;
    CRunnerOutput(const CRunnerOutput&) = delete;
    CRunnerOutput& operator=(const CRunnerOutput&) = delete;

    void OnBegin(int nIndex) override;
    void OnVerify(bool bSyncPhase) override;
    void OnProcess(bool bSyncPhase, std::int64_t nUnits) override;
    int OnAskSync(int nIndex) override;

    // Once the worker has returned: clears the progress line for good.
    void StopProgress();
    // Prints the plan or log tree and the status line for a worker that returned nResult;
    // returns the exit code. bSaveFailed: the stamps could not be written.
    int Finish(unsigned nResult, bool bSaveFailed);

private:
    int AskSync(int nIndex);
    std::string ConditionName(int nIndex) const;

    const RunnerOptions& options;
    CRunController& controller;
    std::unique_ptr<CProgressLine> progress;
};
