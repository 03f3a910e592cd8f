#include "engine/LogTree.h"
#include "platform/Translation.h"

#include "engine/RunNotes.h"
#include "platform/ErrorName.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <string_view>

LogNode::~LogNode() {
    // Children are taken apart one level at a time, so that a deep tree does not recurse.
    std::vector<LogNode> pending = std::move(children);
    while (!pending.empty()) {
        LogNode node = std::move(pending.back());
        pending.pop_back();
        for (LogNode& child : node.children) {
            pending.push_back(std::move(child));
        }
        node.children.clear();
    }
}

std::vector<std::string> RunRefusals(const CRunLists& lists) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        if (lists.GetState(i) != ConditionState::NotReached &&
            lists.listRunSource[i]->nWork == TREE_OVERLAP) {
            const BackupCondition& c = *lists.listRunCondition[i];
            out.push_back(c.strName + ": " + Tr(kOverlapText) + " (" + c.strFrom + ", " + c.strTo +
                          ")");
        }
    }
    return out;
}

namespace {

LogNode& AddChild(LogNode& parent, std::string text) {
    parent.children.push_back(LogNode{std::move(text), {}});
    return parent.children.back();
}

// Where an entry of one of a condition's trees lies in the other: the same path below the
// other root, each name as that side spells it (see NameMap). A subtree's path is its root's
// path and the names below it (GetPath).
class CTreePlaces {
public:
    CTreePlaces() = default;
    CTreePlaces(const BackupCondition& c, const CFolderTree& source, const CFolderTree& dest)
        : strSourceRoot(source.strPath.empty() ? c.strFrom : source.strPath),
          strDestRoot(dest.strPath.empty() ? c.strTo : dest.strPath), eNames(source.eDestNames) {}

    const std::string& SourceRoot() const { return strSourceRoot; }
    const std::string& DestRoot() const { return strDestRoot; }
    std::string DestOf(const std::string& sourcePath) const {
        return Move(sourcePath, strSourceRoot, strDestRoot, true);
    }
    std::string SourceOf(const std::string& destPath) const {
        return Move(destPath, strDestRoot, strSourceRoot, false);
    }

private:
    std::string Move(const std::string& path, const std::string& from, const std::string& to,
                     bool bToDest) const {
        if (path.size() <= from.size()) {
            return to;
        }
        std::size_t start = from.size();
        if (path[start] == '/') {
            ++start;
        }
        if (eNames == NameMap::Same || start >= path.size()) {
            return JoinPath(to, path.substr(start));
        }
        std::string out = to;
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string::npos) {
                end = path.size();
            }
            const std::string_view name = std::string_view(path).substr(start, end - start);
            AppendName(out, bToDest ? MapName(eNames, name) : UnmapName(eNames, name));
            start = end + 1;
        }
        return out;
    }

    std::string strSourceRoot;
    std::string strDestRoot;
    NameMap eNames = NameMap::Same;
};

// The side that failed: the one the engine named, else the one the kind of failure implies.
FailSide SideOf(const RunReason* note, FailSide fallback) {
    return note && note->eSide != FailSide::Unknown ? note->eSide : fallback;
}

std::string CodeOf(const RunReason* note) {
    if (!note) {
        return {};
    }
    if (note->nCode != 0) {
        return ErrorCodeName(note->nCode);
    }
    return note->pszCode ? note->pszCode : std::string();
}

std::string WithCount(const char* text, int count) {
    return text + std::to_string(count);
}

std::string FolderText(const FileEntry& entry) {
    return "/" + std::string(entry.strName);
}

void CollectUnreadable(const CFolderTree& root, std::vector<const CFolderTree*>& trees) {
    std::vector<const CFolderTree*> pending{&root};
    while (!pending.empty()) {
        const CFolderTree* tree = pending.back();
        pending.pop_back();
        if (tree->bUnreadable) {
            trees.push_back(tree);
        }
        for (const auto& entry : tree->listEntry) {
            if (entry.IsFolder()) {
                pending.push_back(entry.pSubTree.get());
            }
        }
    }
}

