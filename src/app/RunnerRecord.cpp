/*
 * Gathers what one run did and, when it ends, turns that into a log file and a desktop
 * notification, each only if the options ask for it. Begin resets the process-wide record and
 * switches recording on, and errors and the worker's result are then added to it. End switches
 * recording off, fills in the end time and exit code, writes the log and only then notifies,
 * because the notification quotes the log's path. Until Begin is called, added errors and results
 * are dropped and End just returns the exit code.
 */
#include "app/RunnerRecord.h"
#include "platform/Translation.h"

#include "app/RunnerOutput.h"
#include "app/RunnerTexts.h"
#include "engine/LogTree.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopNotify.h"
#include "platform/PrintableText.h"
#include "platform/RunLogFiles.h"
#include "run/RunController.h"
#include "run/RunTexts.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace {

constexpr std::size_t kMaxNotifiedConditions = 5;

// The log tree's line of a condition that ended without errors ends so.
bool IsSuccessLine(const std::string& text) {
    // The test compares translated text, so it works only while the tree's lines end in this same
    // suffix in the same language. A line with a refusal reason appended ends in ")".
    return text.ends_with(Tr(kSuccessSuffix));
}

// A condition refused as a whole, with one reason for it.
bool IsRefusal(std::int64_t nWork) {
    return nWork == TREE_NO_SOURCE || nWork == TREE_NO_DRIVE || nWork == TREE_OVERLAP;
}

// The notification names the file by its full path, whatever the working folder.
std::string FullPath(const std::string& path) {
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist, for one, and the path is then kept as it was
    // given.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

} // namespace

CRunRecord& RunRecord() {
    static CRunRecord record;
    return record;
}

void CRunRecord::Begin(const RunnerOptions& runnerOptions, std::vector<std::string> listArgument) {
    bActive = true;
    options = runnerOptions;
    record = RunLogRecord();
    record.strProgram = kRunnerLogProgram;
    record.tmStart = static_cast<std::int64_t>(std::time(nullptr));
    record.listArgument = std::move(listArgument);
    listCondition.clear();
    bRan = false;
    strLogPath.clear();
}

// Call this after Begin, which replaces the whole record and would drop a path set earlier.
void CRunRecord::SetSettingsPath(const std::string& strPath) {
    record.strSettingsPath = FullPath(strPath);
}

void CRunRecord::AddError(const std::string& text) {
    if (bActive) {
        record.listError.push_back(text);
    }
}

void CRunRecord::SetRun(const CRunController& controller, bool bAborted,
                        const std::string& strStatus) {
    if (!bActive) {
        return;
    }
    bRan = true;
    record.strStatus = strStatus;
    // bRan and the status are already set at this point, so leaving early still lets End tell this
    // run from one that could not start.
    if (options.bNoLogFile && options.nNotify == NotifyMode::Never) {
        return; // nobody reads the tree
    }
    const std::vector<LogNode> roots = controller.GetLogTree(0, bAborted);
    if (!options.bNoLogFile) {
        record.strTree = FormatLogTree(roots);
    }
    // The roots are the conditions the run reached, in run order (and a closing "中断", which
    // is none). A refused condition says why with the item that stands for it.
    const CRunLists& lists = controller.GetRunLists();
    // nRoot advances only for conditions that were reached, which keeps the two lists in step.
    // With three conditions of which the second was not reached, the third takes root 1, not root
    // 2.
    std::size_t nRoot = 0;
    for (std::size_t i = 0; i < lists.GetCount() && nRoot < roots.size(); ++i) {
        if (lists.GetState(i) == ConditionState::NotReached) {
            continue;
        }
        const LogNode& root = roots[nRoot++];
        std::string line = root.strText;
        if (IsRefusal(lists.listRunSource[i]->nWork) && !root.children.empty()) {
            line += " (" + root.children.front().strText + ")";
        }
        listCondition.push_back(std::move(line));
    }
}

