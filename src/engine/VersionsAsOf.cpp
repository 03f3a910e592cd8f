#include "engine/FolderTree.h"
#include "engine/RunNotes.h"
#include "engine/Versions.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>

namespace {

// The runs after the date, oldest first: their version trees and what each added.
struct LaterRuns {
    std::vector<std::unique_ptr<CFolderTree>> listTree;
    std::vector<std::unordered_set<std::string>> listAdded;
};

// What a path was at the date, told by the first of the later runs that touched it.
enum class Then { Current, LeftOut, FileVersion, FolderVersion };

struct Verdict {
    Then eThen = Then::Current;
    std::size_t nRun = 0;
};

Verdict Decide(const LaterRuns& runs, const std::vector<const CFolderTree*>& levels,
               const std::string& path, std::string_view name) {
    for (std::size_t r = 0; r < levels.size(); ++r) {
        if (runs.listAdded[r].count(path) || runs.listAdded[r].count(path + "/")) {
            return {Then::LeftOut, r};
        }
        const FileEntry* version = levels[r] ? levels[r]->FindName(name) : nullptr;
        if (version) {
            // A run's folder holds a folder only where one stood before that run.
            return {version->IsFolder() ? Then::FolderVersion : Then::FileVersion, r};
        }
    }
    return {};
}

std::vector<const CFolderTree*> SubLevels(const std::vector<const CFolderTree*>& levels,
                                          std::string_view name) {
    std::vector<const CFolderTree*> out;
    out.reserve(levels.size());
    for (const CFolderTree* level : levels) {
        const FileEntry* entry = level ? level->FindName(name) : nullptr;
        out.push_back(entry && entry->IsFolder() ? entry->pSubTree.get() : nullptr);
    }
    return out;
}

// Files here and below into each folder's nFileCount, summed as the walk leaves each folder.
void CountFiles(CFolderTree& root) {
    struct Pass : CIntoEveryFolder<CFolderTree> {
        static WalkStep Enter(CTreeWalk<CFolderTree>& walk) {
            CFolderTree& tree = walk.Folder();
            tree.nFileCount = static_cast<int>(
                std::count_if(tree.listEntry.begin(), tree.listEntry.end(),
                              [](const FileEntry& entry) { return !entry.IsFolder(); }));
            return WalkStep::Next;
        }
        static WalkStep Leave(CTreeWalk<CFolderTree>& walk) {
            if (auto* parent = walk.Parent()) {
                parent->pTree->nFileCount += walk.Folder().nFileCount;
            }
            return WalkStep::Next;
        }
    } pass;
    CTreeWalk<CFolderTree> walk(root);
    walk.Run(pass);
}

// Every name of this level, the backup's first, then those only the versions hold.
std::vector<std::string> LevelNames(const CFolderTree& tree,
                                    const std::vector<const CFolderTree*>& levels) {
    std::vector<std::string> names;
    std::unordered_set<std::string> seen;
    for (const FileEntry& entry : tree.listEntry) {
        if (seen.insert(entry.strName).second) {
            names.emplace_back(entry.strName);
        }
    }
    for (const CFolderTree* level : levels) {
        if (!level) {
            continue;
        }
        for (const FileEntry& entry : level->listEntry) {
            if (seen.insert(entry.strName).second) {
                names.emplace_back(entry.strName);
            }
        }
    }
    return names;
}

// One level being merged: which of the tree's entries stay.
struct MergeLevel {
    CFolderTree& tree;
    std::vector<bool> keep;

    explicit MergeLevel(CFolderTree& t) : tree(t), keep(t.listEntry.size(), true) {}

    // Drops the entry at index when it is there, then adds a new one in its place.
    std::size_t Replace(std::size_t index, bool bHere, const std::string& name, bool bFolder) {
        if (bHere) {
            keep[index] = false;
        }
        tree.AddEntry(name, bFolder);
        keep.push_back(true);
        return tree.listEntry.size() - 1;
    }
};

void MergeName(MergeLevel& level, const LaterRuns& runs,
               const std::vector<const CFolderTree*>& levels, const std::string& rel,
               const std::string& name) {
    CFolderTree& tree = level.tree;
    const Verdict verdict = Decide(runs, levels, JoinPath(rel, name), name);
    std::size_t index = 0;
    while (index < tree.listEntry.size() && tree.listEntry[index].strName != name) {
        ++index;
    }
    const bool bHere = index < tree.listEntry.size() && level.keep[index];
    const bool bHereFolder = bHere && tree.listEntry[index].IsFolder();
    if (verdict.eThen == Then::LeftOut) {
        if (bHere) {
            level.keep[index] = false;
        }
        return;
    }
    if (verdict.eThen == Then::FileVersion) {
        const FileEntry& version = *levels[verdict.nRun]->FindName(name);
        if (!bHere || bHereFolder) {
            index = level.Replace(index, bHere, name, false);
        }
        tree.listEntry[index].ftWrite = version.ftWrite;
        tree.listEntry[index].nSize = version.nSize;
        tree.SetOrigin(index, static_cast<std::uint16_t>(verdict.nRun + 1));
        return;
    }
    if (verdict.eThen == Then::Current && !bHereFolder) {
        return; // the backup's own file, or nothing
    }
    // A folder: the backup's, or one made here that only the versions hold.
    if (!bHereFolder) {
        index = level.Replace(index, bHere, name, true);
        tree.listEntry[index].pSubTree->bNoSource = true;
    }
    if (tree.bNoSource) {
        tree.listEntry[index].pSubTree->bNoSource = true;
    }
}

// Makes each folder of the backup (or one only the versions hold) what it was at the date,
// one walk down: a folder's names are merged as the walk enters it, the folders that stay
// are gone into, and what does not stay goes as it is left. The path is the folder's relative
// path.
class CMergePass {
public:
    struct Level {
        std::vector<const CFolderTree*> levels; // the same folder in each later run, or null
        std::vector<bool> keep;                 // which of the folder's entries stay
    };
    using Walk = CTreeWalk<CFolderTree, Level, WalkPaths::One>;