// As a tree view sorts a level: without regard to letter case, then by bytes.
void SortChildren(LogNode& node) {
    std::vector<std::pair<std::string, LogNode>> keyed;
    keyed.reserve(node.children.size());
    for (LogNode& child : node.children) {
        keyed.emplace_back(Utf8::ToUpper(child.strText), std::move(child));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        return a.second.strText < b.second.strText;
    });
    node.children.clear();
    for (auto& item : keyed) {
        node.children.push_back(std::move(item.second));
    }
}

// A finished folder of a walk goes into its parent's node only when it lists something.
void AddBranch(LogNode& parent, int& nParent, LogNode&& branch, int nBranch) {
    if (nBranch > 0) {
        nParent += nBranch;
        parent.children.push_back(std::move(branch));
    }
}

// What a condition cut short shows: its name with this, and only what was done.
constexpr const char* kCutShortSuffix = TR_NOOP(" - 中断");

// The sections of a verify run's log.
inline constexpr const char* kVerifiedHeader = TR_NOOP("内容が一致したファイル: ");
inline constexpr const char* kVerifyErrorHeader = TR_NOOP("検証エラーファイル: ");
inline constexpr const char* kUncheckedHeader = TR_NOOP("検証しなかったファイル: ");
inline constexpr const char* kNothingVerified = TR_NOOP("検証したファイルはありません");
inline constexpr const char* kRepairedHeader = TR_NOOP("コピーし直したファイル: ");

class Builder {
public:
    Builder(bool bPlanView, const CRunNotes& runNotes) : bPlan(bPlanView), notes(runNotes) {}

    bool bVerify = false; // the log of a verify run

    // Whether a folder of a removal list carries " (*)": marked for removal, whatever came of
    // it; of a condition cut short only a folder that was removed (bDone) or failed.
    bool FolderConcerned(const FileEntry& entry, bool bDone) const {
        if (bCutShort) {
            return entry.nFlags & (bDone ? FE_REMOVED : FE_REMOVE_FAILED);
        }
        return entry.nFlags & (FE_DELETE | FE_REMOVED | FE_REMOVE_FAILED);
    }
    // A file marked for removal and still there failed, unless the run stopped before it.
    bool NotRemoved(const FileEntry& entry) const {
        if (entry.nFlags & FE_DELETED) {
            return false;
        }
        return !bCutShort || (entry.nFlags & FE_DELETE_FAILED);
    }
    // Listed as backed up: in the plan what is marked, in the log only what was copied.
    bool BackedUp(const FileEntry& entry) const {
        return entry.nFlags & (bPlan ? (FE_COPY | FE_COPIED) : FE_COPIED);
    }

    // The reason of item on node, with the path that failed: the destination's or the
    // source's place of the entry, by the side the run noted (else fallback).
    void Explain(LogNode& node, const void* item, FailSide fallback, const std::string& sourcePath,
                 const std::string& destPath) const {
        const RunReason* note = notes.FindNote(item);
        if (!note) {
            return;
        }
        node.strReason = note->strText;
        node.strFailedPath = SideOf(note, fallback) == FailSide::Dest ? destPath : sourcePath;
    }
    void ExplainDest(LogNode& node, const void* item, const std::string& destPath) const {
        Explain(node, item, FailSide::Dest, places.SourceOf(destPath), destPath);
    }
    void ExplainSource(LogNode& node, const void* item, const std::string& sourcePath) const {
        Explain(node, item, FailSide::Source, sourcePath, places.DestOf(sourcePath));
    }
    // For the entry name of folder: its path is made only when it failed (a walk lists
    // entries whose removal an abort kept from being tried, too).
    void ExplainDestEntry(LogNode& node, const void* item, const CFolderTree& folder,
                          std::string_view name) const {
        if (notes.FindNote(item)) {
            ExplainDest(node, item, JoinPath(folder.GetPath(), std::string(name)));
        }
    }
    void ExplainSourceEntry(LogNode& node, const void* item, const CFolderTree& folder,
                            std::string_view name) const {
        if (notes.FindNote(item)) {
            ExplainSource(node, item, JoinPath(folder.GetPath(), std::string(name)));
        }
    }

