/*
 * Turns the states and results of a run into translated text for display. The phase functions
 * choose between two wordings by a flag, the closing ones look at the error count first, and the
 * last two turn a problem code with its system reason into a message, or into an empty string when
 * there is no problem.
 */
#include "run/RunTexts.h"

#include "platform/FsProbe.h"
#include "platform/Translation.h"

std::string VerifyStatusText(bool bSyncPhase) {
    return bSyncPhase ? Tr("同期データ検証中...") : Tr("更新データ検証中...");
}

std::string ProcessStatusText(bool bSyncPhase) {
    return bSyncPhase ? Tr("同期データ削除中...") : Tr("更新データコピー中...");
}

std::string DoneStatusText(int nErrorCount, bool bRestore) {
    if (nErrorCount > 0) {
        return FormatText(Tr("終了(エラー: %1)"), {std::to_string(nErrorCount)});
    }
    return bRestore ? Tr("復元成功") : Tr("バックアップ成功");
}

std::string VerifyDoneStatusText(int nErrorCount) {
    // The false for bRestore has no effect: with a count above zero DoneStatusText returns its
    // error text before it looks at that flag.
    return nErrorCount > 0 ? DoneStatusText(nErrorCount, false) : Tr("検証成功");
}

std::string SettingsProblemText(const SettingsResult& result) {
    std::string text;
    switch (result.eProblem) {
    case SettingsProblem::None:
        // Returns before the reason is looked at, so text without a headline never carries one.
        return text;
    case SettingsProblem::NotRead:
        text = Tr(kSettingsNotRead);
        break;
    case SettingsProblem::NotSaved:
        text = Tr(kSettingsNotSaved);
        break;
    case SettingsProblem::NoMemory:
        text = Tr(kNoMemory);
        break;
    }
    if (!result.reason.Ok()) {
        text += "\n" + result.reason.Message();
    }
    return text;
}

std::string RunLogFailureText(const RunLogWritten& written) {
    switch (written.eFailure) {
    case RunLogFailure::None:
        break;
    case RunLogFailure::Folder:
        // Path and system error are joined here, under a headline that names the folder step; a
        // failed write uses the result's own message instead.
        return Tr("フォルダを作成できません: ") + written.result.strPath + ": " +
               SystemErrorText(written.result.nCode);
    case RunLogFailure::Write:
        return written.result.Message();
    case RunLogFailure::NoFreeName:
        return Tr("ログファイルに使える名前がありません: ") + written.result.strPath;
    }
    return {};
}
