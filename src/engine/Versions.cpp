/*
 * Moves files that a run replaces or removes into a folder named after the run, records what the
 * run added, and later lists and prunes those folders. During a run, Keep, KeepFolder and
 * NoteAdded share the open handles and the noted lines under m_mutex. Folders are made when first
 * needed; Finish writes the record and closes the handles, so it comes last. Runs are found again
 * by parsing folder names as times. PruneVersions takes that list oldest first, drops runs by age,
 * then goes through the rest from the newest to limit the versions of a path.
 */
#include "engine/Versions.h"

#include "engine/DestFolders.h"
#include "engine/FolderChain.h"
#include "engine/FolderTree.h"
#include "platform/DateTimeText.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <unordered_map>

namespace {

// Opens (making it when missing) name inside parent, never through a symlink.
FsResultOr<CFolderHandle> MakeAndOpen(IFileSystem& fs, FsHandle parent, const std::string& name) {
    // Making comes first, without a look beforehand: EEXIST covers a folder from an earlier run or
    // one made meanwhile. If the name is taken by something else, the open below reports it.
    if (FsResult made = fs.MakeFolderAt(parent, name, 0700); !made && made.nCode != EEXIST) {
        return made;
    }
    return fs.OpenFolderAt(parent, name);
}

// "2024-03-05 142530" has 17 characters; the length test keeps out other spellings of a time that
// the parser might accept.
bool IsRunName(const std::string& name, std::int64_t& tmRun) {
    return name.size() == 17 && ParseLocalDateTime(name, tmRun);
}

// Removes name inside parent with everything below it; never through a symlink. The first
// failure is returned, the rest goes on.
FsResult RemoveTreeAt(IFileSystem& fs, FsHandle parent, const std::string& name) {
    const FsResultOr<FsStat> looked = fs.StatAt(parent, name);
    if (!looked) {
        return looked.Result();
    }
    // Nothing to remove counts as success, so PruneByDays can ask for a record that was not
    // written.
    if (looked->type == FsType::Missing) {
        return FsResult::Success();
    }
    // Files and links go by name, which also lets PruneByDays remove a run's record with this
    // function.
    if (looked->type != FsType::Folder) {
        return fs.RemoveFileAt(parent, name);
    }
    // The inner block closes the folder's handle before the folder itself is removed. The
    // recursion holds one handle open per level.
    FsResult first;
    {
        FsResultOr<CFolderHandle> folder = fs.OpenFolderAt(parent, name);
        if (!folder) {
            return folder.Result();
        }
        const FsListing listing = fs.ReadFolder(*folder);
        // A listing that broke off is noted as the failure, but the entries it did return are
        // still removed.
        first = listing.result;
        for (const FsDirEntry& item : listing.entries) {
            FsResult result = RemoveTreeAt(fs, *folder, item.strName);
            if (first && !result) {
                first = result;
            }
        }
    }
    // Tried even after a failure below. The earlier failure is the one returned, since "not empty"
    // here would hide its cause.
    FsResult removed = fs.RemoveFolderAt(parent, name);
    return first ? removed : first;
}

// Every file below folder with its path relative to it.
void CollectFiles(IFileSystem& fs, FsHandle folder, const std::string& rel,
                  std::vector<std::string>& out) {
    // Folders that cannot be opened or read add nothing and raise no error. Paths leave out the
    // run's name, so the same file has the same path in different runs, which PruneByCount relies
    // on.
    for (const FsDirEntry& item : fs.ReadFolder(folder).entries) {
        const std::string path = JoinPath(rel, item.strName);
        if (item.stat.type == FsType::Folder) {
            if (FsResultOr<CFolderHandle> sub = fs.OpenFolderAt(folder, item.strName)) {
                CollectFiles(fs, *sub, path, out);
            }
        } else if (item.stat.type == FsType::File || item.stat.type == FsType::Symlink) {
            out.push_back(path);
        }
    }
}

// The record of one run: the paths it added (folders end in "/").
std::vector<std::string> ReadRecord(IFileSystem& fs, FsHandle versions, const std::string& run) {
    std::vector<std::string> paths;
    const FsResultOr<std::string> record = fs.ReadFileAt(versions, run + kAddedRecordSuffix);
    // A run without a readable record counts as having added nothing.
    if (!record) {
        return paths;
    }
    const std::string& text = *record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string path;
        // A damaged or empty line is dropped alone; the lines after it are still read.
        if (UnescapeRecordLine(std::string_view(text).substr(start, end - start), path)) {
            paths.push_back(std::move(path));
        }
        start = end + 1;
    }
    return paths;
}

} // namespace

