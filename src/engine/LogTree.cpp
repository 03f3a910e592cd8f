#include "engine/LogTree.h"

#include "engine/RunNotes.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "platform/Utf8.h"

#include <algorithm>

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
            out.push_back(c.strName + ": " + kOverlapText + " (" + c.strFrom + ", " + c.strTo +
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

std::string ReasonFor(const CRunNotes& notes, const void* item) {
    const std::string* reason = notes.FindReason(item);
    return reason ? *reason : std::string();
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
constexpr const char* kCutShortSuffix = " - 中断";

class Builder {
public:
    Builder(bool bPlanView, const CRunNotes& runNotes) : bPlan(bPlanView), notes(runNotes) {}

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
                std::string reason;
                if (!bDone && (entry.nFlags & FE_REMOVE_FAILED)) {
                    reason = ReasonFor(notes, &entry);
                }
                stack.push_back({entry.pSubTree.get(),
                                 LogNode{std::move(text), {}, std::move(reason)}, own, false, 0});
            } else if (entry.nFlags & FE_DELETE) {
                if (bDone) {
                    if ((entry.nFlags & FE_DELETED) || bPlan) {
                        AddChild(frame.node, std::string(entry.strName));
                        ++frame.count;
                    } else if (NotRemoved(entry)) {
                        frame.bFailed = true;
                    }
                } else if (NotRemoved(entry)) {
                    AddChild(frame.node, std::string(entry.strName)).strReason =
                        ReasonFor(notes, &entry);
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
                std::string reason;
                if (sub.nWork == TREE_MKDIR_FAILED || sub.nWork == TREE_NOT_FOLDER) {
                    text += " (*)";
                    own = 1;
                    reason = ReasonFor(notes, &sub);
                }
                stack.push_back({&sub, LogNode{std::move(text), {}, std::move(reason)}, own, 0});
            } else if (entry.nFlags & FE_COPY_FAILED) {
                AddChild(frame.node, std::string(entry.strName)).strReason =
                    ReasonFor(notes, &entry);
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
        if (bCutShort && bPlan) {
            root.strText = c.strName + kCutShortSuffix;
            return root;
        }
        if (source.nWork == TREE_NO_SOURCE) {
            AddChild(root, "バックアップ元に対象がありません - " + source.strPath);
            root.strText = c.strName + (bCutShort ? kCutShortSuffix : " - エラー: 1");
            return root;
        }
        if (source.nWork == TREE_OVERLAP) {
            LogNode& item = AddChild(root, kOverlapText);
            AddChild(item, c.strFrom);
            AddChild(item, c.strTo);
            root.strText = c.strName + (bCutShort ? kCutShortSuffix : " - エラー: 1");
            return root;
        }
        if (source.nWork == TREE_NO_DRIVE) {
            // Gone, or another drive than last time: the reason says which.
            std::string reason = ReasonFor(notes, &source);
            AddChild(root, reason.empty() ? kReasonNoDrivePrefix + c.strTo : reason).strReason =
                reason;
            root.strText = Title(c, 1);
            return root;
        }
        int nErrors = 0;
        if (c.bSync) {
            if (dest.nWork > 0) {
                LogNode header;
                LogNode& path = AddChild(header, dest.strPath);
                int count = 0;
                const bool bFailed = FillSyncItems(dest, path, count, true);
                if (count > 0) {
                    header.strText =
                        WithCount(bPlan ? "同期するファイル: " : "同期したファイル: ", count);
                    root.children.push_back(std::move(header));
                } else if (bCutShort) {
                    AddChild(root, "同期したファイルはありません");
                }
                if (bFailed && !bPlan) {
                    LogNode errors;
                    LogNode& errorPath = AddChild(errors, dest.strPath);
                    FillSyncItems(dest, errorPath, nErrors, false);
                    errors.strText = WithCount("同期エラーファイル: ", nErrors);
                    root.children.push_back(std::move(errors));
                }
            } else {
                AddChild(root,
                         bPlan ? "同期するファイルはありません" : "同期したファイルはありません");
            }
        }
        if (source.nWork == TREE_MKDIR_FAILED || source.nWork == TREE_NOT_FOLDER) {
            LogNode& item = AddChild(root, "フォルダを作成する事ができませんでした");
            item.strReason = ReasonFor(notes, &source);
            AddChild(item, dest.strPath.empty() ? c.strTo : dest.strPath).strReason =
                item.strReason;
            ++nErrors;
        } else {
            nErrors += CopySections(root, source);
        }
        // Folders whose reading failed were left alone; each is an error of the run.
        std::vector<const CFolderTree*> unreadable;
        CollectUnreadable(source, unreadable);
        CollectUnreadable(dest, unreadable);
        if (!unreadable.empty()) {
            LogNode header{
                WithCount("読み込めなかったフォルダ: ", static_cast<int>(unreadable.size())), {}};
            for (const CFolderTree* tree : unreadable) {
                AddChild(header, tree->GetPath()).strReason = ReasonFor(notes, tree);
            }
            SortChildren(header);
            root.children.push_back(std::move(header));
            nErrors += static_cast<int>(unreadable.size());
        }
        if (dest.bFlushFailed) {
            LogNode& item = AddChild(root, "ディスクへの書き込みを完了できませんでした");
            item.strReason = ReasonFor(notes, &dest);
            AddChild(item, dest.strPath.empty() ? c.strTo : dest.strPath).strReason =
                item.strReason;
            ++nErrors;
        }
        root.strText = Title(c, nErrors);
        return root;
    }

private:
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
            backup.strText = WithCount(
                bPlan ? "バックアップするファイル: " : "バックアップしたファイル: ", nBackup);
        } else {
            backup.strText = bPlan ? "バックアップするファイルはありません"
                                   : "バックアップしたファイルはありません";
            if (bCutShort) {
                backup.children.clear(); // no path node where nothing was done
            }
        }
        root.children.push_back(std::move(backup));
        if (nSkip > 0 && !bCutShort) {
            skip.strText =
                WithCount(bPlan ? "スキップするファイル: " : "スキップしたファイル: ", nSkip);
            root.children.push_back(std::move(skip));
        }
        int nFailed = 0;
        if (bFailed && !bPlan) {
            LogNode errors;
            LogNode& errorPath = AddChild(errors, source.strPath);
            FillErrorItems(source, errorPath, nFailed);
            errors.strText = WithCount("バックアップエラーファイル: ", nFailed);
            root.children.push_back(std::move(errors));
        }
        return nFailed;
    }

    // The condition's own item: its name and, in the log view, how it ended.
    std::string Title(const BackupCondition& c, int nErrors) const {
        if (bCutShort) {
            return c.strName + kCutShortSuffix;
        }
        if (bPlan) {
            return c.strName;
        }
        return c.strName + (nErrors > 0 ? WithCount(" - エラー: ", nErrors) : " - 成功");
    }

    bool bPlan;
    const CRunNotes& notes;
    bool bCutShort = false; // of the condition being built
};

