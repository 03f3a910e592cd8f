#include "engine/LogTree.h"
#include "platform/Translation.h"

#include "engine/RunNotes.h"
#include "engine/TreePlaces.h"
#include "platform/Paths.h"
#include "platform/PrintableText.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

LogNode::~LogNode() {
    // Without recursion and without a second copy of a level: leaves go where they are, and
    // a node with children of its own is first moved up to this level.
    while (!children.empty()) {
        LogNode& last = children.back();
        if (last.children.empty()) {
            children.pop_back();
            continue;
        }
        if (last.children.back().children.empty()) {
            last.children.pop_back();
            continue;
        }
        LogNode inner = std::move(last.children.back());
        last.children.pop_back();
        children.push_back(std::move(inner));
    }
}

LogNode::LogNode(const LogNode& other)
    : strText(other.strText), children(other.children),
      pFailure(other.pFailure ? std::make_unique<Failure>(*other.pFailure) : nullptr) {}

LogNode& LogNode::operator=(const LogNode& other) {
    if (this != &other) {
        LogNode copy(other);
        *this = std::move(copy);
    }
    return *this;
}

const std::string& LogNode::Reason() const {
    static const std::string kNone;
    return pFailure ? pFailure->strReason : kNone;
}

const std::string& LogNode::FailedPath() const {
    static const std::string kNone;
    return pFailure ? pFailure->strFailedPath : kNone;
}

void LogNode::SetFailure(std::string reason, std::string path) {
    if (reason.empty() && path.empty()) {
        pFailure.reset();
        return;
    }
    pFailure = std::make_unique<Failure>(Failure{std::move(reason), std::move(path)});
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

std::string WithCount(const char* text, int count) {
    return text + std::to_string(count);
}

std::string FolderText(const FileEntry& entry) {
    return "/" + std::string(entry.strName);
}

// As a tree view sorts a level: without regard to letter case, then by bytes. The keys sort
// positions, and the level is moved once into a list of exactly its size (most of the log is
// levels of files, built by appending).
void SortChildren(LogNode& node) {
    std::vector<LogNode>& children = node.children;
    std::vector<std::uint32_t> order;
    {
        std::vector<std::pair<std::string, std::uint32_t>> keyed;
        keyed.reserve(children.size());
        for (std::size_t i = 0; i < children.size(); ++i) {
            keyed.emplace_back(Utf8::ToUpper(children[i].strText), static_cast<std::uint32_t>(i));
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&children](const auto& a, const auto& b) {
            if (a.first != b.first) {
                return a.first < b.first;
            }
            return children[a.second].strText < children[b.second].strText;
        });
        order.reserve(keyed.size());
        for (const auto& item : keyed) {
            order.push_back(item.second);
        }
    }
    std::vector<LogNode> sorted;
    sorted.reserve(children.size());
    for (const std::uint32_t i : order) {
        sorted.push_back(std::move(children[i]));
    }
    children = std::move(sorted);
}

// A finished folder of a walk goes into its parent's node only when it lists something.
void AddBranch(LogNode& parent, int& nParent, LogNode&& branch, int nBranch) {
    if (nBranch > 0) {
        nParent += nBranch;
        parent.children.push_back(std::move(branch));
    }
}

// A folder the copy could not make (or found blocked by a file).
bool IsBlocked(const CFolderTree& tree) {
    return tree.nWork == TREE_MKDIR_FAILED || tree.nWork == TREE_NOT_FOLDER;
}

// N sections of the log that mirror a tree, filled by one walk: each folder has a node "/name"
// in each, which goes into its parent's node once the folder is done, its level sorted as a
// tree view sorts it, and only when it lists something. What a folder and a file add is the
// lister's:
//   bool Lists(const CFolderTree& tree, Level& level)   false: nothing below tree is listed
//   void Folder(const CFolderTree& holder, const FileEntry& entry, Level& child)
//   void File(const CFolderTree& tree, const FileEntry& entry, Level& level)
template <std::size_t N> struct SectionLevel {
    std::array<LogNode, N> nodes;
    std::array<int, N> counts{}; // the entries listed here and below
    bool bFailed = false;        // something failed here or below that these do not list
};

