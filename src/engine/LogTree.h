#pragma once

#include "engine/RunNotes.h"
#include "engine/TreeWalk.h"
#include "engine/Worker.h"
#include "platform/Translation.h"

#include <memory>
#include <string>
#include <vector>

// One node of the log or plan tree: its text and its children in display order.
// A failed item carries its reason beside its text, which stays as it is, and the path that
// failed: the destination's where the destination refused, the source's where the source did.
// The two are kept apart from the node, as a log lists every file and few of them fail.
struct LogNode {
    std::string strText;
    std::vector<LogNode> children;

    LogNode() = default;
    LogNode(std::string text, std::vector<LogNode> nodes)
        : strText(std::move(text)), children(std::move(nodes)) {}
    LogNode(const LogNode& other);
    LogNode(LogNode&&) noexcept = default;
    LogNode& operator=(const LogNode& other);
    LogNode& operator=(LogNode&&) noexcept = default;
    ~LogNode(); // without recursion, however deep the tree

    // Empty unless this item failed.
    const std::string& Reason() const;
    // With a reason: the path that failed (empty when not known).
    const std::string& FailedPath() const;
    void SetFailure(std::string reason, std::string path);

private:
    struct Failure {
        std::string strReason;
        std::string strFailedPath;
    };
    std::unique_ptr<Failure> pFailure;
};

// Why a condition was refused without touching anything.
inline constexpr const char* kOverlapText =
    TR_NOOP("バックアップ元とバックアップ先が重なっています");
// After the reason of a file that a verify run found to differ and copied again.
inline constexpr const char* kRepairedSuffix = TR_NOOP(" (コピーし直しました)");

// One line per refused condition of the run ("name: reason (source, destination)"), for a
// front end that shows errors beside the log.
std::vector<std::string> RunRefusals(const CRunLists& lists);

constexpr int LOG_MODE_PLAN = 1; // any other value: the log view

// Builds the tree of the log view (nMode other than 1) or the plan view (nMode 1) from the run
// lists: one root item per condition in run order, then "中断" when bAborted. Below a path
// node each level's children are sorted as a tree view sorts them; a folder item is "/" and
// its name, with " (*)" where the folder itself is concerned. Folders that could not be read
// are listed under "読み込めなかったフォルダ: %d" and count as errors of their condition; what
// the run left out with a warning (WarningItemText) follows, one item per kind with the paths
// below it, and counts no error, so that a condition with warnings alone reads " - 成功".
// A destination whose drive is missing shows "バックアップ先のドライブが見つかりません: " and
// the destination path as the condition's only item. Failed items carry their reasons.
// The log lists as backed up only what was copied. A condition the run never reached is left
// out; one it stopped inside reads its name and " - 中断" and shows only what was done (in
// the plan view nothing of it).
std::vector<LogNode> BuildLogTree(const CRunLists& lists, int nMode, bool bAborted);

// The line the log view shows for a failed item: "path: reason", or the reason alone where
// the path is not known.
std::string ReasonLine(const LogNode& node);

// One failure of a run, for front ends that list them line by line.
struct RunFailure {
    std::string strPath;               // the file or folder that failed, on the side that failed
    std::string strReason;             // why (never empty)
    std::string strSource;             // where the entry lies (or would lie) in the source
    std::string strDest;               // and in the destination
    FailSide eSide = FailSide::Source; // which of the two failed: strPath is that one
    // The errno name ("EACCES") or the program's own code (kCode...); empty when the run
    // kept no code.
    std::string strCode;
    // "copy", "remove", "mkdir" (a destination folder), "read" (a source without entries, a
    // folder that could not be read), "drive", "overlap", "flush" (the writes could not be
    // completed on the disk) or "verify" (a copy whose contents differ, or could not be
    // compared).
    const char* pszAction = "copy";
    bool bFolder = false; // the entry is a folder
    // "verify": a repair copied the file again (the difference was found all the same).
    bool bRepaired = false;
};

// Every failure of one condition's trees with its reason, in tree order: the missing source,
// the refusal for overlapping folders, the missing drive, then unreadable folders, removals,
// verifications, folders that could not be made, copies, the flush.
std::vector<RunFailure> CollectConditionFailures(const BackupCondition& c,
                                                 const CFolderTree& source, const CFolderTree& dest,
                                                 const CRunNotes& notes);

// Every failure of the run lists, condition by condition, without the refusals (RunRefusals
// names those).
std::vector<RunFailure> CollectFailures(const CRunLists& lists);

// The log view's item for a condition's warnings of one kind: its text and count.
std::string WarningItemText(const WarningTally& tally, bool bPlan);

// One line per condition and kind of warning of the run lists ("name: text and count"), for
// a front end that shows them beside the log.
std::vector<std::string> RunWarningLines(const CRunLists& lists, bool bPlan);

// The walk's view of a log tree (see TreeWalk.h): a level is the list of a node's children.
template <> struct TreeShape<const std::vector<LogNode>> {
    using Entry = const LogNode;
    static const std::vector<LogNode>& Entries(const std::vector<LogNode>& nodes) { return nodes; }
    static const std::vector<LogNode>* SubTree(const LogNode& node) { return &node.children; }
    static std::string_view Name(const LogNode& node) { return node.strText; }
};

// Texts of the dialog around the tree.
std::string LogCaption(int nMode);    // "処理内容表示" or "ログ表示"
std::string LogCancelText(int nMode); // "ｷｬﾝｾﾙ" or "閉じる"

// The tree as text, one node a line, indented by two spaces per level. Each node's text goes
// through EscapeForPrint, so a file name cannot break a line or reach the terminal raw.
std::string FormatLogTree(const std::vector<LogNode>& roots);