std::string VersionsPathFor(const std::string& destRoot, const std::string& strFolder,
                            const std::string& conditionName) {
    if (strFolder.empty()) {
        return JoinPath(destRoot, kVersionsFolderName);
    }
    // The name must stay one folder directly below strFolder: "work/home" becomes "work_home",
    // ".." becomes "_..", and an empty name "_".
    std::string name = conditionName.empty() ? std::string("_") : conditionName;
    std::replace(name.begin(), name.end(), '/', '_');
    if (name == "." || name == "..") {
        name = "_" + name;
    }
    return JoinPath(strFolder, name);
}

// The backslash is escaped too; otherwise a name holding a real backslash followed by "n" would
// read back as a line break.
std::string EscapeRecordLine(std::string_view relPath) {
    std::string out;
    out.reserve(relPath.size());
    for (char c : relPath) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// False for an empty line, a lone backslash at the end or an unknown escape; relPath may then hold
// the part decoded so far.
bool UnescapeRecordLine(std::string_view line, std::string& relPath) {
    relPath.clear();
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            relPath += line[i];
            continue;
        }
        if (++i == line.size()) {
            return false;
        }
        switch (line[i]) {
        case '\\':
            relPath += '\\';
            break;
        case 'n':
            relPath += '\n';
            break;
        case 'r':
            relPath += '\r';
            break;
        default:
            return false;
        }
    }
    return !relPath.empty();
}

// Opens and makes nothing, so a run that keeps and adds nothing leaves no folder behind.
CVersionStore::CVersionStore(IFileSystem& fs, std::string destRoot, std::string versionsPath,
                             bool bAtRoot, std::string runName)
    : m_fs(fs), m_destRoot(std::move(destRoot)), m_versionsPath(std::move(versionsPath)),
      m_bAtRoot(bAtRoot), m_runName(std::move(runName)) {}

// Closes the handles but writes no record: what NoteAdded collected is lost unless Finish ran.
CVersionStore::~CVersionStore() = default;

void CVersionStore::CloseAll() {
    m_open.clear();
    m_versions.Close();
}

// Call with m_mutex held. The "" entry in m_open marks the run's folder as open, so later calls
// return at once.
FsResult CVersionStore::OpenRunFolder() {
    if (m_open.count("")) {
        return FsResult::Success();
    }
    // The versions folder may already be open from a call that failed at the run's folder; only
    // that step is then repeated.
    if (!m_versions.IsOpen()) {
        if (m_bAtRoot) {
            FsResultOr<CFolderHandle> root = m_fs.OpenFolder(m_destRoot);
            if (!root) {
                return root.Result();
            }
            FsResultOr<CFolderHandle> opened = MakeAndOpen(m_fs, *root, kVersionsFolderName);
            if (!opened) {
                return FsResult::Error(opened.Result().nCode, m_versionsPath);
            }
            m_versions = std::move(opened).Value();
        } else {
            // The result is not looked at, because the open that follows decides.
            CreateFolderPath(m_fs, m_versionsPath, 0700); // a folder already there is fine
            FsResultOr<CFolderHandle> opened = m_fs.OpenFolder(m_versionsPath);
            if (!opened) {
                return opened.Result();
            }
            m_versions = std::move(opened).Value();
        }
    }
    FsResultOr<CFolderHandle> run = MakeAndOpen(m_fs, m_versions, m_runName);
    if (!run) {
        return FsResult::Error(run.Result().nCode, JoinPath(m_versionsPath, m_runName));
    }
    m_open.emplace("", std::move(run).Value());
    return FsResult::Success();
}

