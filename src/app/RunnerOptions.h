#pragma once

#include "model/BackupCondition.h"
#include "model/ConditionList.h"
#include "run/RestoreOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// When a run posts a desktop notification: never, when it needs the user (errors, a refusal),
// or after every run.
enum class NotifyMode { Never, Errors, Always };

// The command line of quillfen-run, parsed but not yet acted on. Every check that needs only
// the arguments happens in ParseRunnerOptions; every check that needs the settings file
// happens in SelectConditions, so that a bad command line never touches the disk.
struct RunnerOptions {
    std::string strSettings; // empty: the program's own settings file
    int bPlan = 0;
    int bLog = 0;
    int bQuiet = 0;
    int bYes = 0;
    int bNo = 0;
    int bAll = 0;
    int bList = 0;
    int bRestore = 0;
    int bUseTarget = 0;
    int bUseExclude = 0;
    int bUseSync = 0;
    int bHelp = 0;
    int bVersion = 0;
    int bGroup = 0;
    // A destination on another drive than last time: that drive from now on, and run.
    int bAcceptDrive = 0;
    int bJson = 0;          // events as JSON lines on standard output, nothing else there
    long nWait = 0;         // seconds to wait for a settings file in use; 0 fails at once
    int nThreads = -1;      // threads of the run: -1 the setting nThreads, 0 one per core
    std::string strLogFile; // the run's log file; empty: a new file in the logs folder
    int bNoLogFile = 0;     // the run writes no log file
    NotifyMode nNotify = NotifyMode::Errors;
    int bNotifyGiven = 0;  // --notify was on the command line
    int nSymlinkMode = -1; // --symlinks: -1 the setting nSymlinkMode, else 0 keep, 1 follow, 2 skip
    std::string strGroup;
    std::vector<std::string> listName;
    // Versions: kept for this run whatever the settings say; the runs that hold versions of
    // the named conditions listed; a restore as of a date (tmAsOf, -1 the latest backup).
    int bKeepVersions = 0;
    int bListVersions = 0;
    std::int64_t tmAsOf = -1;

    int bVerify = 0;     // compare the contents of the pairs the compare rule calls equal
    int bRepair = 0;     // with --verify: copy the files that differ again
    int bSizeChange = 0; // a size difference counts as a change (whatever the setting says)
};

// Parses the arguments after the program name through the option table (RunnerOptionTable.h).
// Returns false with a message on bad usage.
bool ParseRunnerOptions(const std::vector<std::string>& args, RunnerOptions& options,
                        std::string& error);

// Picks the conditions to run, in settings order: every condition whose strName equals one
// of the names, every condition, or every condition of the named group (listGroup as the
// settings hold it, entry 0 being "(すべて)"). A name or group that matches nothing is an
// error and selects nothing.
bool SelectConditions(const CConditionList& listCondition,
                      const std::vector<std::string>& listGroup, const RunnerOptions& options,
                      std::vector<const BackupCondition*>& selected, std::string& error);

// The restore choices of --use-target, --use-exclude and --use-sync.
RestoreOptions RestoreOptionsFrom(const RunnerOptions& options);

// Turns a run copy into its restore: source and destination exchanged, patterns and
// synchronisation dropped unless --use-target, --use-exclude or --use-sync keeps them.
void AdjustForRestore(BackupCondition& copy, const RunnerOptions& options);

// One line of --list, without its line break: fields separated by tabs. strDateTime is the
// last run as local text (empty when never run). Texts are escaped with EscapeForPrint, so a
// line always stands for one condition and a tab only ever separates fields.
std::string FormatListLine(int index, const BackupCondition& condition,
                           const std::vector<std::string>& listGroup,
                           const std::string& strDateTime);

// The answer typed at the sync question: IDYES, IDNO, IDCANCEL, or 0 when not understood.
int ParseSyncAnswer(std::string_view line);
