#pragma once

#include "app/RunnerOptions.h"
#include "run/RunLogText.h"

#include <cstdint>
#include <string>
#include <vector>

class CRunController;

// What a run of quillfen-run leaves for whoever did not watch it (a timer, cron): its log file
// and, when the run needs the user, a desktop notification. A run that cannot start (the
// settings file missing or in use) leaves both as well; a plan, --list and a bad command line
// leave neither.
class CRunRecord {
public:
    // From the start of a run on, after the command line was read: nothing is recorded before.
    void Begin(const RunnerOptions& runnerOptions, std::vector<std::string> listArgument);
    bool IsActive() const { return bActive; }

    // The settings file, named in the log by its full path where it exists.
    void SetSettingsPath(const std::string& strPath);
    // An error line of the run, unescaped, as standard error has it (or would, without --json).
    void AddError(const std::string& text);
    // What the worker did: the log tree and the result line of the run that just ended.
    void SetRun(const CRunController& controller, bool bAborted, const std::string& strStatus);

    // Writes the log file, removes logs that are no longer kept, and posts the notification
    // when the options ask for one; returns nExit. A log that cannot be written is one more
    // line on standard error; a notification that cannot be posted is nothing.
    int End(int nExit);

    // Where this run's log went (empty before End, or without one).
    const std::string& GetLogPath() const { return strLogPath; }

private:
    void WriteLog();

    bool bActive = false;
    RunnerOptions options;
    RunLogRecord record;
    std::vector<std::string> listCondition; // the log tree's condition lines
    bool bRan = false;
    std::string strLogPath;
};

// The one record of this process, which PrintRunnerError feeds.
CRunRecord& RunRecord();

// Whether a run that ended with exit status nExit posts a notification: with Errors, runs that
// failed or were refused (1, 2, 4) do, a success or an abort (the user's own doing, or the
// session ending) does not.
bool ShouldNotify(NotifyMode mode, int nExit);

// The notification's text: the result line, the conditions concerned (with errors, only those
// that did not succeed; at most five and how many more), and the log file.
std::string RunNotificationBody(const std::string& strStatus,
                                const std::vector<std::string>& listCondition, bool bFailedOnly,
                                const std::string& strLogPath);

// What a run that could not start was asked to run: "グループ: 日次", "条件: 文書, 写真" or
// "すべての条件".
std::string SelectionText(const RunnerOptions& options);
