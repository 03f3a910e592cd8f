#pragma once

#include "platform/FsResult.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The log files of runs: one file a run, in one folder for the window and quillfen-run, named
// by the run's start in local time and the program, so that they sort by date:
//   2026-12-20T023000-quillfen-run.log, 2026-12-20T101500-quillfen.log
// Only names of exactly this form (and the hidden temporary files they are written through)
// are ever removed from the folder.

inline constexpr const char* kRunnerLogProgram = "quillfen-run";
inline constexpr const char* kWindowLogProgram = "quillfen";

// A file is kept while either rule keeps it: among the newest 100, or younger than 90 days.
inline constexpr std::size_t kKeepRunLogs = 100;
inline constexpr std::int64_t kKeepRunLogSeconds = std::int64_t{90} * 24 * 60 * 60;

// The folder: $XDG_STATE_HOME/quillfen/logs, or ~/.local/state/quillfen/logs when that is unset
// or not absolute.
std::string ChooseRunLogFolder(const std::string& strXdgStateHome, const std::string& strHome);
// The folder of this process (from its environment); asking creates nothing.
std::string GetRunLogFolder();

// The name of the log of a run of strProgram that started at tmStart (seconds since 1970).
std::string RunLogFileName(std::int64_t tmStart, const std::string& strProgram);
// Whether name is such a name, of either program.
bool IsRunLogFileName(std::string_view name);

// Why a run's log was not written.
enum class RunLogFailure {
    None,
    Folder,     // the folder could not be made (result: its errno and the folder)
    Write,      // the file could not be written (result: the file system's failure)
    NoFreeName, // every second's name was taken (result: the folder)
};

// How the write of a run's log went: the file written, or the failure and its cause.
struct RunLogWritten {
    RunLogFailure eFailure = RunLogFailure::None;
    FsResult result;
    std::string strPath; // the file, when written

    bool Ok() const { return eFailure == RunLogFailure::None; }
    explicit operator bool() const { return Ok(); }
};

// Writes text as the log of a run that started at tmStart into strFolder, making the folder
// (mode 0700) when missing. The file is private (0600), written whole or not at all and not
// waited for on the disk; when another run took the second's name, the next free second names
// it.
[[nodiscard]] RunLogWritten WriteRunLogFile(const std::string& strFolder,
                                            const std::string& strProgram, std::int64_t tmStart,
                                            const std::string& text);

// Removes the run logs of strFolder that neither rule keeps, the newest counted by the start in
// their names, and temporary files of writes that never finished, after a day. Returns how many
// went.
int PruneRunLogs(const std::string& strFolder, std::int64_t tmNow, std::size_t nKeep = kKeepRunLogs,
                 std::int64_t nKeepSeconds = kKeepRunLogSeconds);

// The log of the newest run in strFolder (full path), or empty when there is none.
std::string FindLatestRunLog(const std::string& strFolder);
