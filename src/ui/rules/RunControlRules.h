#pragma once

#include "model/BackupCondition.h"

#include <cstdint>
#include <string>
#include <vector>

class IFileSystem;

// Texts and adjustments of the main window's run control that need no window.

inline constexpr const char* kStatusIdle = "待機";
inline constexpr const char* kStatusAborted = "中断";

// The question before a removal phase that would remove more than half of the destination's
// files: Yes removes, No goes on without removing, Cancel aborts the run.
inline constexpr const char* kSyncQuestion =
    "同期予定ファイルが対象ファイルの半数を超えています。続行する場合は[はい]を、\r\n"
    "同期せずに進める場合は[いいえ]を、中断する場合は[キャンセル]を押してください。";

// The question when a destination lies on another drive than the one it was on last time
// (strLabel: that drive's label, or empty): Yes makes it the destination's drive from now on
// and runs the condition, No refuses the condition.
std::string DriveQuestionText(const std::string& strTo, const std::string& strLabel);

// Shown when a worker does not end after an abort.
inline constexpr const char* kWorkerNotEnded =
    "ワーカースレッドの終了を確認できませんでした。\r\nWindowsの再起動を推奨します。";

inline constexpr const char* kNoMemory = "メモリ確保に失敗しました。";

// Status while the trees are scanned and marked.
std::string VerifyStatusText(bool bSyncPhase);

// Status while the destination is cleaned up or the files are copied.
std::string ProcessStatusText(bool bSyncPhase);

// Status after a run that reached its end: errors first, then restore or backup.
std::string DoneStatusText(int nErrorCount, bool bRestore);

// Status while a verify run compares the contents of source and destination.
inline constexpr const char* kStatusComparing = "内容検証中...";
// Status after a verify run that reached its end.
std::string VerifyDoneStatusText(int nErrorCount);

// The choices of the restore dialog.
struct RestoreOptions {
    int bUseTarget = 0;
    int bUseExclude = 0;
    int bUseSync = 0;
    // The backup as it was at this time (seconds since 1970), from its versions; -1 the
    // latest backup.
    std::int64_t tmAsOf = -1;
};

// Turns a run copy into its restore: source and destination exchanged; the patterns and the
// synchronisation stay only when chosen (a choice never adds what the condition lacks).
void AdjustRestoreCopy(BackupCondition& copy, const RestoreOptions& options);

inline constexpr const char* kRestoreLatest = "最新のバックアップ";

// One choice of the restore's 復元する時点: the time for RestoreOptions::tmAsOf and its text.
struct RestoreAsOfChoice {
    std::int64_t tmAsOf = -1;
    std::string strText;
};

// The restore's points in time for the conditions: the latest backup first, then the runs that
// hold versions of any of them (their destinations' versions folders, strVersionsFolder as
// stored), newest first.
std::vector<RestoreAsOfChoice> RestoreAsOfChoices(IFileSystem& fs,
                                                  const std::string& strVersionsFolder,
                                                  const std::vector<const BackupCondition*>& list);

// The progress bar counts in int; a phase's work units are 64-bit (beyond 2 TiB of files), so
// both the range and the position are shifted right until the range fits.
struct ProgressScale {
    int nShift = 0;
    int nMax = 0; // the bar's maximum
};
ProgressScale ScaleProgressRange(std::int64_t nRange);
// The bar position for nProgress units, kept within 0 and nMax (a created destination root adds
// units beyond the phase's range).
int ScaleProgressValue(const ProgressScale& scale, std::int64_t nProgress);
