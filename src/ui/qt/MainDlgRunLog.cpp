#include "ui/qt/MainDlg.h"

#include "engine/LogTree.h"
#include "run/RunLogText.h"
#include "run/RunTexts.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/WindowTexts.h"

#include <QLabel>

#include <cstdio>
#include <ctime>

// The window's runs leave the same log files as quillfen-run's, in the same folder, so that
// whoever looks afterwards finds every run in one place whichever program ran it.

void CMainDlg::WriteRunLog() {
    bRunLogged = true;
    if (strLogFolder.empty()) {
        return;
    }
    const RunState& run = pController->GetRunState();
    RunLogRecord record;
    record.strProgram = kWindowLogProgram;
    // The wall clock, not the window's stamping clock: the log tells when the run really was.
    record.tmEnd = static_cast<std::int64_t>(std::time(nullptr));
    record.tmStart = runClock.isValid() ? record.tmEnd - runClock.elapsed() / 1000 : record.tmEnd;
    record.strSettingsPath = strIniPath;
    if (const auto* status = FindControl<QLabel>(this, IDC_STATUS)) {
        record.strStatus = status->text().toStdString();
    }
    // As quillfen-run's exit status would say it.
    const int nErrors = run.nErrorCount.load();
    record.nExit = state.WasAborted() ? 3 : nErrors > 0 ? 1 : 0;
    record.listError = RunErrorLines(pController->GetRunLists());
    record.strTree = FormatLogTree(pController->GetLogTree(0, state.WasAborted()));

    const RunLogWritten written =
        WriteRunLogFile(strLogFolder, kWindowLogProgram, record.tmStart, FormatRunLog(record));
    if (written) {
        PruneRunLogs(strLogFolder, record.tmEnd);
    } else {
        std::fprintf(stderr, "quillfen: %s: %s\n", WindowTextOf(kTextLogNotWritten).c_str(),
                     RunLogFailureText(written).c_str());
    }
}
