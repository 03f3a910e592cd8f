#include "app/RunnerTexts.h"

#include "engine/RunNotes.h"
#include "engine/WorkPool.h"

std::string NeedsValueText(std::string_view option) {
    return std::string(option) + " には値が必要です";
}

std::string OnlyOnceText(std::string_view option) {
    return std::string(option) + " は一度だけ指定できます";
}

std::string UnknownOptionText(const std::string& arg) {
    return "不明なオプションです: " + arg;
}

std::string EmptyFileNameText(std::string_view option) {
    return std::string(option) + " に空のファイル名は指定できません";
}

std::string ChooseWordText(std::string_view option, std::span<const std::string_view> words,
                           const std::string& value) {
    std::string list;
    for (const std::string_view word : words) {
        list += (list.empty() ? "" : ", ") + std::string(word);
    }
    return std::string(option) + " には " + list + " のどれかを指定してください: " + value;
}

std::string WaitValueText(const std::string& value) {
    return "--wait には 0 以上の秒数を指定してください: " + value;
}

std::string ThreadsValueText(const std::string& value) {
    return "--threads には 0 から " + std::to_string(kMaxThreads) +
           " までのスレッド数を指定してください: " + value;
}

std::string AsOfValueText(const std::string& value) {
    return "--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
           "の日時を指定してください: " +
           value;
}

std::string GroupNotFoundText(const std::string& strGroup) {
    return "グループが見つかりません: " + strGroup;
}

std::string ConditionNotFoundText(const std::string& strName) {
    return "バックアップ条件が見つかりません: " + strName;
}

std::string SettingsNotFoundText(const std::string& strPath) {
    return "設定ファイルが見つかりません: " + strPath;
}

std::string LockNotOpenedText(const std::string& reason) {
    return "ロックファイルを開けませんでした: " + reason;
}

std::string WindowHolderText(long nPid) {
    return "Quillfen (プロセス " + std::to_string(nPid) + ")";
}

std::string RunnerHolderText(long nPid) {
    return "別の quillfen-run (プロセス " + std::to_string(nPid) + ")";
}

std::string WaitingForHolderText(const std::string& strHolder, long nSeconds) {
    return strHolder + " が設定ファイルを使用中です。最大 " + std::to_string(nSeconds) +
           " 秒待ちます";
}

std::string InUseByHolderText(const std::string& strHolder) {
    return strHolder + " が設定ファイルを使用中のため実行できません";
}

std::string SettingsNotWrittenText(const std::string& reason) {
    return "設定ファイルを書き込めませんでした: " + reason;
}

std::string OtherDriveRefusedText(const std::string& strTo) {
    return std::string(kReasonOtherDrivePrefix) + strTo +
           " (このドライブを今後のバックアップ先にするには --accept-drive を指定してください)";
}

std::string LogNotWrittenText(const std::string& reason) {
    return "ログファイルを書き込めませんでした: " + reason;
}

std::string MoreConditionsText(std::size_t nMore) {
    return "ほか " + std::to_string(nMore) + " 件";
}

std::string LogPathText(const std::string& strPath) {
    return "ログ: " + strPath;
}

std::string GroupSelectionText(const std::string& strGroup) {
    return "グループ: " + strGroup;
}