FsResultOr<FsHandle> CVersionStore::OpenFolderFor(std::string_view relFolder) {
    if (FsResult opened = OpenRunFolder(); !opened) {
        return opened;
    }
    // Descriptors stay bounded: the folders of a large tree are opened again when needed.
    constexpr std::size_t kOpenMax = 64;
    // Done before the walk down, so no handle the walk is using gets closed. The "" entry stays,
    // as at("") below and OpenRunFolder depend on it.
    if (m_open.size() > kOpenMax) {
        for (auto it = m_open.begin(); it != m_open.end();) {
            if (it->first.empty()) {
                ++it;
                continue;
            }
            it = m_open.erase(it);
        }
    }
    std::string path;
    FsHandle parent = m_open.at("");
    // For "a/b" the keys are "a" and "a/b", each opened from its parent's handle. Adding to a
    // std::map moves no other element, so parent stays valid.
    for (const std::string& name : SplitNames(relFolder)) {
        path = JoinPath(path, name);
        auto it = m_open.find(path);
        if (it == m_open.end()) {
            FsResultOr<CFolderHandle> opened = MakeAndOpen(m_fs, parent, name);
            if (!opened) {
                return FsResult::Error(opened.Result().nCode,
                                       JoinPath(JoinPath(m_versionsPath, m_runName), path));
            }
            it = m_open.emplace(path, std::move(opened).Value()).first;
        }
        parent = it->second;
    }
    // The store still owns this handle, and a later call may close it: callers use it before they
    // release m_mutex.
    return parent;
}

std::string CVersionStore::Relative(const std::string& path) const {
    if (path.size() <= m_destRoot.size() || path.compare(0, m_destRoot.size(), m_destRoot) != 0) {
        return {};
    }
    // Skipping slashes gives the same result for a root with or without one at its end: "/docs"
    // below "/" is "docs", as is "/mnt/b/docs" below "/mnt/b".
    std::size_t start = m_destRoot.size();
    while (start < path.size() && path[start] == '/') {
        ++start;
    }
    return path.substr(start);
}

FsResult CVersionStore::Keep(FsHandle folder, const std::string& name,
                             const std::string& folderPath) {
    const std::string relFolder = Relative(folderPath);
    const FsResultOr<FsStat> old = m_fs.StatAt(folder, name);
    if (!old) {
        return old.Result();
    }
    // Checked before the lock and before any folder is made, so a new file costs no run folder.
    if (old->type == FsType::Missing) {
        return FsResult::Success();
    }
    // Held through the move, since another thread's OpenFolderFor could otherwise close target.
    std::lock_guard lock(m_mutex);
    const FsResultOr<FsHandle> opened = OpenFolderFor(relFolder);
    if (!opened) {
        return opened.Result();
    }
    const FsHandle target = *opened;
    FsResult moved = m_fs.MoveAt(folder, name, target, name);
    if (!moved && moved.nCode == EXDEV) {
        // A versions folder on another drive: the one case that copies, then removes.
        const std::string path = JoinPath(folderPath, name);
        const FsSource from{folder, name, path, FsModes::Kept};
        moved = m_fs.CopyFileTo(from, target, name, nullptr, nullptr);
        // The original goes only once its copy succeeded; a failed copy leaves it in place.
        if (moved) {
            moved = m_fs.RemoveFileAt(folder, name);
        }
    }
    if (moved) {
        ++m_nKept;
    }
    return moved;
}

FsResult CVersionStore::KeepFolder(const std::string& path) {
    std::lock_guard lock(m_mutex);
    return OpenFolderFor(Relative(path)).Result();
}

void CVersionStore::NoteAdded(const std::string& path, bool bFolder) {
    std::string line = EscapeRecordLine(Relative(path));
    if (bFolder) {
        line += '/';
    }
    std::lock_guard lock(m_mutex);
    m_added.push_back(std::move(line));
}

