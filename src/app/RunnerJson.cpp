#include "app/RunnerJson.h"

#include "engine/RunNotes.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

using nlohmann::ordered_json;

namespace {

std::string Dump(const ordered_json& object) {
    // Never throws on a file name that is not UTF-8: such bytes are replaced.
    return object.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

} // namespace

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
    Write(Dump(event));
}

void CJsonReporter::ConditionBegin(int nIndex, const BackupCondition& condition) {
    ordered_json event;
    event["event"] = "condition_begin";
    event["index"] = nIndex;
    event["name"] = condition.strName;
    event["from"] = condition.strFrom;
    event["to"] = condition.strTo;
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

// One event for each failure the log shows, in the log's order, then the counts: the branches
// are the kinds of failure.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void CJsonReporter::ConditionEnd(int nIndex, const BackupCondition& condition,
                                 const CFolderTree& source, const CFolderTree& dest, int nErrors,
                                 bool bPlan, const CRunNotes& notes, bool bComplete) {
    // item: the entry or tree whose reason the run kept.
    const auto failed = [&](const char* action, const std::string& path, bool bFolder,
                            const void* item, const std::string& to = {}) {
        ordered_json event;
        event["event"] = "failed";
        event["index"] = nIndex;
        event["action"] = action;
        event["path"] = path;
        if (!to.empty()) {
            event["to"] = to;
        }
        event["folder"] = bFolder;
        if (const std::string* reason = notes.FindReason(item)) {
            event["message"] = *reason;
        }
        Write(Dump(event));
    };
    // Where a folder of the source lands in the destination.
    const std::string destRoot = dest.strPath.empty() ? condition.strTo : dest.strPath;
    const auto destOf = [&](const std::string& sourcePath) {
        if (sourcePath.size() <= source.strPath.size()) {
            // A copy: destRoot belongs to the enclosing function and serves every call.
            // NOLINTNEXTLINE(performance-no-automatic-move)
            return destRoot;
        }
        return JoinPath(destRoot, sourcePath.substr(source.strPath.size() + 1));
    };
    if (source.nWork == TREE_NO_SOURCE) {
        failed("read", condition.strFrom, true, &source);
    }
    if (source.nWork == TREE_OVERLAP) {
        failed("overlap", condition.strFrom, true, &source, condition.strTo);
    }
    if (source.nWork == TREE_NO_DRIVE) {
        failed("drive", condition.strTo, true, &source);
    }
    if (source.nWork == TREE_MKDIR_FAILED || source.nWork == TREE_NOT_FOLDER) {
        failed("mkdir", destRoot, true, &source);
    }
    for (const CFolderTree* tree : {&source, &dest}) {
        if (tree->bUnreadable) {
            failed("read", tree->strPath, true, tree);
        }
    }
    // Each failure counted one error of the condition: without any, no entry failed, and on
    // a large tree these walks cost as much as the counts.
    const auto forFailures = [&](const CFolderTree& tree, const auto& visit) {
        if (nErrors > 0) {
            ForEachEntry(tree, visit);
        }
    };
    forFailures(source, [&](const CFolderTree& folder, const FileEntry& entry) {
        if (entry.IsFolder()) {
            const CFolderTree& sub = *entry.pSubTree;
            if (sub.bUnreadable) {
                failed("read", sub.GetPath(), true, &sub);
            }
            if (sub.nWork == TREE_MKDIR_FAILED || sub.nWork == TREE_NOT_FOLDER) {
                failed("mkdir", destOf(sub.GetPath()), true, &sub);
            }
        } else if (entry.nFlags & FE_COPY_FAILED) {
            const std::string path = folder.GetPath(); // failures only: built when needed
            failed("copy", JoinPath(path, entry.strName), false, &entry,
                   JoinPath(destOf(path), entry.strName));
        }
    });
    forFailures(dest, [&](const CFolderTree& folder, const FileEntry& entry) {
        if (entry.IsFolder() && entry.pSubTree->bUnreadable) {
            failed("read", entry.pSubTree->GetPath(), true, entry.pSubTree.get());
        }
        if (entry.nFlags & (FE_DELETE_FAILED | FE_REMOVE_FAILED)) {
            failed("remove", JoinPath(folder.GetPath(), entry.strName), entry.IsFolder(), &entry);
        }
    });

    const ConditionCounts counts = CountCondition(source, dest);
    ordered_json event;
    event["event"] = "condition_end";
    event["index"] = nIndex;
    event["name"] = condition.strName;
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
    event["unreadable"] = counts.nUnreadable;
    event["errors"] = nErrors;
    event["complete"] = bComplete;
    Write(Dump(event));
}

void CJsonReporter::Warning(int nIndex, const std::string& strMessage) {
    ordered_json event;
    event["event"] = "warning";
    event["index"] = nIndex;
    event["message"] = strMessage;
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