    explicit CMergePass(const LaterRuns& runs) : m_runs(runs) {}

    WalkStep Enter(Walk& walk) {
        CFolderTree& tree = walk.Folder();
        Level& level = walk.Top();
        MergeLevel merge(tree);
        for (const std::string& name : LevelNames(tree, level.levels)) {
            MergeName(merge, m_runs, level.levels, walk.Path(), name);
        }
        level.keep = std::move(merge.keep);
        return WalkStep::Next;
    }
    WalkStep Visit(Walk& walk, FileEntry& entry) const {
        if (entry.IsFolder() && walk.Top().keep[walk.Index()]) {
            walk.Into(entry, Level{SubLevels(walk.Top().levels, entry.strName), {}});
        }
        return WalkStep::Next;
    }
    static WalkStep Leave(Walk& walk) {
        walk.Folder().KeepEntries(walk.Top().keep);
        return WalkStep::Next;
    }

private:
    const LaterRuns& m_runs;
};

void Merge(CFolderTree& backup, const LaterRuns& runs,
           const std::vector<const CFolderTree*>& levels) {
    CMergePass pass(runs);
    CMergePass::Walk walk(backup, CMergePass::Level{levels, {}}, std::string());
    walk.Run(pass);
}

// The paths the run named added to the backup, from its record beside its folder; none when
// the record is missing (a run that added nothing, or one from before records).
std::unordered_set<std::string> ReadAddedRecord(IFileSystem& fs, FsHandle versions,
                                                const std::string& runName) {
    std::unordered_set<std::string> added;
    const FsResultOr<std::string> record =
        versions == kNoHandle ? FsResult::Error(EBADF, runName)
                              : fs.ReadFileAt(versions, runName + kAddedRecordSuffix);
    if (!record) {
        return added;
    }
    const std::string& text = *record;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end;
        std::string rel;
        if (UnescapeRecordLine(std::string_view(text).substr(start, end - start), rel)) {
            added.insert(std::move(rel));
        }
        start = end + 1;
    }
    return added;
}

} // namespace

bool ApplyAsOf(const RunContext& ctx, CFolderTree& backup, const std::string& versionsPath,
               std::int64_t tmAsOf, const CPatternList* pTargets, const CPatternList* pExcludes,
               std::string& reason) {
    IFileSystem& fs = ctx.FileSystem();
    std::vector<VersionRun> listRun;
    if (FsResult listed = ListVersionRuns(fs, versionsPath, listRun, false); !listed) {
        reason = listed.Message();
        return false;
    }
    // The scans of the version trees keep their notes to themselves: the trees go at the end.
    CRunNotes notes;
    RunContext scan = ctx;
    scan.pNotes = &notes;
    LaterRuns runs;
    std::vector<const CFolderTree*> levels;
    std::vector<std::string>& roots = backup.OriginRoots();
    roots.assign(1, backup.GetPath());
    const FsResultOr<CFolderHandle> opened = fs.OpenFolder(versionsPath);
    if (!opened && !listRun.empty()) {
        reason = opened.Result().Message();
        return false;
    }
    const FsHandle versions = opened ? FsHandle(*opened) : kNoHandle;
    for (const VersionRun& run : listRun) {
        if (run.tmRun <= tmAsOf) {
            continue;
        }
        const std::string path = JoinPath(versionsPath, run.strName);
        auto tree = std::make_unique<CFolderTree>();
        if (!tree->Scan(scan, path, ScanDepth::SubFolders, pTargets, pExcludes)) {
            reason = IsAborted(ctx) ? std::string() : SystemErrorText(ENOMEM);
            return false;
        }
        if (tree->CountUnreadable() > 0) {
            reason = SystemErrorText(EIO) + ": " + path;
            return false;
        }
        std::unordered_set<std::string> added = ReadAddedRecord(fs, versions, run.strName);
        levels.push_back(tree.get());
        roots.push_back(path);
        runs.listTree.push_back(std::move(tree));
        runs.listAdded.push_back(std::move(added));
    }
    Merge(backup, runs, levels);
    CountFiles(backup);
    return true;
}