// Call once, after the copy threads are done: m_added is not emptied, so a second call would
// append the same lines again.
FsResult CVersionStore::Finish() {
    std::lock_guard lock(m_mutex);
    if (m_added.empty() && m_nKept.load() == 0) {
        CloseAll();
        return FsResult::Success();
    }
    FsResult result = OpenRunFolder();
    if (result) {
        // Another condition's or run's record of the same second stays: this one follows it.
        std::string text = m_fs.ReadFileAt(m_versions, m_runName + kAddedRecordSuffix).ValueOr({});
        // Without this, the first new path would run on from an unfinished last line.
        if (!text.empty() && text.back() != '\n') {
            text += '\n';
        }
        for (const std::string& line : m_added) {
            text += line;
            text += '\n';
        }
        result = m_fs.WriteFileAt(m_versions, m_runName + kAddedRecordSuffix, text);
    }
    CloseAll();
    return result;
}

FsResult ListVersionRuns(IFileSystem& fs, const std::string& versionsPath,
                         std::vector<VersionRun>& out, bool bCount) {
    out.clear();
    const FsResultOr<CFolderHandle> versions = fs.OpenFolder(versionsPath);
    if (!versions) {
        // No versions folder yet means no runs, not an error.
        return versions.Result().nCode == ENOENT ? FsResult::Success() : versions.Result();
    }
    const FsListing listing = fs.ReadFolder(*versions);
    FsResult result = listing.result;
    for (const FsDirEntry& item : listing.entries) {
        VersionRun run;
        // The type test leaves out the records, which are files beside the run folders.
        if (item.stat.type != FsType::Folder || !IsRunName(item.strName, run.tmRun)) {
            continue;
        }
        run.strName = item.strName;
        // Counting reads each run's whole tree, so callers that need only names and times pass
        // false and the counts stay 0.
        if (bCount) {
            if (FsResultOr<CFolderHandle> folder = fs.OpenFolderAt(*versions, item.strName)) {
                std::vector<std::string> files;
                CollectFiles(fs, *folder, "", files);
                run.nFiles = static_cast<int>(files.size());
            }
            run.nAdded = static_cast<int>(ReadRecord(fs, *versions, item.strName).size());
        }
        out.push_back(std::move(run));
    }
    std::sort(out.begin(), out.end(), [](const VersionRun& a, const VersionRun& b) {
        return a.tmRun != b.tmRun ? a.tmRun < b.tmRun : a.strName < b.strName;
    });
    return result;
}

std::string VersionRunTimeText(const VersionRun& run) {
    std::tm local{};
    return ToLocalTime(run.tmRun, local) ? FormatTm("%Y-%m-%d %H:%M:%S", local) : run.strName;
}

FsResult ListVersionRunTimes(IFileSystem& fs, const std::vector<std::string>& versionsPaths,
                             std::vector<VersionRun>& out) {
    out.clear();
    FsResult first = FsResult::Success();
    for (const std::string& path : versionsPaths) {
        std::vector<VersionRun> runs;
        FsResult listed = ListVersionRuns(fs, path, runs, false);
        if (first && !listed) {
            first = listed;
        }
        out.insert(out.end(), runs.begin(), runs.end());
    }
    // Equal times must be neighbours for std::unique, which keeps the first of them: the one with
    // the smaller name.
    std::sort(out.begin(), out.end(), [](const VersionRun& a, const VersionRun& b) {
        return a.tmRun != b.tmRun ? a.tmRun > b.tmRun : a.strName < b.strName;
    });
    out.erase(
        std::unique(out.begin(), out.end(),
                    [](const VersionRun& a, const VersionRun& b) { return a.tmRun == b.tmRun; }),
        out.end());
    return first;
}