    // Removals of a destination tree; bDone lists what was removed (or, in the plan view,
    // what will be), otherwise what was not. Returns whether a marked file was not removed.
    // The walks keep a stack of their own, so that a deep tree does not recurse; the entry kinds
    // and the two views are the branches of that one loop.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    bool FillSyncItems(const CFolderTree& root, LogNode& parent, int& count, bool bDone) {
        struct Frame {
            const CFolderTree* tree;
            LogNode node;
            int count;
            bool bFailed;
            std::size_t next;
        };
        std::vector<Frame> stack;
        stack.push_back({&root, std::move(parent), 0, false, 0});
        for (;;) {
            Frame& frame = stack.back();
            const CFolderTree& tree = *frame.tree;
            if (tree.nWork == 0 || frame.next == tree.listEntry.size()) {
                if (tree.nWork != 0) {
                    SortChildren(frame.node);
                }
                if (stack.size() == 1) {
                    parent = std::move(frame.node);
                    count += frame.count;
                    return frame.bFailed;
                }
                Frame done = std::move(frame);
                stack.pop_back();
                Frame& up = stack.back();
                up.bFailed = up.bFailed || done.bFailed;
                AddBranch(up.node, up.count, std::move(done.node), done.count);
                continue;
            }
            const FileEntry& entry = tree.listEntry[frame.next++];
            if (entry.IsFolder()) {
                std::string text = FolderText(entry);
                int own = 0;
                if (FolderConcerned(entry, bDone)) {
                    text += " (*)";
                    own = 1;
                }
                LogNode node{std::move(text), {}};
                if (!bDone && (entry.nFlags & FE_REMOVE_FAILED)) {
                    ExplainDestEntry(node, &entry, tree, entry.strName);
                }
                stack.push_back({entry.pSubTree.get(), std::move(node), own, false, 0});
            } else if (entry.nFlags & FE_DELETE) {
                if (bDone) {
                    if ((entry.nFlags & FE_DELETED) || bPlan) {
                        AddChild(frame.node, std::string(entry.strName));
                        ++frame.count;
                    } else if (NotRemoved(entry)) {
                        frame.bFailed = true;
                    }
                } else if (NotRemoved(entry)) {
                    ExplainDestEntry(AddChild(frame.node, std::string(entry.strName)), &entry, tree,
                                     entry.strName);
                    ++frame.count;
                }
            }
        }
    }

    bool FillBackupItems(const CFolderTree& root, LogNode& backup, int& nBackup, LogNode& skip,
                         int& nSkip) {
        struct Frame {
            const CFolderTree* tree;
            LogNode backup;
            LogNode skip;
            int nBackup;
            int nSkip;
            bool bFailed;
            std::size_t next;
        };
        auto blocked = [](const CFolderTree& tree) {
            return tree.nWork == TREE_MKDIR_FAILED || tree.nWork == TREE_NOT_FOLDER;
        };
        std::vector<Frame> stack;
        stack.push_back({&root, std::move(backup), std::move(skip), 0, 0, false, 0});
        for (;;) {
            Frame& frame = stack.back();
            const CFolderTree& tree = *frame.tree;
            if (blocked(tree) || frame.next == tree.listEntry.size()) {
                if (blocked(tree)) {
                    frame.bFailed = true;
                } else {
                    SortChildren(frame.backup);
                    SortChildren(frame.skip);
                }
                if (stack.size() == 1) {
                    backup = std::move(frame.backup);
                    skip = std::move(frame.skip);
                    nBackup += frame.nBackup;
                    nSkip += frame.nSkip;
                    return frame.bFailed;
                }
                Frame done = std::move(frame);
                stack.pop_back();
                Frame& up = stack.back();
                up.bFailed = up.bFailed || done.bFailed;
                AddBranch(up.backup, up.nBackup, std::move(done.backup), done.nBackup);
                AddBranch(up.skip, up.nSkip, std::move(done.skip), done.nSkip);
                continue;
            }
            const FileEntry& entry = tree.listEntry[frame.next++];
            if (entry.IsFolder()) {
                stack.push_back({entry.pSubTree.get(), LogNode{FolderText(entry), {}},
                                 LogNode{FolderText(entry), {}}, 0, 0, false, 0});
            } else if (!(entry.nFlags & (FE_COPY | FE_COPIED | FE_COPY_FAILED))) {
                AddChild(frame.skip, std::string(entry.strName));
                ++frame.nSkip;
            } else if (entry.nFlags & FE_COPY_FAILED) {
                frame.bFailed = true;
            } else if (BackedUp(entry)) {
                AddChild(frame.backup, std::string(entry.strName));
                ++frame.nBackup;
            }
            // A file marked and not copied (the run stopped first) is neither done nor failed.
        }
    }

    // The files of root and below that carry any of nFlags, each level sorted; a folder
    // that lists nothing is left out. In the list of differing files each carries its reason.
    void FillFlagged(const CFolderTree& root, std::uint32_t nFlags, LogNode& parent, int& count) {
        struct Frame {
            const CFolderTree* tree;
            LogNode node;
            int count;
            std::size_t next;
        };
        std::vector<Frame> stack;
        stack.push_back({&root, std::move(parent), 0, 0});
        for (;;) {
            Frame& frame = stack.back();
            const CFolderTree& tree = *frame.tree;
            if (frame.next == tree.listEntry.size()) {
                SortChildren(frame.node);
                if (stack.size() == 1) {
                    parent = std::move(frame.node);
                    count += frame.count;
                    return;
                }
                Frame done = std::move(frame);
                stack.pop_back();
                AddBranch(stack.back().node, stack.back().count, std::move(done.node), done.count);
                continue;
            }
            const FileEntry& entry = tree.listEntry[frame.next++];
            if (entry.IsFolder()) {
                stack.push_back({entry.pSubTree.get(), LogNode{FolderText(entry), {}}, 0, 0});
            } else if (entry.nFlags & nFlags) {
                LogNode& node = AddChild(frame.node, std::string(entry.strName));
                if (nFlags == FE_DIFFERS) {
                    ExplainVerify(node, entry, tree);
                }
                ++frame.count;
            }
        }
    }

    // The reason of a file whose verification failed, with the path that failed.
    void ExplainVerify(LogNode& node, const FileEntry& entry, const CFolderTree& folder) const {
        const RunReason* note = notes.FindVerifyNote(&entry);
        if (!note) {
            return;
        }
        const std::string sourcePath = JoinPath(folder.GetPath(), std::string(entry.strName));
        node.strReason = note->strText;
        if (entry.nFlags & FE_COPIED) {
            node.strReason += Tr(kRepairedSuffix);
        }
        node.strFailedPath =
            SideOf(note, FailSide::Dest) == FailSide::Dest ? places.DestOf(sourcePath) : sourcePath;
    }

    void FillErrorItems(const CFolderTree& root, LogNode& parent, int& count) {
        struct Frame {
            const CFolderTree* tree;
            LogNode node;
            int count;
            std::size_t next;
        };
        std::vector<Frame> stack;
        stack.push_back({&root, std::move(parent), 0, 0});
        for (;;) {
            Frame& frame = stack.back();
            const CFolderTree& tree = *frame.tree;
            if (frame.next == tree.listEntry.size()) {
                SortChildren(frame.node);
                if (stack.size() == 1) {
                    parent = std::move(frame.node);
                    count += frame.count;
                    return;
                }
                Frame done = std::move(frame);
                stack.pop_back();
                Frame& up = stack.back();
                AddBranch(up.node, up.count, std::move(done.node), done.count);
                continue;
            }
            const FileEntry& entry = tree.listEntry[frame.next++];
            if (entry.IsFolder()) {
                const CFolderTree& sub = *entry.pSubTree;
                std::string text = FolderText(entry);
                int own = 0;
                LogNode node{std::move(text), {}};
                if (sub.nWork == TREE_MKDIR_FAILED || sub.nWork == TREE_NOT_FOLDER) {
                    node.strText += " (*)";
                    own = 1;
                    // Making the destination folder failed, unless the engine says otherwise.
                    Explain(node, &sub, FailSide::Dest, sub.GetPath(),
                            places.DestOf(sub.GetPath()));
                }
                stack.push_back({&sub, std::move(node), own, 0});
            } else if (entry.nFlags & FE_COPY_FAILED) {
                ExplainSourceEntry(AddChild(frame.node, std::string(entry.strName)), &entry, tree,
                                   entry.strName);
                ++frame.count;
            }
        }
    }

    // The log of one condition in the order it is shown: the cases of a missing side, then the
    // sections of copies and removals. A condition cut short lists only what was done; its
    // plan was never finished, so the plan view shows nothing of it.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    LogNode Condition(const BackupCondition& c, const CFolderTree& source, const CFolderTree& dest,
                      ConditionState state) {
        bCutShort = state == ConditionState::CutShort;
        LogNode root;
        places = CTreePlaces(c, source, dest);
        if (bCutShort && bPlan) {
            root.strText = c.strName + Tr(kCutShortSuffix);
            return root;
        }
        if (source.nWork == TREE_NO_SOURCE) {
            AddChild(root, Tr("バックアップ元に対象がありません - ") + source.strPath);
            root.strText = c.strName + (bCutShort ? Tr(kCutShortSuffix) : Tr(" - エラー: 1"));
            return root;
        }
        if (source.nWork == TREE_OVERLAP) {
            LogNode& item = AddChild(root, Tr(kOverlapText));
            AddChild(item, c.strFrom);
            AddChild(item, c.strTo);
            root.strText = c.strName + (bCutShort ? Tr(kCutShortSuffix) : Tr(" - エラー: 1"));
            return root;
        }
        if (source.nWork == TREE_NO_DRIVE) {
            // Gone, or another drive than last time: the reason says which.
            const RunReason* note = notes.FindNote(&source);
            ExplainDest(AddChild(root, note && !note->strText.empty()
                                           ? note->strText
                                           : Tr(kReasonNoDrivePrefix) + c.strTo),
                        &source, c.strTo);
            root.strText = Title(c, 1);
            return root;
        }
        int nErrors = 0;
        if (bVerify) {
            nErrors += VerifySections(root, source);
        } else if (c.bSync) {
            if (dest.nWork > 0) {
                LogNode header;
                LogNode& path = AddChild(header, dest.strPath);
                int count = 0;
                const bool bFailed = FillSyncItems(dest, path, count, true);
                if (count > 0) {
                    header.strText = WithCount(
                        bPlan ? Tr("同期するファイル: ") : Tr("同期したファイル: "), count);
                    root.children.push_back(std::move(header));
                } else if (bCutShort) {
                    AddChild(root, Tr("同期したファイルはありません"));
                }
                if (bFailed && !bPlan) {
                    LogNode errors;
                    LogNode& errorPath = AddChild(errors, dest.strPath);
                    FillSyncItems(dest, errorPath, nErrors, false);
                    errors.strText = WithCount(Tr("同期エラーファイル: "), nErrors);
                    root.children.push_back(std::move(errors));
                }
            } else {
                AddChild(root, bPlan ? Tr("同期するファイルはありません")
                                     : Tr("同期したファイルはありません"));
            }
        }
        if (bVerify) {
            // The sections above list what the verification found and what it copied again.
        } else if (source.nWork == TREE_MKDIR_FAILED || source.nWork == TREE_NOT_FOLDER) {
            LogNode& item = AddChild(root, Tr("フォルダを作成する事ができませんでした"));
            ExplainDest(item, &source, places.DestRoot());
            ExplainDest(AddChild(item, places.DestRoot()), &source, places.DestRoot());
            ++nErrors;
        } else {
            nErrors += CopySections(root, source);
        }
        // Folders whose reading failed were left alone; each is an error of the run.
        std::vector<const CFolderTree*> unreadable;
        CollectUnreadable(source, unreadable);
        const std::size_t nSourceUnreadable = unreadable.size();
        CollectUnreadable(dest, unreadable);
        if (!unreadable.empty()) {
            LogNode header{
                WithCount(Tr("読み込めなかったフォルダ: "), static_cast<int>(unreadable.size())),
                {}};
            for (std::size_t i = 0; i < unreadable.size(); ++i) {
                LogNode& node = AddChild(header, unreadable[i]->GetPath());
                // The scan cannot tell its side; the tree it read can.
                if (i < nSourceUnreadable) {
                    ExplainSource(node, unreadable[i], node.strText);
                } else {
                    ExplainDest(node, unreadable[i], node.strText);
                }
            }
            SortChildren(header);
            root.children.push_back(std::move(header));
            nErrors += static_cast<int>(unreadable.size());
        }
        AddWarnings(root, source);
        if (dest.bFlushFailed) {
            LogNode& item = AddChild(root, Tr("ディスクへの書き込みを完了できませんでした"));
            ExplainDest(item, &dest, places.DestRoot());
            ExplainDest(AddChild(item, places.DestRoot()), &dest, places.DestRoot());
            ++nErrors;
        }
        if (dest.bDestMoved) {
            LogNode& item = AddChild(root, Tr(kReasonDestMoved));
            ExplainDest(item, &dest, places.DestRoot());
            ExplainDest(AddChild(item, places.DestRoot()), &dest, places.DestRoot());
            ++nErrors;
        }
        root.strText = Title(c, nErrors);
        return root;
    }

