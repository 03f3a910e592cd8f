#include "engine/LogTree.h"

#include "engine/TreePlaces.h"
#include "platform/Translation.h"

#include <string_view>

// The failures of a run as a list, for front ends that show them line by line.

namespace {

// A folder the copy could not make (or found blocked by a file).
bool IsBlocked(const CFolderTree& tree) {
    return tree.nWork == TREE_MKDIR_FAILED || tree.nWork == TREE_NOT_FOLDER;
}

// The failures of one condition's trees, in the order they are listed.
class CFailureList {
public:
    CFailureList(const CRunNotes& runNotes, const CTreePlaces& treePlaces,
                 std::vector<RunFailure>& failures)
        : notes(runNotes), places(treePlaces), out(failures) {}

    // One failure of item, whose places are sourcePath and destPath; fallback is the side the
    // kind of failure implies where the run noted none, pszReason the text then.
    void Add(const char* pszAction, bool bFolder, const void* item, FailSide fallback,
             std::string sourcePath, std::string destPath,
             const char* pszReason = Tr("不明なエラー")) {
        AddNoted(notes.FindNote(item), pszAction, bFolder, fallback, std::move(sourcePath),
                 std::move(destPath), pszReason);
    }

    void AddNoted(const RunReason* note, const char* pszAction, bool bFolder, FailSide fallback,
                  std::string sourcePath, std::string destPath, const char* pszReason) {
        RunFailure failure;
        failure.strReason = note && !note->strText.empty() ? note->strText : pszReason;
        failure.eSide = SideOf(note, fallback);
        failure.strCode = CodeOf(note);
        failure.strPath = failure.eSide == FailSide::Dest ? destPath : sourcePath;
        failure.strSource = std::move(sourcePath);
        failure.strDest = std::move(destPath);
        failure.pszAction = pszAction;
        failure.bFolder = bFolder;
        out.push_back(std::move(failure));
    }

    // A folder's reading failed; the tree it lies in is the side.
    void Unreadable(const CFolderTree& tree, FailSide side) {
        for (const CFolderTree* item : tree.UnreadableFolders()) {
            std::string path = item->GetPath();
            if (side == FailSide::Dest) {
                Add("read", true, item, side, places.SourceOf(path), path);
            } else {
                Add("read", true, item, side, path, places.DestOf(path));
            }
        }
    }

    void Removals(const CFolderTree& root);
    void Verifications(const CFolderTree& root);
    void Copies(const CFolderTree& root);

private:
    // A removal not made of the entry at destPath.
    void AddRemoval(const std::string& destPath, const FileEntry& entry) {
        std::string sourcePath = places.SourceOf(destPath);
        Add("remove", entry.IsFolder(), &entry, FailSide::Dest, std::move(sourcePath), destPath);
    }
    static bool NotRemoved(const FileEntry& entry) {
        return (entry.nFlags & (FE_DELETE_FAILED | FE_REMOVE_FAILED)) != 0;
    }

