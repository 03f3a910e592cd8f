#include "ui/rules/RunControlRules.h"

#include "engine/Versions.h"

#include <algorithm>
#include <climits>
#include <utility>

std::string VerifyStatusText(bool bSyncPhase) {
    return bSyncPhase ? "同期データ検証中..." : "更新データ検証中...";
}

std::string ProcessStatusText(bool bSyncPhase) {
    return bSyncPhase ? "同期データ削除中..." : "更新データコピー中...";
}

std::string DoneStatusText(int nErrorCount, bool bRestore) {
    if (nErrorCount > 0) {
        return "終了(エラー: " + std::to_string(nErrorCount) + ")";
    }
    return bRestore ? "復元成功" : "バックアップ成功";
}

std::string DriveQuestionText(const std::string& strTo, const std::string& strLabel) {
    const std::string drive =
        strLabel.empty() ? "このドライブ" : "このドライブ「" + strLabel + "」";
    return "バックアップ先のドライブが前回と異なります: " + strTo + "\n" + drive +
           "を今後のバックアップ先にしてもよろしいですか？";
}

std::string VerifyDoneStatusText(int nErrorCount) {
    return nErrorCount > 0 ? DoneStatusText(nErrorCount, false) : "検証成功";
}

void AdjustRestoreCopy(BackupCondition& copy, const RestoreOptions& options) {
    std::swap(copy.strFrom, copy.strTo);
    if (!options.bUseTarget) {
        copy.strTarget.clear();
    }
    if (!options.bUseExclude) {
        copy.strExclude.clear();
    }
    if (!options.bUseSync) {
        copy.bSync = 0;
    }
}

ProgressScale ScaleProgressRange(std::int64_t nRange) {
    ProgressScale scale;
    nRange = std::max<std::int64_t>(nRange, 0);
    while ((nRange >> scale.nShift) > INT_MAX) {
        ++scale.nShift;
    }
    scale.nMax = static_cast<int>(nRange >> scale.nShift);
    return scale;
}

int ScaleProgressValue(const ProgressScale& scale, std::int64_t nProgress) {
    const std::int64_t nValue = std::max<std::int64_t>(nProgress, 0) >> scale.nShift;
    return static_cast<int>(std::min<std::int64_t>(nValue, scale.nMax));
}

std::vector<RestoreAsOfChoice> RestoreAsOfChoices(IFileSystem& fs,
                                                  const std::string& strVersionsFolder,
                                                  const std::vector<const BackupCondition*>& list) {
    std::vector<RestoreAsOfChoice> choices{{-1, kRestoreLatest}};
    std::vector<std::string> paths;
    paths.reserve(list.size());
    for (const BackupCondition* condition : list) {
        paths.push_back(VersionsPathFor(condition->strTo, strVersionsFolder, condition->strName));
    }
    std::vector<VersionRun> runs;
    ListVersionRunTimes(fs, paths, runs); // an unreadable folder offers no dates
    for (const VersionRun& run : runs) {
        choices.push_back({run.tmRun, VersionRunTimeText(run)});
    }
    return choices;
}