// Walks one condition's trees for CollectFailures, with a stack of its own.
class FailureWalk {
public:
    FailureWalk(const CRunNotes& runNotes, std::vector<RunFailure>& failures)
        : notes(runNotes), out(failures) {}

    void Add(const std::string& path, const void* item) {
        std::string reason = ReasonFor(notes, item);
        if (reason.empty()) {
            reason = "不明なエラー";
        }
        out.push_back(RunFailure{path, std::move(reason)});
    }

    void Unreadable(const CFolderTree& tree) {
        std::vector<const CFolderTree*> trees;
        CollectUnreadable(tree, trees);
        for (const CFolderTree* item : trees) {
            Add(item->GetPath(), item);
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
                        Add(sub.GetPath(), &sub);
                    } else {
                        subs.push_back(&sub);
                    }
                } else if (entry.nFlags & FE_COPY_FAILED) {
                    if (path.empty()) {
                        path = tree.GetPath();
                    }
                    Add(JoinPath(path, entry.strName), &entry);
                }
            }
            pending.insert(pending.end(), subs.rbegin(), subs.rend());
        }
    }

private:
    void AddRemoval(const std::string& folder, const FileEntry& entry) {
        if (entry.nFlags & (FE_DELETE_FAILED | FE_REMOVE_FAILED)) {
            Add(JoinPath(folder, entry.strName), &entry);
        }
    }

    const CRunNotes& notes;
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

std::vector<RunFailure> CollectFailures(const CRunLists& lists) {
    std::vector<RunFailure> failures;
    FailureWalk walk(lists.notes, failures);
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        if (lists.GetState(i) == ConditionState::NotReached) {
            continue; // a planned run's trees may hold the plan's findings
        }
        const BackupCondition& c = *lists.listRunCondition[i];
        const CFolderTree& source = *lists.listRunSource[i];
        const CFolderTree& dest = *lists.listRunDest[i];
        if (source.nWork == TREE_NO_SOURCE) {
            failures.push_back(RunFailure{source.strPath, kReasonNoSource});
            continue;
        }
        if (source.nWork == TREE_NO_DRIVE) {
            const std::string* reason = lists.notes.FindReason(&source);
            const bool bOther = reason && reason->starts_with(kReasonOtherDrivePrefix);
            failures.push_back(RunFailure{
                c.strTo, bOther ? kReasonOtherDrive : "バックアップ先のドライブが見つかりません"});
            continue;
        }
        if (source.nWork == TREE_OVERLAP) {
            continue; // named by RunRefusals
        }
        walk.Unreadable(source);
        walk.Unreadable(dest);
        walk.Removals(dest);
        if (source.nWork == TREE_MKDIR_FAILED || source.nWork == TREE_NOT_FOLDER) {
            walk.Add(dest.strPath.empty() ? c.strTo : dest.strPath, &source);
        } else {
            walk.Copies(source);
        }
        if (dest.bFlushFailed) {
            walk.Add(dest.strPath.empty() ? c.strTo : dest.strPath, &dest);
        }
    }
    return failures;
}

std::vector<LogNode> BuildLogTree(const CRunLists& lists, int nMode, bool bAborted) {
    Builder builder(nMode == LOG_MODE_PLAN, lists.notes);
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
        roots.push_back(LogNode{"中断", {}});
    }
    return roots;
}

std::string LogCaption(int nMode) {
    return nMode == LOG_MODE_PLAN ? "処理内容表示" : "ログ表示";
}

std::string LogCancelText(int nMode) {
    return nMode == LOG_MODE_PLAN ? "ｷｬﾝｾﾙ" : "閉じる";
}

std::string FormatLogTree(const std::vector<LogNode>& roots) {
    std::string out;
    FormatNodes(roots, out);
    return out;
}