private:
    // A section of the files flagged nFlags under its header and the source root's path;
    // returns their count (0: no section).
    int FlaggedSection(LogNode& root, const CFolderTree& source, std::uint32_t nFlags,
                       const char* header) {
        LogNode section;
        LogNode& path = AddChild(section, source.strPath);
        int count = 0;
        FillFlagged(source, nFlags, path, count);
        if (count > 0) {
            section.strText = WithCount(header, count);
            root.children.push_back(std::move(section));
        }
        return count;
    }

    // A verify run's sections: what holds the same, what differs (an error each, with its
    // reason), what a repair copied again and what failed of that, and what was not compared.
    // Returns the errors.
    int VerifySections(LogNode& root, const CFolderTree& source) {
        const int nVerified = FlaggedSection(root, source, FE_VERIFIED, Tr(kVerifiedHeader));
        const int nDiffers = FlaggedSection(root, source, FE_DIFFERS, Tr(kVerifyErrorHeader));
        if (nVerified + nDiffers == 0) {
            AddChild(root, Tr(kNothingVerified));
        }
        int nErrors = nDiffers;
        FlaggedSection(root, source, FE_COPIED, Tr(kRepairedHeader));
        LogNode errors;
        int nFailed = 0;
        FillErrorItems(source, AddChild(errors, source.strPath), nFailed);
        if (nFailed > 0) {
            errors.strText = WithCount(Tr("バックアップエラーファイル: "), nFailed);
            root.children.push_back(std::move(errors));
            nErrors += nFailed;
        }
        if (!bCutShort) {
            FlaggedSection(root, source, FE_UNCHECKED, Tr(kUncheckedHeader));
        }
        return nErrors;
    }

    // What the run left out with a warning, one item per kind with its count and the source
    // paths below it; no errors.
    void AddWarnings(LogNode& root, const CFolderTree& source) const {
        for (const WarningTally& tally : notes.FindWarnings(&source)) {
            LogNode header{WarningItemText(tally, bPlan), {}};
            for (const std::string& path : tally.listPath) {
                AddChild(header, path);
            }
            SortChildren(header);
            root.children.push_back(std::move(header));
        }
    }

    // The copy, skip and copy error sections; returns the copy errors. A condition cut short
    // shows no skip section: what its marking had not reached would read as skipped.
    int CopySections(LogNode& root, const CFolderTree& source) {
        LogNode backup;
        LogNode skip;
        AddChild(backup, source.strPath);
        AddChild(skip, source.strPath);
        int nBackup = 0;
        int nSkip = 0;
        const bool bFailed =
            FillBackupItems(source, backup.children.front(), nBackup, skip.children.front(), nSkip);
        if (nBackup > 0) {
            backup.strText = WithCount(bPlan ? Tr("バックアップするファイル: ")
                                             : Tr("バックアップしたファイル: "),
                                       nBackup);
        } else {
            backup.strText = bPlan ? Tr("バックアップするファイルはありません")
                                   : Tr("バックアップしたファイルはありません");
            if (bCutShort) {
                backup.children.clear(); // no path node where nothing was done
            }
        }
        root.children.push_back(std::move(backup));
        if (nSkip > 0 && !bCutShort) {
            skip.strText = WithCount(
                bPlan ? Tr("スキップするファイル: ") : Tr("スキップしたファイル: "), nSkip);
            root.children.push_back(std::move(skip));
        }
        int nFailed = 0;
        if (bFailed && !bPlan) {
            LogNode errors;
            LogNode& errorPath = AddChild(errors, source.strPath);
            FillErrorItems(source, errorPath, nFailed);
            errors.strText = WithCount(Tr("バックアップエラーファイル: "), nFailed);
            root.children.push_back(std::move(errors));
        }
        return nFailed;
    }

    // The condition's own item: its name and, in the log view, how it ended.
    std::string Title(const BackupCondition& c, int nErrors) const {
        if (bCutShort) {
            return c.strName + Tr(kCutShortSuffix);
        }
        if (bPlan) {
            return c.strName;
        }
        return c.strName + (nErrors > 0 ? WithCount(Tr(" - エラー: "), nErrors) : Tr(" - 成功"));
    }

    bool bPlan;
    const CRunNotes& notes;
    bool bCutShort = false; // of the condition being built
    CTreePlaces places;     // of the condition being built
};

