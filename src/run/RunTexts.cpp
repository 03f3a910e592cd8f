#include "run/RunTexts.h"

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

std::string VerifyDoneStatusText(int nErrorCount) {
    return nErrorCount > 0 ? DoneStatusText(nErrorCount, false) : "検証成功";
}