namespace {

// Keeps the first failure of several steps; the rest go on.
void NoteFirst(FsResult& first, FsResult result) {
    if (first && !result) {
        first = std::move(result);
    }
}

// Removes the run folders (and their records) older than nDays before tmNow; the others are
// returned in kept, oldest first.
FsResult PruneByDays(IFileSystem& fs, FsHandle versions, const std::vector<VersionRun>& runs,
                     std::int64_t tmNow, int nDays, std::vector<VersionRun>& kept) {
    FsResult first = FsResult::Success();
    constexpr std::int64_t kDay = std::int64_t{24} * 60 * 60;
    for (const VersionRun& run : runs) {
        // Days are spans of 24 hours, not calendar days: with nDays 30 the limit is 2,592,000
        // seconds, and a run exactly that old stays.
        if (nDays > 0 && run.tmRun < tmNow - nDays * kDay) {
            NoteFirst(first, RemoveTreeAt(fs, versions, run.strName));
            NoteFirst(first, RemoveTreeAt(fs, versions, run.strName + kAddedRecordSuffix));
        } else {
            // Keeps the order of runs, oldest first, which PruneByCount reads backwards.
            kept.push_back(run);
        }
    }
    return first;
}

// Removes the file at rel below a run's folder, walking down without following symlinks.
FsResult RemoveVersionAt(IFileSystem& fs, FsHandle folder, const std::string& rel) {
    const std::vector<std::string> names = SplitNames(rel);
    CFolderChain chain(fs);
    FsStat st;
    // The chain takes over the handle it is given, so it gets one of its own; the caller goes on
    // using folder for further files.
    FsResultOr<CFolderHandle> self = fs.OpenFolderAt(folder, ".");
    if (!self) {
        return FsResult::Success();
    }
    chain.AdoptRoot(std::move(self).Value(), st);
    // The last name is the file: for "a/b/c.txt" the chain goes into "a" and "b", then "c.txt" is
    // removed there.
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        chain.Push(names[i], 0, 0);
    }
    // With no folder open at the end of the way, the file is left and no failure is reported.
    if (chain.Top() == kNoHandle) {
        return FsResult::Success();
    }
    return fs.RemoveFileAt(chain.Top(), names.back());
}

// Newest first: the first nCount versions of each path stay, the older ones go.
FsResult PruneByCount(IFileSystem& fs, FsHandle versions, const std::vector<VersionRun>& kept,
                      int nCount) {
    FsResult first = FsResult::Success();
    std::unordered_map<std::string, int> seen;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const FsResultOr<CFolderHandle> folder = fs.OpenFolderAt(versions, it->strName);
        if (!folder) {
            continue;
        }
        std::vector<std::string> files;
        CollectFiles(fs, *folder, "", files);
        for (const std::string& rel : files) {
            // With nCount 2 and a path in three runs, the newest counts 1, the next 2, and the
            // oldest reaches 3 and is removed. Only files go; the run's folders and record remain.
            if (++seen[rel] > nCount) {
                NoteFirst(first, RemoveVersionAt(fs, *folder, rel));
            }
        }
    }
    return first;
}

} // namespace

FsResult PruneVersions(IFileSystem& fs, const std::string& versionsPath, std::int64_t tmNow,
                       const VersionLimits& limits) {
    std::vector<VersionRun> runs;
    if (FsResult listed = ListVersionRuns(fs, versionsPath, runs, false); !listed) {
        return listed;
    }
    // Also the way out for a missing versions folder, which lists as empty but would fail to open
    // below.
    if (runs.empty()) {
        return FsResult::Success();
    }
    const FsResultOr<CFolderHandle> versions = fs.OpenFolder(versionsPath);
    if (!versions) {
        return versions.Result();
    }
    std::vector<VersionRun> kept;
    // Age goes first, so the count covers only the versions in the runs that remain. A failure
    // here does not hold up the second step.
    FsResult first = PruneByDays(fs, *versions, runs, tmNow, limits.nDays, kept);
    if (limits.nCount > 0) {
        NoteFirst(first, PruneByCount(fs, *versions, kept, limits.nCount));
    }
    return first;
}
