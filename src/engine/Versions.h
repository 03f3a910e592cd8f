#pragma once

#include "platform/FileSystem.h"
#include "platform/Translation.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CFolderTree;
#include "engine/Pattern.h"
struct RunContext;

// What a run does with the old version of a file it replaces and with what synchronisation
// removes, when it keeps versions instead of removing them or moving them to the trash.
enum class VersionKeeping { Off, Keep };

// The default versions folder, at the destination's root. Scans leave a folder of this name
// at the root of either tree out, whatever the options, so that no comparison,
// synchronisation, plan or restore ever sees it.
inline constexpr const char* kVersionsFolderName = ".quillfen-versions";
// Beside each run's folder: the record of what that run added ("<run name>" + this).
inline constexpr const char* kAddedRecordSuffix = ".added";
// Why an old version was kept in place and its update failed.
inline constexpr const char* kReasonVersionPrefix = TR_NOOP("以前の版を保存できません: ");

struct VersionLimits {
    int nDays = 30; // run folders older than this many days go; 0 or less keeps them all
    int nCount = 0; // versions of one path kept at most; 0 unlimited
};

// The versions folder of a destination: strFolder empty is the hidden folder at its root;
// a folder the user names holds one folder per condition (its name, "/" made "_").
std::string VersionsPathFor(const std::string& destRoot, const std::string& strFolder,
                            const std::string& conditionName);

// One line of a record: a relative path, "\\" and line breaks escaped; a folder ends in "/".
std::string EscapeRecordLine(std::string_view relPath);
bool UnescapeRecordLine(std::string_view line, std::string& relPath);

// The versions of one run of one condition: the old versions it replaces or removes are moved
// (renamed, never copied where a rename works) into <versions>/<run name>/<relative path>, and
// what it adds is recorded. Folders there are made from the versions folder's handle, one level
// at a time, never through a symlink. Used by the copy threads at once.
class CVersionStore {
public:
    // destRoot: the destination root; versionsPath: from VersionsPathFor; bAtRoot: it is the
    // hidden folder directly inside destRoot (opened from destRoot's handle).
    CVersionStore(IFileSystem& fs, std::string destRoot, std::string versionsPath, bool bAtRoot,
                  std::string runName);
    ~CVersionStore();
    CVersionStore(const CVersionStore&) = delete;
    CVersionStore& operator=(const CVersionStore&) = delete;

    // Moves the file or symlink name inside folder (folderPath: that folder's path, at or
    // below the destination root) into the run's tree. Nothing there: success.
    FsResult Keep(FsHandle folder, const std::string& name, const std::string& folderPath);
    // Makes the destination folder path a folder of the run's tree (a removed folder keeps
    // its place, also when empty).
    FsResult KeepFolder(const std::string& path);
    // Notes the destination path (a folder when bFolder) as added by this run.
    void NoteAdded(const std::string& path, bool bFolder);
    // Writes the record beside the run's folder when anything was kept or added.
    FsResult Finish();
    int KeptCount() const { return m_nKept.load(); }
    const std::string& Path() const { return m_versionsPath; }

private:
    // A destination path relative to the root ("" the root itself).
    std::string Relative(const std::string& path) const;
    FsResult OpenRunFolder();
    // The run's folder relFolder, opened (made where missing) and kept open by the store.
    FsResultOr<FsHandle> OpenFolderFor(std::string_view relFolder);
    void CloseAll();

    IFileSystem& m_fs;
    std::string m_destRoot;
    std::string m_versionsPath;
    bool m_bAtRoot;
    std::string m_runName;
    std::mutex m_mutex;
    CFolderHandle m_versions;
    // The run's folders opened so far, by relative path ("" the run's folder itself).
    std::map<std::string, CFolderHandle> m_open;
    std::vector<std::string> m_added;
    std::atomic<int> m_nKept{0};
};

// One run folder of a versions folder.
struct VersionRun {
    std::string strName; // "YYYY-MM-DD HHMMSS"
    std::int64_t tmRun = 0;
    int nFiles = 0; // versions it holds
    int nAdded = 0; // paths its record names
};

// The run folders of versionsPath, oldest first (a missing folder: none). Names that are not
// run names are left out.
FsResult ListVersionRuns(IFileSystem& fs, const std::string& versionsPath,
                         std::vector<VersionRun>& out, bool bCount = true);

// A run's time as --as-of takes it and the windows show it: local "YYYY-MM-DD HH:MM:SS" (the
// folder's name where the time cannot be made local).
std::string VersionRunTimeText(const VersionRun& run);

// The runs that hold versions in any of versionsPaths, newest first, one per time: the points
// a restore can go back to. A folder that cannot be read adds nothing; its error is returned.
FsResult ListVersionRunTimes(IFileSystem& fs, const std::vector<std::string>& versionsPaths,
                             std::vector<VersionRun>& out);

// Removes run folders (and their records) older than limits.nDays before tmNow, then of each
// path the oldest versions beyond limits.nCount. Touches nothing outside versionsPath.
FsResult PruneVersions(IFileSystem& fs, const std::string& versionsPath, std::int64_t tmNow,
                       const VersionLimits& limits);

// Turns the scanned backup tree into the backup as it was at tmAsOf: for each path, the
// oldest version saved by a run after tmAsOf, else the backup's own file; paths those runs
// record as added are left out. The entries taken from versions are read from there by Copy.
// False when aborted or the versions could not be read (reason says why).
bool ApplyAsOf(const RunContext& ctx, CFolderTree& backup, const std::string& versionsPath,
               std::int64_t tmAsOf, const CPatternList* pTargets, const CPatternList* pExcludes,
               std::string& reason);