template <std::size_t N, class Lister> class CSectionWalk {
public:
    using Level = SectionLevel<N>;
    using Walk = CTreeWalk<const CFolderTree, Level>;

    explicit CSectionWalk(const Lister& lister) : m_lister(lister) {}

    // Fills nodes (each holding the root's item already) from root and below and adds to
    // counts what they list; returns whether something failed that they do not list.
    bool Fill(const CFolderTree& root, const std::array<LogNode*, N>& nodes,
              const std::array<int*, N>& counts) {
        Level level;
        for (std::size_t i = 0; i < N; ++i) {
            level.nodes[i] = std::move(*nodes[i]);
        }
        Walk walk(root, std::move(level));
        walk.Run(*this);
        for (std::size_t i = 0; i < N; ++i) {
            *nodes[i] = std::move(m_done.nodes[i]);
            *counts[i] += m_done.counts[i];
        }
        return m_done.bFailed;
    }

    WalkStep Enter(Walk& walk) const {
        return m_lister.Lists(walk.Folder(), walk.Top()) ? WalkStep::Next : WalkStep::Skip;
    }
    WalkStep Visit(Walk& walk, const FileEntry& entry) const {
        if (!entry.IsFolder()) {
            m_lister.File(walk.Folder(), entry, walk.Top());
            return WalkStep::Next;
        }
        Level child;
        for (LogNode& node : child.nodes) {
            node.strText = FolderText(entry);
        }
        m_lister.Folder(walk.Folder(), entry, child);
        walk.Into(entry, std::move(child));
        return WalkStep::Next;
    }
    WalkStep Leave(Walk& walk) {
        Level& done = walk.Top();
        for (LogNode& node : done.nodes) {
            SortChildren(node);
        }
        typename Walk::Frame* parent = walk.Parent();
        if (!parent) {
            m_done = std::move(done);
            return WalkStep::Next;
        }
        Level& up = parent->level;
        up.bFailed = up.bFailed || done.bFailed;
        for (std::size_t i = 0; i < N; ++i) {
            AddBranch(up.nodes[i], up.counts[i], std::move(done.nodes[i]), done.counts[i]);
        }
        return WalkStep::Next;
    }

private:
    const Lister& m_lister;
    Level m_done; // the root's, once the walk has left it
};

