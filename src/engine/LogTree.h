#pragma once

#include "engine/Worker.h"

#include <string>
#include <vector>

// One node of the log or plan tree: its text and its children in display order.
// A failed item carries its reason beside its text, which stays as it is.
struct LogNode {
    std::string strText;
    std::vector<LogNode> children;
    std::string strReason; // empty unless this item failed

    LogNode() = default;
    LogNode(std::string text, std::vector<LogNode> nodes, std::string reason = {})
        : strText(std::move(text)), children(std::move(nodes)), strReason(std::move(reason)) {}
    LogNode(const LogNode&) = default;
    LogNode(LogNode&&) noexcept = default;
    LogNode& operator=(const LogNode&) = default;
    LogNode& operator=(LogNode&&) noexcept = default;
    ~LogNode(); // without recursion, however deep the tree
};

// Why a condition was refused without touching anything.
inline constexpr const char* kOverlapText = "バックアップ元とバックアップ先が重なっています";

// One line per refused condition of the run ("name: reason (source, destination)"), for a
// front end that shows errors beside the log.
std::vector<std::string> RunRefusals(const CRunLists& lists);

constexpr int LOG_MODE_PLAN = 1; // any other value: the log view

// Builds the tree of the log view (nMode other than 1) or the plan view (nMode 1) from the run
// lists: one root item per condition in run order, then "中断" when bAborted. Below a path
// node each level's children are sorted as a tree view sorts them; a folder item is "/" and
// its name, with " (*)" where the folder itself is concerned. Folders that could not be read
// are listed last under "読み込めなかったフォルダ: %d" and count as errors of their condition.
// A destination whose drive is missing shows "バックアップ先のドライブが見つかりません: " and
// the destination path as the condition's only item. Failed items carry their reasons.
// The log lists as backed up only what was copied. A condition the run never reached is left
// out; one it stopped inside reads its name and " - 中断" and shows only what was done (in
// the plan view nothing of it).
std::vector<LogNode> BuildLogTree(const CRunLists& lists, int nMode, bool bAborted);

// One failure of a run, for front ends that list them line by line.
struct RunFailure {
    std::string strPath;   // the file or folder concerned
    std::string strReason; // why (never empty)
};

// Every failure of the run lists with its reason, condition by condition in tree order: the
// missing drive, unreadable folders, removals, folders that could not be made, copies.
std::vector<RunFailure> CollectFailures(const CRunLists& lists);

// Texts of the dialog around the tree.
std::string LogCaption(int nMode);    // "処理内容表示" or "ログ表示"
std::string LogCancelText(int nMode); // "ｷｬﾝｾﾙ" or "閉じる"

// The tree as text, one node a line, indented by two spaces per level. Each node's text goes
// through EscapeForPrint, so a file name cannot break a line or reach the terminal raw.
std::string FormatLogTree(const std::vector<LogNode>& roots);
