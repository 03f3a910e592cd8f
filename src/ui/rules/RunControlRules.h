#pragma once

#include "model/BackupCondition.h"
#include "run/RestoreOptions.h"
#include "run/RunTexts.h"
#include "ui/rules/WindowTexts.h"

#include <cstdint>
#include <string>
#include <vector>

class IFileSystem;

// Texts and adjustments of the main window's run control that need no window; the texts it
// shares with quillfen-run are in run/RunTexts.h.

inline constexpr const char* kStatusIdle = WINDOW_TEXT("WindowTexts", "待機");

// The question when a destination lies on another drive than the one it was on last time
// (strLabel: that drive's label, or empty): Yes makes it the destination's drive from now on
// and runs the condition, No refuses the condition.
std::string DriveQuestionText(const std::string& strTo, const std::string& strLabel);

// Shown when a worker does not end after an abort.
inline constexpr const char* kWorkerNotEnded =
    WINDOW_TEXT("WindowTexts",
                "ワーカースレッドの終了を確認できませんでした。\r\nWindowsの再起動を推奨します。");

inline constexpr const char* kRestoreLatest = WINDOW_TEXT("WindowTexts", "最新のバックアップ");

// The drive question's parts: %1 the destination, %2 this drive (kTextThisDrive, or
// kTextThisDriveNamed with %1 its label).
inline constexpr const char* kTextDriveQuestion =
    WINDOW_TEXT("WindowTexts", "バックアップ先のドライブが前回と異なります: %1\n"
                               "%2を今後のバックアップ先にしてもよろしいですか？");
inline constexpr const char* kTextThisDrive = WINDOW_TEXT("WindowTexts", "このドライブ");
inline constexpr const char* kTextThisDriveNamed = WINDOW_TEXT("WindowTexts", "このドライブ「%1」");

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
