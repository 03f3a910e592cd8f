/*
 * Builds the messages that have a part filled in. Nearly all of them pass a pattern through Tr
 * first and then give FormatText the values, whose order in the list matches %1, %2 and so on, so
 * a translation can move the places within the sentence. Numbers are turned into decimal text
 * beforehand. The functions keep no state; the holder texts are meant to be passed on as strHolder
 * to the waiting and in-use texts.
 */
#include "app/RunnerTexts.h"

#include "engine/RunNotes.h"
#include "engine/WorkPool.h"
#include "platform/Translation.h"
#include "run/RunTexts.h"

#include <cstring>

std::string NeedsValueText(std::string_view option) {
    return FormatText(Tr("%1 には値が必要です"), {option});
}

std::string OnlyOnceText(std::string_view option) {
    return FormatText(Tr("%1 は一度だけ指定できます"), {option});
}

std::string UnknownOptionText(const std::string& arg) {
    return FormatText(Tr("不明なオプションです: %1"), {arg});
}

std::string EmptyFileNameText(std::string_view option) {
    return FormatText(Tr("%1 に空のファイル名は指定できません"), {option});
}

std::string ChooseWordText(std::string_view option, std::span<const std::string_view> words,
                           const std::string& value) {
    std::string list;
    for (const std::string_view word : words) {
        // The separator depends on what is already in the list, so none stands before the first
        // word or after the last: "a", "b", "c" become "a, b, c". An empty span leaves %2 empty.
        list += (list.empty() ? "" : ", ") + std::string(word);
    }
    return FormatText(Tr("%1 には %2 のどれかを指定してください: %3"), {option, list, value});
}

std::string WaitValueText(const std::string& value) {
    return FormatText(Tr("--wait には 0 以上の秒数を指定してください: %1"), {value});
}

std::string ThreadsValueText(const std::string& value) {
    // The upper limit is filled in from kMaxThreads, so the message follows the constant without a
    // new translation.
    return FormatText(Tr("--threads には 0 から %1 までのスレッド数を指定してください: %2"),
                      {std::to_string(kMaxThreads), value});
}

std::string AsOfValueText(const std::string& value) {
    // The two literals are joined into one before Tr sees them, so the catalogue needs the whole
    // sentence as a single key.
    return FormatText(Tr("--as-of には \"YYYY-MM-DD HH:MM\" または \"YYYY-MM-DD HH:MM:SS\" "
                         "の日時を指定してください: %1"),
                      {value});
}

std::string GroupNotFoundText(const std::string& strGroup) {
    return FormatText(Tr("グループが見つかりません: %1"), {strGroup});
}

std::string ConditionNotFoundText(const std::string& strName) {
    return FormatText(Tr("バックアップ条件が見つかりません: %1"), {strName});
}

std::string SettingsNotFoundText(const std::string& strPath) {
    return FormatText(Tr("設定ファイルが見つかりません: %1"), {strPath});
}

namespace {

// Gives only the cause; LockNotOpenedText puts the path before it.
std::string LockProblemText(const CInstanceLock::Error& error) {
    switch (error.eProblem) {
    case CInstanceLock::Problem::None:
        return {};
    case CInstanceLock::Problem::System:
        // The system's own wording, which does not go through Tr. The returned string is a copy,
        // so a later strerror call cannot change it.
        return std::strerror(error.nCode);
    case CInstanceLock::Problem::NotRegular:
        return Tr("通常のファイルではないため、ロックファイルとして使えません");
    case CInstanceLock::Problem::HardLinked:
        return Tr("ハードリンクで別の名前を持つファイルのため、ロックファイルとして使えません");
    }
    // Reached only with a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new problem is not handled.
    return {};
}

} // namespace

std::string LockNotOpenedText(const CInstanceLock::Error& error) {
    std::string detail;
    // Without a problem there is no path to name either, and the message ends after its colon.
    if (error.eProblem != CInstanceLock::Problem::None) {
        detail = error.strPath + ": " + LockProblemText(error);
    }
    return FormatText(Tr("ロックファイルを開けませんでした: %1"), {detail});
}

std::string WindowHolderText(long nPid) {
    return FormatText(Tr("Quillfen (プロセス %1)"), {std::to_string(nPid)});
}

std::string RunnerHolderText(long nPid) {
    return FormatText(Tr("別の quillfen-run (プロセス %1)"), {std::to_string(nPid)});
}

std::string WaitingForHolderText(const std::string& strHolder, long nSeconds) {
    // With the holder text for process 42 and 30 seconds, %1 becomes the whole holder phrase,
    // number included, and %2 becomes 30.
    return FormatText(Tr("%1 が設定ファイルを使用中です。最大 %2 秒待ちます"),
                      {strHolder, std::to_string(nSeconds)});
}

std::string InUseByHolderText(const std::string& strHolder) {
    return FormatText(Tr("%1 が設定ファイルを使用中のため実行できません"), {strHolder});
}

std::string SettingsNotWrittenText(const std::string& reason) {
    return FormatText(Tr("設定ファイルを書き込めませんでした: %1"), {reason});
}

std::string OtherDriveRefusedText(const std::string& strTo) {
    // Joined by hand because the prefix is a shared constant without a place for the path. The
    // space that opens the second part separates it from the path and belongs to the translation
    // key.
    return Tr(kReasonOtherDrivePrefix) + strTo +
           Tr(" (このドライブを今後のバックアップ先にするには --accept-drive を指定してください)");
}

std::string LogNotWrittenText(const std::string& reason) {
    return FormatText(Tr("ログファイルを書き込めませんでした: %1"), {reason});
}

std::string MoreConditionsText(std::size_t nMore) {
    return FormatText(Tr("ほか %1 件"), {std::to_string(nMore)});
}

std::string LogPathText(const std::string& strPath) {
    return FormatText(Tr("ログ: %1"), {strPath});
}

std::string GroupSelectionText(const std::string& strGroup) {
    return FormatText(Tr("グループ: %1"), {strGroup});
}