    const CRunNotes& notes;
    const CTreePlaces& places;
    std::vector<RunFailure>& out;
};

// Removals not made, contents before their folder.
void CFailureList::Removals(const CFolderTree& root) {
    struct Pass {
        CFailureList& list;
        using Walk = CTreeWalk<const CFolderTree, NoLevel, WalkPaths::One>;
        WalkStep Visit(Walk& walk, const FileEntry& entry) {
            if (entry.IsFolder()) {
                walk.Into(entry, {});
            } else if (NotRemoved(entry)) {
                list.AddRemoval(JoinPath(walk.Path(), entry.strName), entry);
            }
            return WalkStep::Next;
        }
        WalkStep Leave(Walk& walk) {
            if (const FileEntry* folder = walk.FolderEntry(); folder && NotRemoved(*folder)) {
                list.AddRemoval(walk.Path(), *folder);
            }
            return WalkStep::Next;
        }
    } pass{*this};
    Pass::Walk walk(root, {}, root.GetPath());
    walk.Run(pass);
}

// The files whose verification failed, with the verify note's reason and whether a repair
// copied them again; each folder's files before its subfolders.
void CFailureList::Verifications(const CFolderTree& root) {
    struct Pass : CIntoEveryFolder<const CFolderTree> {
        explicit Pass(CFailureList& failures) : list(failures) {}
        CFailureList& list;
        WalkStep Enter(CTreeWalk<const CFolderTree>& walk) {
            const CFolderTree& tree = walk.Folder();
            for (const FileEntry& entry : tree.listEntry) {
                if (entry.IsFolder() || !(entry.nFlags & FE_DIFFERS)) {
                    continue;
                }
                std::string sourcePath = JoinPath(tree.GetPath(), entry.strName);
                std::string destPath = list.places.DestOf(sourcePath);
                list.AddNoted(list.notes.FindVerifyNote(&entry), "verify", false, FailSide::Dest,
                              std::move(sourcePath), std::move(destPath),
                              Tr(kReasonContentDiffers));
                list.out.back().bRepaired = (entry.nFlags & FE_COPIED) != 0;
            }
            return WalkStep::Next;
        }
    } pass{*this};
    CTreeWalk<const CFolderTree> walk(root);
    walk.Run(pass);
}

// Copies and folders that failed in the source tree: each folder's own failures in their
// order, then its subfolders; nothing below a folder that could not be made.
void CFailureList::Copies(const CFolderTree& root) {
    struct Pass {
        CFailureList& list;
        WalkStep Enter(CTreeWalk<const CFolderTree>& walk) const {
            const CFolderTree& tree = walk.Folder();
            std::string path; // the folder's, made at its first failure
            for (const FileEntry& entry : tree.listEntry) {
                if (entry.IsFolder() && IsBlocked(*entry.pSubTree)) {
                    const CFolderTree& sub = *entry.pSubTree;
                    std::string subPath = sub.GetPath();
                    std::string destPath = list.places.DestOf(subPath);
                    list.Add("mkdir", true, &sub, FailSide::Dest, std::move(subPath),
                             std::move(destPath));
                } else if (!entry.IsFolder() && (entry.nFlags & FE_COPY_FAILED)) {
                    if (path.empty()) {
                        path = tree.GetPath();
                    }
                    std::string sourcePath = JoinPath(path, entry.strName);
                    std::string destPath = list.places.DestOf(sourcePath);
                    list.Add("copy", false, &entry, FailSide::Source, std::move(sourcePath),
                             std::move(destPath));
                }
            }
            return WalkStep::Next;
        }
        static WalkStep Visit(CTreeWalk<const CFolderTree>& walk, const FileEntry& entry) {
            if (entry.IsFolder() && !IsBlocked(*entry.pSubTree)) {
                walk.Into(entry, {});
            }
            return WalkStep::Next;
        }
    } pass{*this};
    CTreeWalk<const CFolderTree> walk(root);
    walk.Run(pass);
}

} // namespace

std::vector<RunFailure> CollectConditionFailures(const BackupCondition& c,
                                                 const CFolderTree& source, const CFolderTree& dest,
                                                 const CRunNotes& notes) {
    std::vector<RunFailure> failures;
    const CTreePlaces places(c, source, dest);
    CFailureList walk(notes, places, failures);
    const std::string& sourceRoot = places.SourceRoot();
    const std::string& destRoot = places.DestRoot();
    if (source.nWork == TREE_NO_SOURCE) {
        walk.Add("read", true, &source, FailSide::Source, sourceRoot, destRoot,
                 Tr(kReasonNoSource));
        return failures;
    }
    if (source.nWork == TREE_OVERLAP) {
        walk.Add("overlap", true, &source, FailSide::Source, c.strFrom, c.strTo, Tr(kOverlapText));
        return failures;
    }
    if (source.nWork == TREE_NO_DRIVE) {
        walk.Add("drive", true, &source, FailSide::Dest, sourceRoot, c.strTo);
        return failures;
    }
    walk.Unreadable(source, FailSide::Source);
    walk.Unreadable(dest, FailSide::Dest);
    walk.Removals(dest);
    walk.Verifications(source);
    if (source.nWork == TREE_MKDIR_FAILED || source.nWork == TREE_NOT_FOLDER) {
        walk.Add("mkdir", true, &source, FailSide::Dest, sourceRoot, destRoot);
    } else {
        walk.Copies(source);
    }
    if (dest.bFlushFailed) {
        walk.Add("flush", true, &dest, FailSide::Dest, sourceRoot, destRoot);
    }
    if (dest.bDestMoved) {
        walk.Add("moved", true, &dest, FailSide::Dest, sourceRoot, destRoot);
    }
    return failures;
}

std::vector<RunFailure> CollectFailures(const CRunLists& lists) {
    std::vector<RunFailure> failures;
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        if (lists.GetState(i) == ConditionState::NotReached) {
            continue; // a planned run's trees may hold the plan's findings
        }
        std::vector<RunFailure> condition =
            CollectConditionFailures(*lists.listRunCondition[i], *lists.listRunSource[i],
                                     *lists.listRunDest[i], lists.notes);
        for (RunFailure& failure : condition) {
            if (failure.pszAction == std::string_view("overlap")) {
                continue; // named by RunRefusals
            }
            if (failure.pszAction == std::string_view("drive")) {
                // The line names the destination already.
                const bool bOther = failure.strReason.starts_with(Tr(kReasonOtherDrivePrefix));
                failure.strReason =
                    bOther ? Tr(kReasonOtherDrive) : Tr("バックアップ先のドライブが見つかりません");
            }
            failures.push_back(std::move(failure));
        }
    }
    return failures;
}
