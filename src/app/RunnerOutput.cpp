#include "app/RunnerOutput.h"
#include "platform/Translation.h"

#include "app/RunnerJson.h"
#include "app/RunnerProgress.h"
#include "app/RunnerRecord.h"
#include "app/RunnerTally.h"
#include "app/RunnerTexts.h"
#include "engine/FolderVerify.h"
#include "engine/LogTree.h"
#include "platform/MessageIds.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "run/RunTexts.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <unistd.h>
#include <utility>

void PrintRunnerError(const std::string& text) {
    std::fprintf(stderr, "quillfen-run: %s\n", EscapeForPrint(text).c_str());
    // The log file has every error line the run printed.
    RunRecord().AddError(text);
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
    std::fprintf(stderr, "%s\n%s\n", EscapeForPrint(strName).c_str(),
                 WithNewlines(Tr(kSyncQuestion)).c_str());
    for (;;) {
        std::fputs(Tr(kSyncAnswerPrompt), stderr);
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

// The result line on standard output; with --quiet only for a run that went wrong, and then
// on standard error: quiet keeps such a run from being silent, as its failure lines have gone
// there too. Neither with a plan or the JSON events, which standard output holds alone.
void PrintResultLine(const RunnerOptions& options, const std::string& status, bool bWentWrong) {
    if (!options.bQuiet && !options.bPlan && !options.bJson) {
        std::printf("%s\n", status.c_str());
    } else if (options.bQuiet && !options.bPlan && !options.bJson && bWentWrong) {
        std::fprintf(stderr, "quillfen-run: %s\n", status.c_str());
    }
    std::fflush(stdout);
}

} // namespace

CRunnerOutput::CRunnerOutput(const RunnerOptions& runnerOptions, CRunController& runController,
                             CJsonReporter* pJsonReporter, std::vector<int> listSettingsIndex)
    : options(runnerOptions), controller(runController), pJson(pJsonReporter),
      listIndex(std::move(listSettingsIndex)) {
    if (!options.bQuiet && !options.bJson && isatty(STDERR_FILENO)) {
        const RunState& state = controller.GetRunState();
        progress =
            std::make_unique<CProgressLine>(STDERR_FILENO, state.nFilesDone, state.nBytesDone);
    }
}

CRunnerOutput::~CRunnerOutput() = default;

void CRunnerOutput::Start(const std::string& strSettingsPath) {
    if (pJson != nullptr) {
        // Absolute, so that a script knows the file whatever folder it ran the runner in.
        pJson->Start(AbsolutePath(strSettingsPath),
                     options.bVerify    ? "verify"
                     : options.bPlan    ? "plan"
                     : options.bRestore ? "restore"
                                        : "backup",
                     controller.GetRunLists().GetCount());
    }
}

void CRunnerOutput::OnBegin(int nIndex) {
    if (nOpenIndex >= 0) {
        EndConditionEvent(nOpenIndex, false); // refused: the worker went on without its end
    }
    nOpenIndex = nIndex;
    nErrorsBefore = controller.GetRunState().nErrorCount.load();
    if (progress) {
        progress->SetCondition(EscapeForPrint(ConditionName(nIndex)));
    }
    if (pJson != nullptr && Condition(nIndex) != nullptr) {
        pJson->ConditionBegin(SettingsIndex(nIndex), *Condition(nIndex));
    }
}

void CRunnerOutput::OnVerify(bool bSyncPhase) {
    if (progress) {
        progress->SetPhase(VerifyStatusText(bSyncPhase), 0, 0);
    }
    if (pJson != nullptr) {
        pJson->Phase(SettingsIndex(controller.GetRunIndex()), "verify", 0, 0);
    }
}

// The worker waits in this call, so its trees can be read here.
void CRunnerOutput::OnProcess(bool bSyncPhase, std::int64_t) {
    const int nIndex = controller.GetRunIndex();
    if ((!progress && pJson == nullptr) || Condition(nIndex) == nullptr) {
        return;
    }
    const CRunLists& lists = controller.GetRunLists();
    const auto i = static_cast<std::size_t>(nIndex);
    PhaseTotals totals;
    if (bSyncPhase) {
        // Removal counts files; bytes are not moved.
        totals.nFiles = CountMarked(*lists.listRunDest[i], FE_DELETE).nFiles;
    } else {
        totals = CountMarked(*lists.listRunSource[i], FE_COPY);
    }
    if (progress) {
        progress->SetPhase(ProcessStatusText(bSyncPhase), totals.nFiles, totals.nBytes);
    }
    if (pJson != nullptr) {
        pJson->Phase(SettingsIndex(nIndex), bSyncPhase ? "remove" : "copy", totals.nFiles,
                     totals.nBytes);
    }
}

// The worker waits in this call, so its trees can be read here.
void CRunnerOutput::OnCompare(std::int64_t) {
    const int nIndex = controller.GetRunIndex();
    if ((!progress && pJson == nullptr) || Condition(nIndex) == nullptr) {
        return;
    }
    const PairTotals totals =
        CountPairs(*controller.GetRunLists().listRunSource[static_cast<std::size_t>(nIndex)]);
    if (progress) {
        progress->SetPhase(Tr(kStatusComparing), totals.nFiles, totals.nBytes);
    }
    if (pJson != nullptr) {
        pJson->Phase(SettingsIndex(nIndex), "compare", totals.nFiles, totals.nBytes);
    }
}

void CRunnerOutput::OnEnd(int nIndex) {
    nOpenIndex = -1;
    EndConditionEvent(nIndex, true);
}

void CRunnerOutput::EndConditionEvent(int nIndex, bool bComplete) {
    if (pJson == nullptr || Condition(nIndex) == nullptr) {
        return;
    }
    const CRunLists& lists = controller.GetRunLists();
    const auto i = static_cast<std::size_t>(nIndex);
    const RunState& state = controller.GetRunState();
    pJson->ConditionEnd(SettingsIndex(nIndex), *Condition(nIndex), *lists.listRunSource[i],
                        *lists.listRunDest[i], state.nErrorCount.load() - nErrorsBefore,
                        state.nRunMode == RUN_MODE_PLAN, lists.notes, bComplete);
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
    const std::string message = Tr(kSyncUnanswered);
    PrintRunnerError(ConditionName(nIndex) + ": " + message);
    if (pJson != nullptr) {
        const auto i = static_cast<std::size_t>(nIndex);
        const CRunLists& lists = controller.GetRunLists();
        const std::int64_t nFiles =
            i < lists.GetCount() ? CountMarked(*lists.listRunDest[i], FE_DELETE).nFiles : 0;
        pJson->Warning(SettingsIndex(nIndex), message, "sync_unanswered", nFiles);
    }
    return IDNO;
}

int CRunnerOutput::OnAskDrive(int nIndex, const VolumeLookup&) {
    if (options.bAcceptDrive) {
        return IDYES;
    }
    // Never asked on the terminal: a scheduled run must not take another drive unseen, and
    // whoever runs it by hand says so on the command line.
    const BackupCondition* c = Condition(nIndex);
    const std::string message = OtherDriveRefusedText(c ? c->strTo : "");
    if (progress) {
        progress->Pause();
    }
    PrintRunnerError(ConditionName(nIndex) + ": " + message);
    if (progress) {
        progress->Resume();
    }
    if (pJson != nullptr) {
        pJson->Warning(SettingsIndex(nIndex), message, "other_drive", 1);
    }
    return IDNO;
}

const BackupCondition* CRunnerOutput::Condition(int nIndex) const {
    const CRunLists& lists = controller.GetRunLists();
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= lists.GetCount()) {
        return nullptr;
    }
    return lists.listRunCondition[static_cast<std::size_t>(nIndex)].get();
}

