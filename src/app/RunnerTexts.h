#pragma once

#include "platform/InstanceLock.h"
#include "platform/Translation.h"

#include <span>
#include <string>
#include <string_view>

// What quillfen-run says in its own words, in one table ready for a translation catalogue:
// the texts of its options (their help, the rules between them) stand in the option table
// (RunnerOptionTable.cpp), the texts it shares with the window in run/RunTexts.h. A text with
// a part filled in is a function.

// The command line.
std::string NeedsValueText(std::string_view option);
std::string OnlyOnceText(std::string_view option);
std::string UnknownOptionText(const std::string& arg);
std::string EmptyFileNameText(std::string_view option);
std::string ChooseWordText(std::string_view option, std::span<const std::string_view> words,
                           const std::string& value);
std::string WaitValueText(const std::string& value);
std::string ThreadsValueText(const std::string& value);
std::string AsOfValueText(const std::string& value);
std::string GroupNotFoundText(const std::string& strGroup);
std::string ConditionNotFoundText(const std::string& strName);

// The settings file and its lock. strHolder: one of the holder texts.
std::string SettingsNotFoundText(const std::string& strPath);
// The lock file, what was wrong with it and why.
std::string LockNotOpenedText(const CInstanceLock::Error& error);
std::string WindowHolderText(long nPid);
std::string RunnerHolderText(long nPid);
inline constexpr const char* kUnknownHolder = TR_NOOP("Quillfen または quillfen-run");
std::string WaitingForHolderText(const std::string& strHolder, long nSeconds);
std::string InUseByHolderText(const std::string& strHolder);
inline constexpr const char* kAbortedWhileWaiting = TR_NOOP("設定ファイルを待つ間に中断されました");
std::string SettingsNotWrittenText(const std::string& reason);

// The run.
inline constexpr const char* kWarningPrefix = TR_NOOP("警告: ");
inline constexpr const char* kSyncAnswerPrompt = TR_NOOP("[はい(y) / いいえ(n) / キャンセル(c)]: ");
// The answers to the sync question beside y, n and c.
inline constexpr const char* kAnswerYes = "はい";
inline constexpr const char* kAnswerNo = "いいえ";
inline constexpr const char* kAnswerCancel = "キャンセル";
inline constexpr const char* kSyncUnanswered =
    TR_NOOP("同期予定ファイルが対象ファイルの半数を超えているため、同期せずに進めます"
            " (同期するには --yes を指定してください)");
std::string OtherDriveRefusedText(const std::string& strTo);

// --list: the marks of a condition that includes subfolders and of one that synchronises.
inline constexpr const char* kListSubFolder = TR_NOOP("サブ");
inline constexpr const char* kListSync = TR_NOOP("同期");

// The log file and the notification.
std::string LogNotWrittenText(const std::string& reason);
// How the log tree ends the line of a condition without errors.
inline constexpr std::string_view kSuccessSuffix = TR_NOOP(" - 成功");
std::string MoreConditionsText(std::size_t nMore);
std::string LogPathText(const std::string& strPath);
inline constexpr const char* kAllConditions = TR_NOOP("すべての条件");
std::string GroupSelectionText(const std::string& strGroup);
// "条件: " and the names, ", " between them.
inline constexpr const char* kNamesSelectionPrefix = TR_NOOP("条件: ");