// Walks one condition's trees for CollectConditionFailures, with a stack of its own.
class FailureWalk {
public:
    FailureWalk(const CRunNotes& runNotes, const CTreePlaces& treePlaces,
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

    // A file whose verification failed, with the verify note's reason; whether a repair
    // copied it again.
    void Verifications(const CFolderTree& root) {
        std::vector<const CFolderTree*> pending{&root};
        while (!pending.empty()) {
            const CFolderTree& tree = *pending.back();
            pending.pop_back();
            std::vector<const CFolderTree*> subs;
            for (const auto& entry : tree.listEntry) {
                if (entry.IsFolder()) {
                    subs.push_back(entry.pSubTree.get());
                } else if (entry.nFlags & FE_DIFFERS) {
                    std::string sourcePath = JoinPath(tree.GetPath(), entry.strName);
                    std::string destPath = places.DestOf(sourcePath);
                    AddNoted(notes.FindVerifyNote(&entry), "verify", false, FailSide::Dest,
                             std::move(sourcePath), std::move(destPath), Tr(kReasonContentDiffers));
                    out.back().bRepaired = (entry.nFlags & FE_COPIED) != 0;
                }
            }
            pending.insert(pending.end(), subs.rbegin(), subs.rend());
        }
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
        std::vector<const CFolderTree*> trees;
        CollectUnreadable(tree, trees);
        for (const CFolderTree* item : trees) {
            std::string path = item->GetPath();
            if (side == FailSide::Dest) {
                Add("read", true, item, side, places.SourceOf(path), path);
            } else {
                Add("read", true, item, side, path, places.DestOf(path));
            }
        }
    }

    // Removals not made, contents before their folder.
    void Removals(const CFolderTree& root) {
        struct Frame {
            const CFolderTree* tree;
            std::size_t next;
            std::size_t nPathBefore; // the length of path before this folder's name
        };
        std::string path = root.GetPath(); // of the folder at the top of the stack
        std::vector<Frame> stack{{&root, 0, path.size()}};
        while (!stack.empty()) {
            Frame& frame = stack.back();
            const CFolderTree& tree = *frame.tree;
            if (frame.next == tree.listEntry.size()) {
                path.resize(frame.nPathBefore);
                stack.pop_back();
                if (!stack.empty()) {
                    Frame& up = stack.back();
                    const FileEntry& folder = up.tree->listEntry[up.next - 1];
                    AddRemoval(path, folder);
                }
                continue;
            }
            const FileEntry& entry = tree.listEntry[frame.next++];
            if (entry.IsFolder()) {
                const std::size_t nPathBefore = path.size();
                AppendName(path, entry.strName);
                stack.push_back({entry.pSubTree.get(), 0, nPathBefore});
            } else {
                AddRemoval(path, entry);
            }
        }
    }

    // Copies and folders that failed in the source tree, in tree order.
    void Copies(const CFolderTree& root) {
        std::vector<const CFolderTree*> pending{&root};
        while (!pending.empty()) {
            const CFolderTree& tree = *pending.back();
            pending.pop_back();
            // Pushed in reverse, so that the first subfolder is walked first.
            std::vector<const CFolderTree*> subs;
            std::string path; // the folder's, made at its first failure
            for (const auto& entry : tree.listEntry) {
                if (entry.IsFolder()) {
                    const CFolderTree& sub = *entry.pSubTree;
                    if (sub.nWork == TREE_MKDIR_FAILED || sub.nWork == TREE_NOT_FOLDER) {
                        std::string subPath = sub.GetPath();
                        std::string destPath = places.DestOf(subPath);
                        Add("mkdir", true, &sub, FailSide::Dest, std::move(subPath),
                            std::move(destPath));
                    } else {
                        subs.push_back(&sub);
                    }
                } else if (entry.nFlags & FE_COPY_FAILED) {
                    if (path.empty()) {
                        path = tree.GetPath();
                    }
                    std::string sourcePath = JoinPath(path, entry.strName);
                    std::string destPath = places.DestOf(sourcePath);
                    Add("copy", false, &entry, FailSide::Source, std::move(sourcePath),
                        std::move(destPath));
                }
            }
            pending.insert(pending.end(), subs.rbegin(), subs.rend());
        }
    }

private:
    void AddRemoval(const std::string& folder, const FileEntry& entry) {
        if (entry.nFlags & (FE_DELETE_FAILED | FE_REMOVE_FAILED)) {
            std::string destPath = JoinPath(folder, entry.strName);
            std::string sourcePath = places.SourceOf(destPath);
            Add("remove", entry.IsFolder(), &entry, FailSide::Dest, std::move(sourcePath),
                std::move(destPath));
        }
    }

    const CRunNotes& notes;
    const CTreePlaces& places;
    std::vector<RunFailure>& out;
};

void FormatNodes(const std::vector<LogNode>& roots, std::string& out) {
    struct Frame {
        const std::vector<LogNode>* nodes;
        std::size_t next;
    };
    std::vector<Frame> stack{{&roots, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.nodes->size()) {
            stack.pop_back();
            continue;
        }
        const LogNode& node = (*frame.nodes)[frame.next++];
        out.append((stack.size() - 1) * 2, ' ');
        out += EscapeForPrint(node.strText);
        out += '\n';
        if (!node.children.empty()) {
            stack.push_back({&node.children, 0});
        }
    }
}

} // namespace

