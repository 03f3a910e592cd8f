#pragma once

#include "app/RunnerTally.h"
#include "model/BackupCondition.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CRunNotes;

// The machine-readable output of quillfen-run --json: one JSON object per line on standard
// output, each with an "event" member, written and flushed as the run goes. Members are only
// ever added, never renamed or removed, so scripts keep working; "version" in the "start"
// event says which set they can rely on. Texts are UTF-8; a byte that is not valid UTF-8 (a
// file name in another encoding) becomes U+FFFD. The manual page quillfen-run(1) documents
// every event.
class CJsonReporter {
public:
    // 2: "failed" names the path of the side that failed and carries "source", "dest", "side"
    // and "code"; "condition_end" always carries "complete"; "start" names the settings file
    // by its absolute path.
    // 3: the mode "verify": the phase "compare", "failed" with the action "verify" and
    // "repaired", and "condition_end" with "verified", "differing", "repaired", "unchecked";
    // "warning" carries "kind" and "count", and a condition's warnings (what it left out)
    // come before its "condition_end".
    inline static constexpr int VERSION = 3;

    explicit CJsonReporter(std::FILE* pOut = stdout) : out(pOut) {}

    // The settings file is in use; the run waits up to nWaitSeconds for it.
    void Waiting(const std::string& strHolder, long nHolderPid, long nWaitSeconds);
    // Nothing ran: bad usage, the settings file in use or unreadable, an unknown name.
    void Error(int nExit, const std::string& strReason, const std::string& strMessage);
    // strMode: "backup", "plan", "restore" or "verify".
    void Start(const std::string& strSettings, const std::string& strMode, std::size_t nCount);
    // nIndex: the condition's position in the settings file, as --list numbers it.
    void ConditionBegin(int nIndex, const BackupCondition& condition);
    // strPhase: "verify" (the scans), "compare" (a verify run reads its pairs), "remove" or
    // "copy"; the phase's files and bytes (0 for verify).
    void Phase(int nIndex, const std::string& strPhase, std::int64_t nFiles, std::int64_t nBytes);
    // A "failed" event for every entry that failed, a "warning" for each kind of warning the
    // condition has, then "condition_end" with the counts.
    // nErrors: the errors this condition added to the run's count.
    // Each "failed" carries the reason the run kept for it (notes) and the path that failed.
    // bComplete false: the condition was refused or stopped before its end ("complete":
    // false, counts so far).
    void ConditionEnd(int nIndex, const BackupCondition& condition, const CFolderTree& source,
                      const CFolderTree& dest, int nErrors, bool bPlan, const CRunNotes& notes,
                      bool bComplete = true);
    // Something the user should know that is no failure of an entry: strKind names it for
    // scripts, nCount says how many entries it concerns.
    void Warning(int nIndex, const std::string& strMessage, const std::string& strKind,
                 std::int64_t nCount);
    // The last line of every run that started. strStatus: "success", "errors" or "aborted".
    void Done(const std::string& strStatus, int nErrors, int nExit, const std::string& strText);

private:
    void Write(const std::string& line);

    std::FILE* out;
    bool bVerify = false; // the run started in the mode "verify"
};
