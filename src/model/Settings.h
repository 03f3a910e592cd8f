#pragma once

#include "model/ConditionList.h"
#include "model/HistoryList.h"
#include "platform/FsResult.h"

#include <cstdint>
#include <string>
#include <vector>

// Everything that outlives a run of the program. The main window owns one; the loader and
// the saver never touch a window.
struct CSettings {
    CSettings();

    // [Option]
    int bTrushSync = 0;
    int bTrushRenew = 0;
    // Versions instead of removal or the trash: 1 keeps them (in strVersionsFolder, empty the
    // hidden folder at each destination's root) for nVersionDays days (0 for ever), at most
    // nVersionCount of one path (0 unlimited).
    int nKeepVersions = 0;
    int nVersionDays = 30;
    int nVersionCount = 0;
    std::string strVersionsFolder;
    int bSyncWarn = 1;
    int bSortNoGroup = 0;
    int bNoHideMain = 0;
    int nOptionMode = 0;
    int nDateMode = 0;
    int nThreads = 0; // threads of a run; 0: one per core, at most 16
    // A file whose size differs from its copy's is copied whatever its time.
    int bSizeChange = 0;
    // Symbolic links of the sources: 0 copied as links (left out where the destination holds
    // none), 1 copied as the files they point to inside the source, 2 left out.
    int nSymlinkMode = 0;

    // [Window]: the main window rectangle in screen pixels.
    int nMainLeft = 0;
    int nMainTop = 0;
    int nMainRight = 0;
    int nMainBottom = 0;
    // Column widths after the fallback to the older nLvcCol keys.
    int nNameCol = 200;
    int nFolderCol = 400;
    int nOptionCol = 36;
    int nDateCol = 100;
    int nSetLeft = 100;
    int nSetTop = 100;
    int bTopMost = 1;

    // [Group]: entry 0 is "(すべて)" and is not stored.
    std::vector<std::string> listGroup;

    // [History], each with a maximum of 8.
    CHistoryList histTo;
    CHistoryList histTarget;
    CHistoryList histExclude;

    // [Data] and the Data%.3d sections.
    CConditionList listCondition;
};

// The groups list's first entry.
inline constexpr const char* GROUP_ALL = "(すべて)";
// The most groups the window offers, "(すべて)" not counted.
inline constexpr int MAX_GROUP = 15;

// What kept a settings file call from its work; the front ends say it in their words.
enum class SettingsProblem {
    None,
    NotRead,  // the file could not be read (reason says why)
    NotSaved, // the save could not read or write the file (reason says why)
    NoMemory, // memory ran out
};

struct SettingsResult {
    SettingsProblem eProblem = SettingsProblem::None;
    FsResult reason; // what the file system said; Success where it said nothing (NoMemory)

    bool Ok() const { return eProblem == SettingsProblem::None; }
    explicit operator bool() const { return Ok(); }
};

// Loads path into settings (a missing file or key gives the defaults). nDefaultRight and
// nDefaultBottom are the main window's size as created from its template. The groups, the
// histories and the conditions are replaced by what the file holds. The counts nGroup, nTo,
// nTarget, nExclude and nData are taken as stored up to 15 groups, 8 history entries and
// 256 conditions; beyond that only up to the number of strGroup, strTo, ... keys or Data
// sections in the file (so a file of 300 sections loads 300 conditions, while a count of
// 2147483647 loads no more than the file holds). Returns false when the file exists but
// cannot be read or is not a regular file, or when memory runs out (what was read so far
// stays): NotRead or NoMemory. Each condition gets its idInFile.
SettingsResult LoadSettings(const std::string& path, CSettings& settings, int nDefaultRight,
                            int nDefaultBottom);

// Whether path can be the settings file: a regular file or nothing at all. A FIFO, a device,
// a socket or a folder is refused (NotRead). Looks without opening, so it never blocks; a
// front end calls it before it takes its lock, so that nothing waits on such a file while it
// holds the lock.
SettingsResult CheckSettingsFile(const std::string& path);

// How a save treats what the file holds besides the keys it writes.
enum class SaveMode {
    KeepOtherKeys, // keys and sections that are there and not written stay
    Fresh,         // the file holds the keys written and nothing else (the exit with Shift)
};

// Writes the whole file at once: into a temporary file beside it, renamed into place. A stamp
// that another process (a scheduled run) wrote into the file since it was read is kept: where
// a condition's idInFile finds a condition of the file with a later tmLast, that tmLast and
// the strToDrive that goes with it are written instead of the condition's own. Everything else
// is written as settings holds it, so its conditions, their order and their edits win.
// NotSaved or NoMemory on failure; the old file is then left as it was. The records are not
// freed.
SettingsResult SaveSettings(const std::string& path, const CSettings& settings,
                            SaveMode mode = SaveMode::KeepOtherKeys);

// Takes into the conditions of list the stamps that the file holds later than theirs, each
// condition found by its idInFile: tmLast and the strToDrive that goes with it, nothing else.
// *pChanged tells whether any condition changed. NotRead when the file cannot be read (a
// missing file has no stamps), NoMemory when memory runs out.
SettingsResult ReadNewerStamps(const std::string& path, CConditionList& list,
                               bool* pChanged = nullptr);

// The section of the condition at index (from 0): Data000, Data001, ..., Data1000.
std::string ConditionSectionName(long index);

// The time one condition of the file reached the end of a run. id is the condition as the
// file held it when it was read (its idInFile).
struct ConditionStamp {
    ConditionIdentity id;
    std::int64_t tmLast = 0;
    std::string strToDrive; // the drive the run found the destination on; empty: unknown
};

// Writes the stamps into the file as it is now, through the conditions' key table: only the
// tmLast keys (and strToDrive where a stamp knows the drive) change, every other key and line
// stays. Each stamp finds its section by identity, wherever the condition stands now; one
// whose condition is no longer there (renamed or removed meanwhile) is left out; with nothing
// to change the file is not rewritten. NotRead when the file cannot be read, NotSaved when it
// cannot be written.
SettingsResult SaveConditionStamps(const std::string& path,
                                   const std::vector<ConditionStamp>& stamps);
