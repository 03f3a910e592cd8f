#include "engine/LogTree.h"

#include "platform/Utf8.h"

#include <algorithm>

namespace {

LogNode& AddChild(LogNode& parent, std::string text) {
    parent.children.push_back(LogNode{std::move(text), {}});
    return parent.children.back();
}

std::string WithCount(const char* text, int count) {
    return text + std::to_string(count);
}

std::string FolderText(const FileEntry& entry) {
    return "/" + entry.strName;
}

void CollectUnreadable(const CFolderTree& tree, std::vector<std::string>& paths) {
    if (tree.bUnreadable) {
        paths.push_back(tree.strPath);
    }
    for (const auto& entry : tree.listEntry) {
        if (entry->IsFolder()) {
            CollectUnreadable(*entry->pSubTree, paths);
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

class Builder {
public:
    explicit Builder(bool bPlanView) : bPlan(bPlanView) {}

    // Removals of a destination tree; bDone lists what was removed (or, in the plan view,
    // what will be), otherwise what was not. Returns whether a marked file was not removed.
    bool FillSyncItems(const CFolderTree& tree, LogNode& parent, int& count, bool bDone) {
        if (tree.nWork == 0) {
            return false;
        }
        bool bFailed = false;
        for (const auto& entry : tree.listEntry) {
            if (entry->IsFolder()) {
                std::string text = FolderText(*entry);
                int own = 0;
                if (entry->nFlags & (FE_DELETE | FE_REMOVED | FE_REMOVE_FAILED)) {
                    text += " (*)";
                    own = 1;
                }
                LogNode item{std::move(text), {}};
                if (FillSyncItems(*entry->pSubTree, item, own, bDone)) {
                    bFailed = true;
                }
                if (own > 0) {
                    count += own;
                    parent.children.push_back(std::move(item));
                }
            } else if (entry->nFlags & FE_DELETE) {
                const bool bDeleted = entry->nFlags & FE_DELETED;
                if (bDone) {
                    if (bDeleted || bPlan) {
                        AddChild(parent, entry->strName);
                        ++count;
                    } else {
                        bFailed = true;
                    }
                } else if (!bDeleted) {
                    AddChild(parent, entry->strName);
                    ++count;
                }
            }
        }
        SortChildren(parent);
        return bFailed;
    }

    bool FillBackupItems(const CFolderTree& tree, LogNode& backup, int& nBackup, LogNode& skip,
                         int& nSkip) {
        if (tree.nWork == TREE_MKDIR_FAILED || tree.nWork == TREE_NOT_FOLDER) {
            return true;
        }
        bool bFailed = false;
        for (const auto& entry : tree.listEntry) {
            if (entry->IsFolder()) {
                LogNode backupItem{FolderText(*entry), {}};
                LogNode skipItem{FolderText(*entry), {}};
                int nSubBackup = 0;
                int nSubSkip = 0;
                if (FillBackupItems(*entry->pSubTree, backupItem, nSubBackup, skipItem, nSubSkip)) {
                    bFailed = true;
                }
                if (nSubBackup > 0) {
                    nBackup += nSubBackup;
                    backup.children.push_back(std::move(backupItem));
                }
                if (nSubSkip > 0) {
                    nSkip += nSubSkip;
                    skip.children.push_back(std::move(skipItem));
                }
            } else if (!(entry->nFlags & (FE_COPY | FE_COPIED | FE_COPY_FAILED))) {
                AddChild(skip, entry->strName);
                ++nSkip;
            } else if (entry->nFlags & FE_COPY_FAILED) {
                bFailed = true;
            } else {
                AddChild(backup, entry->strName);
                ++nBackup;
            }
        }
        SortChildren(backup);
        SortChildren(skip);
        return bFailed;
    }

    void FillErrorItems(const CFolderTree& tree, LogNode& parent, int& count) {
        for (const auto& entry : tree.listEntry) {
            if (entry->IsFolder()) {
                const CFolderTree& sub = *entry->pSubTree;
                std::string text = FolderText(*entry);
                int own = 0;
                if (sub.nWork == TREE_MKDIR_FAILED || sub.nWork == TREE_NOT_FOLDER) {
                    text += " (*)";
                    own = 1;
                }
                LogNode item{std::move(text), {}};
                FillErrorItems(sub, item, own);
                if (own > 0) {
                    count += own;
                    parent.children.push_back(std::move(item));
                }
            } else if (entry->nFlags & FE_COPY_FAILED) {
                AddChild(parent, entry->strName);
                ++count;
            }
        }
        SortChildren(parent);
    }

    // The log of one condition in the order it is shown: the cases of a missing side, then the
    // sections of copies and removals.
    // NOLINTNEXTLINE(readability-function-cognitive-complexity)
    LogNode Condition(const BackupCondition& c, const CFolderTree& source,
                      const CFolderTree& dest) {
        LogNode root;
        if (source.nWork == TREE_NO_SOURCE) {
            AddChild(root, "バックアップ元に対象がありません - " + source.strPath);
            root.strText = c.strName + " - エラー: 1";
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
            AddChild(item, dest.strPath.empty() ? c.strTo : dest.strPath);
            ++nErrors;
        } else {
            LogNode backup;
            LogNode skip;
            AddChild(backup, source.strPath);
            AddChild(skip, source.strPath);
            int nBackup = 0;
            int nSkip = 0;
            const bool bFailed = FillBackupItems(source, backup.children.front(), nBackup,
                                                 skip.children.front(), nSkip);
            if (nBackup > 0) {
                backup.strText = WithCount(
                    bPlan ? "バックアップするファイル: " : "バックアップしたファイル: ", nBackup);
            } else {
                backup.strText = bPlan ? "バックアップするファイルはありません"
                                       : "バックアップしたファイルはありません";
            }
            root.children.push_back(std::move(backup));
            if (nSkip > 0) {
                skip.strText =
                    WithCount(bPlan ? "スキップするファイル: " : "スキップしたファイル: ", nSkip);
                root.children.push_back(std::move(skip));
            }
            if (bFailed && !bPlan) {
                LogNode errors;
                LogNode& errorPath = AddChild(errors, source.strPath);
                int nFailed = 0;
                FillErrorItems(source, errorPath, nFailed);
                errors.strText = WithCount("バックアップエラーファイル: ", nFailed);
                root.children.push_back(std::move(errors));
                nErrors += nFailed;
            }
        }
        // Folders whose reading failed were left alone; each is an error of the run.
        std::vector<std::string> unreadable;
        CollectUnreadable(source, unreadable);
        CollectUnreadable(dest, unreadable);
        if (!unreadable.empty()) {
            LogNode header{
                WithCount("読み込めなかったフォルダ: ", static_cast<int>(unreadable.size())), {}};
            for (std::string& path : unreadable) {
                AddChild(header, std::move(path));
            }
            SortChildren(header);
            root.children.push_back(std::move(header));
            nErrors += static_cast<int>(unreadable.size());
        }
        root.strText = c.strName;
        if (!bPlan) {
            root.strText += nErrors > 0 ? WithCount(" - エラー: ", nErrors) : " - 成功";
        }
        return root;
    }

private:
    bool bPlan;
};

void FormatNodes(const std::vector<LogNode>& nodes, int depth, std::string& out) {
    for (const LogNode& node : nodes) {
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += node.strText;
        out += '\n';
        FormatNodes(node.children, depth + 1, out);
    }
}

} // namespace

std::vector<LogNode> BuildLogTree(const CRunLists& lists, int nMode, bool bAborted) {
    Builder builder(nMode == LOG_MODE_PLAN);
    std::vector<LogNode> roots;
    for (std::size_t i = 0; i < lists.GetCount(); ++i) {
        roots.push_back(builder.Condition(*lists.listRunCondition[i], *lists.listRunSource[i],
                                          *lists.listRunDest[i]));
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
    FormatNodes(roots, 0, out);
    return out;
}
