/*
 * Reports a run as a stream of JSON objects, one to a line. Each event method fills an
 * ordered_json, which keeps its members in the order they are added, and passes it through Dump to
 * Write, where the stream is written and flushed. Start remembers whether this is a verify run and
 * ConditionEnd reads that to choose the counts, so Start has to come before the first
 * ConditionEnd. ConditionEnd also gathers data: it draws failures and warnings out of the trees
 * and notes, sends their events, then closes with the counts.
 */
#include "app/RunnerJson.h"

#include "engine/LogTree.h"
#include "engine/RunNotes.h"

#include <string_view>

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

std::string Dump(const ordered_json& object) {
    // Never throws on a file name that is not UTF-8: such bytes are replaced.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Any side but Dest reads as "source", so a new FailSide value would need its own word here.
const char* SideName(FailSide side) {
    return side == FailSide::Dest ? "dest" : "source";
}

} // namespace

// The line must hold no raw NUL, where fputs would stop; text from Dump has none, since JSON
// escapes control characters.
void CJsonReporter::Write(const std::string& line) {
    std::fputs(line.c_str(), out);
    std::fputc('\n', out);
    // A script reading a pipe sees each event when it happens.
    std::fflush(out);
}

void CJsonReporter::Waiting(const std::string& strHolder, long nHolderPid, long nWaitSeconds) {
    ordered_json event;
    event["event"] = "waiting";
    event["holder"] = strHolder;
    event["pid"] = nHolderPid;
    event["seconds"] = nWaitSeconds;
    Write(Dump(event));
}

void CJsonReporter::Error(int nExit, const std::string& strReason, const std::string& strMessage) {
    ordered_json event;
    event["event"] = "error";
    event["reason"] = strReason;
    event["message"] = strMessage;
    event["exit"] = nExit;
    Write(Dump(event));
}

void CJsonReporter::Start(const std::string& strSettings, const std::string& strMode,
                          std::size_t nCount) {
    ordered_json event;
    event["event"] = "start";
    event["version"] = VERSION;
    event["settings"] = strSettings;
    event["mode"] = strMode;
    event["conditions"] = nCount;
    bVerify = strMode == "verify";
    Write(Dump(event));
}

void CJsonReporter::ConditionBegin(int nIndex, const BackupCondition& condition) {
    ordered_json event;
    event["event"] = "condition_begin";
    event["index"] = nIndex;
    event["name"] = condition.strName;
    event["from"] = condition.strFrom;
    event["to"] = condition.strTo;
    // Compared with 0 so that scripts get true or false, not a number.
    event["sync"] = condition.bSync != 0;
    Write(Dump(event));
}

void CJsonReporter::Phase(int nIndex, const std::string& strPhase, std::int64_t nFiles,
                          std::int64_t nBytes) {
    ordered_json event;
    event["event"] = "phase";
    event["index"] = nIndex;
    event["phase"] = strPhase;
    event["files"] = nFiles;
    event["bytes"] = nBytes;
    Write(Dump(event));
}

namespace {

// The "failed" event of one failure.
ordered_json FailedEvent(int nIndex, const RunFailure& failure) {
    // The members depend on the action: a failed copy adds "to" with the same value as "dest",
    // while a failed verify has no "to" but ends with "repaired". "code" is left out when the
    // failure has none, so a reader must test for it.
    ordered_json event;
    event["event"] = "failed";
    event["index"] = nIndex;
    event["action"] = failure.pszAction;
    event["path"] = failure.strPath;
    // Kept from the first version, beside "dest".
    if (failure.pszAction == std::string_view("copy") ||
        failure.pszAction == std::string_view("overlap")) {
        event["to"] = failure.strDest;
    }
    event["folder"] = failure.bFolder;
    event["source"] = failure.strSource;
    event["dest"] = failure.strDest;
    event["side"] = SideName(failure.eSide);
    event["message"] = failure.strReason;
    if (!failure.strCode.empty()) {
        event["code"] = failure.strCode;
    }
    // The string_view makes the comparison go by the text, not by an address.
    if (failure.pszAction == std::string_view("verify")) {
        event["repaired"] = failure.bRepaired;
    }
    return event;
}

// The counts of "condition_end": what was done, or in a plan what would be, and in a verify
// run what was compared.
void AddCounts(ordered_json& event, const ConditionCounts& counts, bool bPlan, bool bVerify) {
    // The two groups share no member: a script sees "to_copy" or "copied", not both. The verify
    // counts come on top of either group, and "unreadable" is written in every case.
    if (bPlan) {
        event["to_copy"] = counts.nToCopy;
        event["to_delete"] = counts.nToDelete;
    } else {
        event["copied"] = counts.nCopied;
        event["bytes_copied"] = counts.nBytesCopied;
        event["copy_failed"] = counts.nCopyFailed;
        event["deleted"] = counts.nDeleted;
        event["delete_failed"] = counts.nDeleteFailed;
        event["folders_removed"] = counts.nFoldersRemoved;
        event["folders_remove_failed"] = counts.nFoldersRemoveFailed;
    }
    if (bVerify) {
        event["verified"] = counts.nVerified;
        event["differing"] = counts.nDiffering;
        event["repaired"] = counts.nRepaired;
        event["unchecked"] = counts.nUnchecked;
    }
    event["unreadable"] = counts.nUnreadable;
}

} // namespace

// One event for each failure the log shows, in the log's order, then the counts.
void CJsonReporter::ConditionEnd(int nIndex, const BackupCondition& condition,
                                 const CFolderTree& source, const CFolderTree& dest, int nErrors,
                                 bool bPlan, const CRunNotes& notes, bool bComplete) {
    // Each failure counted one error of the condition: without any, no entry failed, and on
    // a large tree the walk costs as much as the counts.
    if (nErrors > 0) {
        for (const RunFailure& failure : CollectConditionFailures(condition, source, dest, notes)) {
            Write(Dump(FailedEvent(nIndex, failure)));
        }
    }

    // Outside the test on nErrors, so a condition that ended without errors still reports its
    // warnings.
    for (const WarningTally& tally : notes.FindWarnings(&source)) {
        Warning(nIndex, WarningItemText(tally, bPlan), WarningText(tally.eKind).pszCode,
                static_cast<std::int64_t>(tally.Count()));
    }

    ordered_json event;
    event["event"] = "condition_end";
    event["index"] = nIndex;
    event["name"] = condition.strName;
    // These figures are counted from the two trees, whereas "errors" is the number the caller
    // passed in.
    AddCounts(event, CountCondition(source, dest), bPlan, bVerify);
    event["errors"] = nErrors;
    event["complete"] = bComplete;
    Write(Dump(event));
}

void CJsonReporter::Warning(int nIndex, const std::string& strMessage, const std::string& strKind,
                            std::int64_t nCount) {
    ordered_json event;
    event["event"] = "warning";
    event["index"] = nIndex;
    event["message"] = strMessage;
    event["kind"] = strKind;
    event["count"] = nCount;
    Write(Dump(event));
}

void CJsonReporter::Done(const std::string& strStatus, int nErrors, int nExit,
                         const std::string& strText) {
    ordered_json event;
    event["event"] = "done";
    event["status"] = strStatus;
    event["errors"] = nErrors;
    event["exit"] = nExit;
    event["text"] = strText;
    Write(Dump(event));
}
