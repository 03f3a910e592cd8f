#pragma once

#include "model/Settings.h"
#include "platform/RunLogFiles.h"
#include "platform/Translation.h"

#include <string>

// The texts of a run that the window and quillfen-run both show: the status of each phase,
// the result line, the mass-removal question, the out-of-memory message and what they say
// when the settings file fails them.

inline constexpr const char* kStatusAborted = TR_NOOP("中断");

// The question before a removal phase that would remove more than half of the destination's
// files: Yes removes, No goes on without removing, Cancel aborts the run.
inline constexpr const char* kSyncQuestion =
    TR_NOOP("同期予定ファイルが対象ファイルの半数を超えています。続行する場合は[はい]を、\r\n"
            "同期せずに進める場合は[いいえ]を、中断する場合は[キャンセル]を押してください。");

inline constexpr const char* kNoMemory = TR_NOOP("メモリ確保に失敗しました。");

inline constexpr const char* kSettingsNotRead = TR_NOOP("設定ファイルを読み込めませんでした。");
inline constexpr const char* kSettingsNotSaved = TR_NOOP("設定ファイルを保存できませんでした。");

// A problem of the settings file as a headline and, after a line break, the file system's
// reason where it gave one; empty for a result without a problem.
std::string SettingsProblemText(const SettingsResult& result);

// Status while the trees are scanned and marked.
std::string VerifyStatusText(bool bSyncPhase);

// Status while the destination is cleaned up or the files are copied.
std::string ProcessStatusText(bool bSyncPhase);

// Status after a run that reached its end: errors first, then restore or backup.
std::string DoneStatusText(int nErrorCount, bool bRestore);

// Status while a verify run compares the contents of source and destination.
inline constexpr const char* kStatusComparing = TR_NOOP("内容検証中...");
// Status after a verify run that reached its end.
std::string VerifyDoneStatusText(int nErrorCount);

// Why a run's log was not written, as the window and quillfen-run print it after their
// headline; empty when it was.
std::string RunLogFailureText(const RunLogWritten& written);