std::string ReasonLine(const LogNode& node) {
    if (node.strFailedPath.empty()) {
        return node.strReason;
    }
    return node.strFailedPath + ": " + node.strReason;
}

std::vector<RunFailure> CollectConditionFailures(const BackupCondition& c,
                                                 const CFolderTree& source, const CFolderTree& dest,
                                                 const CRunNotes& notes) {
    std::vector<RunFailure> failures;
    const CTreePlaces places(c, source, dest);
    FailureWalk walk(notes, places, failures);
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

std::string WarningItemText(const WarningTally& tally, bool bPlan) {
    const RunWarningText& text = WarningText(tally.eKind);
    return Tr(bPlan ? text.pszPlan : text.pszLog) + std::to_string(tally.Count());
}

std::vector<std::string> RunWarningLines(const CRunLists& lists, bool bPlan) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        if (lists.GetState(i) == ConditionState::NotReached) {
            continue;
        }
        for (const WarningTally& tally : lists.notes.FindWarnings(lists.listRunSource[i].get())) {
            lines.push_back(lists.listRunCondition[i]->strName + ": " +
                            WarningItemText(tally, bPlan));
        }
    }
    return lines;
}

std::vector<LogNode> BuildLogTree(const CRunLists& lists, int nMode, bool bAborted) {
    Builder builder(nMode == LOG_MODE_PLAN, lists.notes);
    builder.bVerify = nMode != LOG_MODE_PLAN && lists.nRunMode == RUN_MODE_VERIFY;
    std::vector<LogNode> roots;
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        // A condition the run never reached did nothing: it is not listed.
        if (lists.GetState(i) == ConditionState::NotReached) {
            continue;
        }
        roots.push_back(builder.Condition(*lists.listRunCondition[i], *lists.listRunSource[i],
                                          *lists.listRunDest[i], lists.GetState(i)));
    }
    if (bAborted) {
        roots.push_back(LogNode{Tr("中断"), {}});
    }
    return roots;
}

std::string LogCaption(int nMode) {
    return nMode == LOG_MODE_PLAN ? Tr("処理内容表示") : Tr("ログ表示");
}

std::string LogCancelText(int nMode) {
    return nMode == LOG_MODE_PLAN ? Tr("ｷｬﾝｾﾙ") : Tr("閉じる");
}

std::string FormatLogTree(const std::vector<LogNode>& roots) {
    std::string out;
    FormatNodes(roots, out);
    return out;
}