void CRunRecord::WriteLog() {
    const std::string text = FormatRunLog(record);
    std::string error;
    if (!options.strLogFile.empty()) {
        if (const FsResult written = WriteFileAtomically(options.strLogFile, text); written) {
            strLogPath = FullPath(options.strLogFile);
        } else {
            error = written.Message();
        }
    } else {
        const std::string folder = GetRunLogFolder();
        if (RunLogWritten written =
                WriteRunLogFile(folder, kRunnerLogProgram, record.tmStart, text);
            written) {
            strLogPath = std::move(written.strPath);
            // Old logs are pruned only after the new one is written, and only in the default
            // folder; the folder of a log file named in the options is left alone.
            PruneRunLogs(folder, record.tmEnd);
        } else {
            error = RunLogFailureText(written);
        }
    }
    // Begin emptied the path and only a successful write fills it, so an empty path here means
    // failure.
    if (strLogPath.empty()) {
        PrintRunnerError(LogNotWrittenText(error));
    }
}

int CRunRecord::End(int nExit) {
    if (!bActive) {
        return nExit;
    }
    // What is printed from here on is about the record itself.
    bActive = false;
    record.tmEnd = static_cast<std::int64_t>(std::time(nullptr));
    record.nExit = nExit;
    // SetRun was never called, so no result line exists and the first recorded error takes its
    // place.
    if (!bRan && !record.listError.empty()) {
        record.strStatus = record.listError.front(); // why it could not start
    }
    if (!options.bNoLogFile) {
        WriteLog();
    }
    if (ShouldNotify(options.nNotify, nExit)) {
        // A run that did not start has no condition lines, so the notification names what was
        // asked for. That text is not a result, so the filter for failed conditions stays off for
        // it.
        const std::vector<std::string> conditions =
            bRan ? listCondition : std::vector<std::string>{SelectionText(options)};
        const std::string body = RunNotificationBody(record.strStatus, conditions,
                                                     bRan && nExit != EXIT_DONE, strLogPath);
        // No bus, no server, no answer in time: nothing to be done about it.
        PostDesktopNotification(FindSessionBusAddress(), "Quillfen", body);
    }
    return nExit;
}

bool ShouldNotify(NotifyMode mode, int nExit) {
    switch (mode) {
    case NotifyMode::Never:
        return false;
    case NotifyMode::Always:
        return true;
    case NotifyMode::Errors:
        return nExit == EXIT_ERRORS || nExit == EXIT_USAGE || nExit == EXIT_IN_USE;
    }
    return false;
}

std::string RunNotificationBody(const std::string& strStatus,
                                const std::vector<std::string>& listCondition, bool bFailedOnly,
                                const std::string& strLogPath) {
    std::string body = "quillfen-run: " + EscapeForPrint(strStatus);
    std::size_t nShown = 0;
    std::size_t nMore = 0;
    for (const std::string& condition : listCondition) {
        if (bFailedOnly && IsSuccessLine(condition)) {
            continue;
        }
        // Successes skipped above count neither as shown nor as more. With seven conditions left
        // after the filter, five are listed and nMore ends at 2.
        if (nShown == kMaxNotifiedConditions) {
            ++nMore;
            continue;
        }
        body += "\n" + EscapeForPrint(condition);
        ++nShown;
    }
    if (nMore > 0) {
        body += "\n" + MoreConditionsText(nMore);
    }
    if (!strLogPath.empty()) {
        body += "\n" + LogPathText(EscapeForPrint(strLogPath));
    }
    return body;
}

std::string SelectionText(const RunnerOptions& options) {
    if (options.bAll) {
        return Tr(kAllConditions);
    }
    if (options.bGroup) {
        return GroupSelectionText(options.strGroup);
    }
    std::string text = Tr(kNamesSelectionPrefix);
    for (std::size_t i = 0; i < options.listName.size(); ++i) {
        // Names go in unescaped here; RunNotificationBody escapes the text when it builds the
        // message.
        text += (i > 0 ? ", " : "") + options.listName[i];
    }
    return text;
}
