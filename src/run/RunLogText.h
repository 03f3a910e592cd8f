#pragma once

#include "engine/Worker.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The text of a run's log file, the same for the window and quillfen-run: a few lines about the
// run, the failures with their reasons, then the log tree as `quillfen-run --log` prints it.

// A log file never grows past this: what does not fit is left out, and the file says so.
inline constexpr std::size_t kMaxRunLogBytes = std::size_t{16} << 20;

struct RunLogRecord {
    std::string strProgram; // "quillfen-run" or "quillfen"
    std::int64_t tmStart = 0;
    std::int64_t tmEnd = 0;
    std::string strSettingsPath;
    std::vector<std::string> listArgument; // the runner's command line; empty for the window
    std::string strStatus;                 // the result line, or why the run could not start
    int nExit = 0;                         // as quillfen-run's exit status says it
    std::vector<std::string> listError;    // one line each, with its reason
    std::string strTree;                   // FormatLogTree's text; empty when nothing ran
};

// The file's text. Every name, path and argument is escaped as the runner prints them, so each
// line stays one line and nothing reaches a terminal raw (the file is read with less).
std::string FormatRunLog(const RunLogRecord& record, std::size_t nMaxBytes = kMaxRunLogBytes);

// The failure lines of a run: each refused condition, then every failure as "path: reason".
std::vector<std::string> RunErrorLines(const CRunLists& lists);

// "2026-12-20 02:30:00 +0900": a moment in local time with its offset.
std::string FormatLogTime(std::int64_t tmWhen);