std::string CRunnerOutput::ConditionName(int nIndex) const {
    const BackupCondition* condition = Condition(nIndex);
    return condition != nullptr ? condition->strName : std::string();
}

int CRunnerOutput::SettingsIndex(int nIndex) const {
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= listIndex.size()) {
        return -1;
    }
    return listIndex[static_cast<std::size_t>(nIndex)];
}

void CRunnerOutput::StopProgress() {
    progress.reset();
}

int CRunnerOutput::Finish(unsigned nResult, bool bSaveFailed) {
    const bool bAborted = nResult != 0 && (controller.IsAborted() || controller.IsCancelled());
    const int nErrors = controller.GetRunState().nErrorCount.load();
    if (nOpenIndex >= 0) {
        // Every begun condition gets its end event, also one refused last or stopped.
        EndConditionEvent(nOpenIndex, false);
        nOpenIndex = -1;
    }
    if (options.bJson) {
        // Standard output holds the events alone.
    } else if (options.bPlan) {
        std::fputs(FormatLogTree(controller.GetLogTree(LOG_MODE_PLAN, bAborted)).c_str(), stdout);
    } else if (options.bLog) {
        std::fputs(FormatLogTree(controller.GetLogTree(0, bAborted)).c_str(), stdout);
    }
    const std::string status = bAborted || nResult != 0 ? std::string(Tr(kStatusAborted))
                               : options.bVerify        ? VerifyDoneStatusText(nErrors)
                                                 : DoneStatusText(nErrors, options.bRestore != 0);
    PrintResultLine(options, status, bAborted || nErrors > 0);
    strStatus = status;

    int nExit = EXIT_DONE;
    if (bAborted) {
        nExit = EXIT_ABORTED;
    } else if (nResult != 0) {
        // Stopped without an abort: the scan ran out of memory.
        PrintRunnerError(Tr(kNoMemory));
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