template <std::size_t N, class Lister>
bool FillSections(const Lister& lister, const CFolderTree& root,
                  const std::array<LogNode*, N>& nodes, const std::array<int*, N>& counts) {
    CSectionWalk<N, Lister> walk(lister);
    return walk.Fill(root, nodes, counts);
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

    // The log of one condition in the order it is shown: the cases of a missing side, then the
    // sections of copies and removals. A condition cut short lists only what was done; its
    // plan was never finished, so the plan view shows nothing of it.
    LogNode Condition(const BackupCondition& c, const CFolderTree& source, const CFolderTree& dest,
                      ConditionState state) {
        bCutShort = state == ConditionState::CutShort;
        LogNode root;
        places = CTreePlaces(c, source, dest);
        if (Refused(root, c, source)) {
            return root;
        }
        int nErrors = 0;
        if (bVerify) {
            // What the verification found and what it copied again.
            nErrors += VerifySections(root, source);
        } else {
            if (c.bSync) {
                nErrors += SyncSections(root, dest);
            }
            nErrors +=
                IsBlocked(source)
                    ? DestRootItem(root, source, Tr("フォルダを作成する事ができませんでした"))
                    : CopySections(root, source);
        }
        nErrors += UnreadableSection(root, source, dest);
        AddWarnings(root, source);
        if (dest.bFlushFailed) {
            nErrors += DestRootItem(root, dest, Tr("ディスクへの書き込みを完了できませんでした"));
        }
        if (dest.bDestMoved) {
            nErrors += DestRootItem(root, dest, Tr(kReasonDestMoved));
        }
        root.strText = Title(c, nErrors);
        return root;
    }

private:
    // What marks the removals of a destination tree: bDone lists what was removed (or, in the
    // plan view, what will be), otherwise what was not.
    struct SyncLister {
        const Builder& builder;
        bool bDone;
        static bool Lists(const CFolderTree& tree, SectionLevel<1>&) { return tree.nWork != 0; }
        void Folder(const CFolderTree& holder, const FileEntry& entry,
                    SectionLevel<1>& child) const {
            if (builder.FolderConcerned(entry, bDone)) {
                child.nodes[0].strText += " (*)";
                child.counts[0] = 1;
            }
            if (!bDone && (entry.nFlags & FE_REMOVE_FAILED)) {
                builder.ExplainDestEntry(child.nodes[0], &entry, holder, entry.strName);
            }
        }
        void File(const CFolderTree& tree, const FileEntry& entry, SectionLevel<1>& level) const {
            if (!(entry.nFlags & FE_DELETE)) {
                return;
            }
            if (bDone && ((entry.nFlags & FE_DELETED) || builder.bPlan)) {
                AddChild(level.nodes[0], std::string(entry.strName));
                ++level.counts[0];
            } else if (bDone && builder.NotRemoved(entry)) {
                level.bFailed = true;
            } else if (!bDone && builder.NotRemoved(entry)) {
                builder.ExplainDestEntry(AddChild(level.nodes[0], std::string(entry.strName)),
                                         &entry, tree, entry.strName);
                ++level.counts[0];
            }
        }
    };

    // The files backed up (nodes[0]) and skipped (nodes[1]) of a source tree; a folder that
    // could not be made fails, and nothing below it is listed.
    struct BackupLister {
        const Builder& builder;
        static bool Lists(const CFolderTree& tree, SectionLevel<2>& level) {
            level.bFailed = level.bFailed || IsBlocked(tree);
            return !IsBlocked(tree);
        }
        static void Folder(const CFolderTree&, const FileEntry&, SectionLevel<2>&) {}
        void File(const CFolderTree&, const FileEntry& entry, SectionLevel<2>& level) const {
            if (!(entry.nFlags & (FE_COPY | FE_COPIED | FE_COPY_FAILED))) {
                AddChild(level.nodes[1], std::string(entry.strName));
                ++level.counts[1];
            } else if (entry.nFlags & FE_COPY_FAILED) {
                level.bFailed = true;
            } else if (builder.BackedUp(entry)) {
                AddChild(level.nodes[0], std::string(entry.strName));
                ++level.counts[0];
            }
            // A file marked and not copied (the run stopped first) is neither done nor failed.
        }
    };

    // The files that carry any of nFlags; in the list of differing files each with its reason.
    struct FlaggedLister {
        const Builder& builder;
        std::uint32_t nFlags;
        static bool Lists(const CFolderTree&, SectionLevel<1>&) { return true; }
        static void Folder(const CFolderTree&, const FileEntry&, SectionLevel<1>&) {}
        void File(const CFolderTree& tree, const FileEntry& entry, SectionLevel<1>& level) const {
            if (entry.nFlags & nFlags) {
                LogNode& node = AddChild(level.nodes[0], std::string(entry.strName));
                if (nFlags == FE_DIFFERS) {
                    builder.ExplainVerify(node, entry, tree);
                }
                ++level.counts[0];
            }
        }
    };

    // The copies that failed, and the folders that could not be made (" (*)").
    struct ErrorLister {
        const Builder& builder;
        static bool Lists(const CFolderTree&, SectionLevel<1>&) { return true; }
        void Folder(const CFolderTree&, const FileEntry& entry, SectionLevel<1>& child) const {
            const CFolderTree& sub = *entry.pSubTree;
            if (IsBlocked(sub)) {
                child.nodes[0].strText += " (*)";
                child.counts[0] = 1;
                // Making the destination folder failed, unless the engine says otherwise.
                builder.Explain(child.nodes[0], &sub, FailSide::Dest, sub.GetPath(),
                                builder.places.DestOf(sub.GetPath()));
            }
        }
        void File(const CFolderTree& tree, const FileEntry& entry, SectionLevel<1>& level) const {
            if (entry.nFlags & FE_COPY_FAILED) {
                builder.ExplainSourceEntry(AddChild(level.nodes[0], std::string(entry.strName)),
                                           &entry, tree, entry.strName);
                ++level.counts[0];
            }
        }
    };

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
        node.SetFailure(note->strText,
                        SideOf(note, fallback) == FailSide::Dest ? destPath : sourcePath);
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
    // The reason of a file whose verification failed, with the path that failed.
    void ExplainVerify(LogNode& node, const FileEntry& entry, const CFolderTree& folder) const {
        const RunReason* note = notes.FindVerifyNote(&entry);
        if (!note) {
            return;
        }
        const std::string sourcePath = JoinPath(folder.GetPath(), std::string(entry.strName));
        std::string reason = note->strText;
        if (entry.nFlags & FE_COPIED) {
            reason += Tr(kRepairedSuffix);
        }
        node.SetFailure(std::move(reason), SideOf(note, FailSide::Dest) == FailSide::Dest
                                               ? places.DestOf(sourcePath)
                                               : sourcePath);
    }

    // A condition that did nothing: a plan cut short, or refused (no source, folders that
    // overlap, the destination's drive missing). True when root is its whole log.
    bool Refused(LogNode& root, const BackupCondition& c, const CFolderTree& source) const {
        const char* pszEnd = bCutShort ? Tr(kCutShortSuffix) : Tr(" - エラー: 1");
        if (bCutShort && bPlan) {
            root.strText = c.strName + Tr(kCutShortSuffix);
        } else if (source.nWork == TREE_NO_SOURCE) {
            AddChild(root, Tr("バックアップ元に対象がありません - ") + source.strPath);
            root.strText = c.strName + pszEnd;
        } else if (source.nWork == TREE_OVERLAP) {
            LogNode& item = AddChild(root, Tr(kOverlapText));
            AddChild(item, c.strFrom);
            AddChild(item, c.strTo);
            root.strText = c.strName + pszEnd;
        } else if (source.nWork == TREE_NO_DRIVE) {
            // Gone, or another drive than last time: the reason says which.
            const RunReason* note = notes.FindNote(&source);
            ExplainDest(AddChild(root, note && !note->strText.empty()
                                           ? note->strText
                                           : Tr(kReasonNoDrivePrefix) + c.strTo),
                        &source, c.strTo);
            root.strText = Title(c, 1);
        } else {
            return false;
        }
        return true;
    }

    // The removals of a synchronising condition, then those that failed; returns the errors.
    int SyncSections(LogNode& root, const CFolderTree& dest) const {
        if (dest.nWork <= 0) {
            AddChild(root, bPlan ? Tr("同期するファイルはありません")
                                 : Tr("同期したファイルはありません"));
            return 0;
        }
        LogNode header;
        int count = 0;
        const bool bFailed = FillSections<1>(SyncLister{*this, true}, dest,
                                             {&AddChild(header, dest.strPath)}, {&count});
        if (count > 0) {
            header.strText =
                WithCount(bPlan ? Tr("同期するファイル: ") : Tr("同期したファイル: "), count);
            root.children.push_back(std::move(header));
        } else if (bCutShort) {
            AddChild(root, Tr("同期したファイルはありません"));
        }
        int nErrors = 0;
        if (bFailed && !bPlan) {
            LogNode errors;
            FillSections<1>(SyncLister{*this, false}, dest, {&AddChild(errors, dest.strPath)},
                            {&nErrors});
            errors.strText = WithCount(Tr("同期エラーファイル: "), nErrors);
            root.children.push_back(std::move(errors));
        }
        return nErrors;
    }

    // An item about the destination root with its path below it (a folder not made, writes not
    // completed, a destination moved away): one error.
    int DestRootItem(LogNode& root, const CFolderTree& tree, const std::string& text) const {
        LogNode& item = AddChild(root, text);
        ExplainDest(item, &tree, places.DestRoot());
        ExplainDest(AddChild(item, places.DestRoot()), &tree, places.DestRoot());
        return 1;
    }

    // Folders whose reading failed were left alone; each is an error of the run.
    int UnreadableSection(LogNode& root, const CFolderTree& source, const CFolderTree& dest) const {
        std::vector<const CFolderTree*> unreadable = source.UnreadableFolders();
        const std::size_t nSourceUnreadable = unreadable.size();
        const std::vector<const CFolderTree*> destUnreadable = dest.UnreadableFolders();
        unreadable.insert(unreadable.end(), destUnreadable.begin(), destUnreadable.end());
        if (unreadable.empty()) {
            return 0;
        }
        LogNode header{
            WithCount(Tr("読み込めなかったフォルダ: "), static_cast<int>(unreadable.size())), {}};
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
        return static_cast<int>(unreadable.size());
    }

    // A section of the files flagged nFlags under its header and the source root's path;
    // returns their count (0: no section).
    int FlaggedSection(LogNode& root, const CFolderTree& source, std::uint32_t nFlags,
                       const char* header) const {
        LogNode section;
        int count = 0;
        FillSections<1>(FlaggedLister{*this, nFlags}, source, {&AddChild(section, source.strPath)},
                        {&count});
        if (count > 0) {
            section.strText = WithCount(header, count);
            root.children.push_back(std::move(section));
        }
        return count;
    }

    // The copies that failed under their header; returns their count. A section that lists
    // nothing is left out unless bAlways.
    int ErrorSection(LogNode& root, const CFolderTree& source, bool bAlways) const {
        LogNode errors;
        int nFailed = 0;
        FillSections<1>(ErrorLister{*this}, source, {&AddChild(errors, source.strPath)},
                        {&nFailed});
        if (nFailed > 0 || bAlways) {
            errors.strText = WithCount(Tr("バックアップエラーファイル: "), nFailed);
            root.children.push_back(std::move(errors));
        }
        return nFailed;
    }

    // A verify run's sections: what holds the same, what differs (an error each, with its
    // reason), what a repair copied again and what failed of that, and what was not compared.
    // Returns the errors.
    int VerifySections(LogNode& root, const CFolderTree& source) const {
        const int nVerified = FlaggedSection(root, source, FE_VERIFIED, Tr(kVerifiedHeader));
        const int nDiffers = FlaggedSection(root, source, FE_DIFFERS, Tr(kVerifyErrorHeader));
        if (nVerified + nDiffers == 0) {
            AddChild(root, Tr(kNothingVerified));
        }
        FlaggedSection(root, source, FE_COPIED, Tr(kRepairedHeader));
        const int nErrors = nDiffers + ErrorSection(root, source, false);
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
    int CopySections(LogNode& root, const CFolderTree& source) const {
        LogNode backup;
        LogNode skip;
        int nBackup = 0;
        int nSkip = 0;
        const bool bFailed =
            FillSections<2>(BackupLister{*this}, source,
                            {&AddChild(backup, source.strPath), &AddChild(skip, source.strPath)},
                            {&nBackup, &nSkip});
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
        return bFailed && !bPlan ? ErrorSection(root, source, true) : 0;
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

// The tree as text, one node a line, indented by two spaces per level.
// The text is sized first (as if nothing needed escaping), so that it is not held twice
// while it grows: a log lists every file of a tree.
void FormatNodes(const std::vector<LogNode>& roots, std::string& out) {
    struct Pass {
        std::string& out;
        std::size_t nSize = 0;
        bool bSizing = true;
        using Walk = CTreeWalk<const std::vector<LogNode>>;
        WalkStep Visit(Walk& walk, const LogNode& node) {
            const std::size_t nIndent = (walk.Depth() - 1) * 2;
            if (bSizing) {
                nSize += nIndent + node.strText.size() + 1;
            } else {
                out.append(nIndent, ' ');
                out += EscapeForPrint(node.strText);
                out += '\n';
            }
            if (!node.children.empty()) {
                walk.Into(node, {});
            }
            return WalkStep::Next;
        }
    } pass{out};
    Pass::Walk sizing(roots);
    sizing.Run(pass);
    out.reserve(out.size() + pass.nSize);
    pass.bSizing = false;
    Pass::Walk walk(roots);
    walk.Run(pass);
}

} // namespace

std::string ReasonLine(const LogNode& node) {
    if (node.FailedPath().empty()) {
        return node.Reason();
    }
    return node.FailedPath() + ": " + node.Reason();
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
