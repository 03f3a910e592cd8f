#include "engine/SymlinkPolicy.h"

#include "engine/FolderChain.h"
#include "engine/RunNotes.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace {

// As the kernel counts them: more links than this on one way is a loop.
constexpr int kMaxLinkHops = 40;

enum class LinkEnd { File, Outside, Dangling, NotFile };

struct ResolvedLink {
    LinkEnd eEnd = LinkEnd::Dangling;
    std::string strPath; // a File: below the root, names joined with "/"
    FsStat st;           // a File: what it is
};

std::vector<std::string> SplitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The names from the root down to tree.
std::vector<std::string> NamesBelowRoot(const CFolderTree& tree) {
    std::vector<std::string> names;
    for (const CFolderTree* t = &tree; t->pParent; t = t->pParent) {
        names.emplace_back(t->strFolderName);
    }
    return {names.rbegin(), names.rend()};
}

// Follows links the way the kernel would, one name at a time from the source root's handle,
// never through a symlink it has not read itself and never above the root.
class CLinkResolver {
public:
    CLinkResolver(IFileSystem& fileSystem, FsHandle root, std::string rootReal)
        : fs(fileSystem), hRoot(root), strRootReal(std::move(rootReal)) {}
    CLinkResolver(const CLinkResolver&) = delete;
    CLinkResolver& operator=(const CLinkResolver&) = delete;

    // The link name in the folder reached by folder (names below the root).
    ResolvedLink Resolve(const std::vector<std::string>& folder, const std::string& name) {
        CloseAll();
        for (const std::string& part : folder) {
            if (!Enter(part)) {
                return {};
            }
        }
        const FsResultOr<std::string> target = fs.ReadLinkAt(Top(), name);
        if (!target) {
            return {};
        }
        std::deque<std::string> pending;
        if (!Queue(*target, pending)) {
            return {LinkEnd::Outside, {}, {}};
        }
        return Walk(pending);
    }

private:
    FsHandle Top() const { return listOpen.empty() ? hRoot : FsHandle(listOpen.back()); }

    bool Enter(const std::string& name) {
        FsResultOr<CFolderHandle> handle = fs.OpenFolderAt(Top(), name);
        if (!handle) {
            return false;
        }
        listOpen.push_back(std::move(handle).Value());
        listName.push_back(name);
        return true;
    }
    void Leave() {
        listOpen.pop_back();
        listName.pop_back();
    }
    void CloseAll() {
        while (!listOpen.empty()) {
            Leave();
        }
    }

    // Puts the parts of target before the pending ones. An absolute target starts again at
    // the root, and only when it names a place inside it; false otherwise.
    bool Queue(const std::string& target, std::deque<std::string>& pending) {
        std::string_view rest = target;
        if (!rest.empty() && rest.front() == '/') {
            if (strRootReal.empty()) {
                return false;
            }
            if (strRootReal != "/") {
                if (!rest.starts_with(strRootReal) ||
                    (rest.size() > strRootReal.size() && rest[strRootReal.size()] != '/')) {
                    return false;
                }
                rest.remove_prefix(strRootReal.size());
            }
            CloseAll();
        }
        std::vector<std::string> parts = SplitPath(rest);
        pending.insert(pending.begin(), parts.begin(), parts.end());
        return true;
    }

    static bool OnlyHere(const std::deque<std::string>& pending) {
        for (const std::string& part : pending) {
            if (!part.empty() && part != ".") {
                return false;
            }
        }
        return true;
    }

    ResolvedLink Walk(std::deque<std::string>& pending) {
        int nHops = 1;
        while (!pending.empty()) {
            const std::string part = std::move(pending.front());
            pending.pop_front();
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                if (listOpen.empty()) {
                    return {LinkEnd::Outside, {}, {}};
                }
                Leave();
                continue;
            }
            const FsResultOr<FsStat> looked = fs.StatAt(Top(), part);
            if (!looked) {
                return {};
            }
            if (std::optional<ResolvedLink> end = Meet(part, *looked, pending, nHops)) {
                return *end;
            }
        }
        return {LinkEnd::NotFile, {}, {}}; // a folder: ".", "..", the root itself
    }

    // The entry st that the name part of the way names: where the way ends there, or nothing
    // when it goes on.
    std::optional<ResolvedLink> Meet(const std::string& part, const FsStat& st,
                                     std::deque<std::string>& pending, int& nHops) {
        const bool bLast = OnlyHere(pending);
        switch (st.type) {
        case FsType::Missing:
            return ResolvedLink{};
        case FsType::Symlink:
            return FollowLink(part, pending, nHops);
        case FsType::Folder:
            if (bLast) {
                return ResolvedLink{LinkEnd::NotFile, {}, {}};
            }
            return Enter(part) ? std::nullopt : std::optional<ResolvedLink>(ResolvedLink{});
        case FsType::File:
            if (!bLast) {
                return ResolvedLink{}; // a file taken for a folder
            }
            return ResolvedLink{LinkEnd::File, PathBelowRoot(part), st};
        case FsType::Other:
            return ResolvedLink{bLast ? LinkEnd::NotFile : LinkEnd::Dangling, {}, {}};
        }
        return ResolvedLink{};
    }

    // A link on the way: its target's parts come next.
    std::optional<ResolvedLink> FollowLink(const std::string& part,
                                           std::deque<std::string>& pending, int& nHops) {
        if (++nHops > kMaxLinkHops) {
            return ResolvedLink{};
        }
        const FsResultOr<std::string> target = fs.ReadLinkAt(Top(), part);
        if (!target) {
            return ResolvedLink{};
        }
        if (!Queue(*target, pending)) {
            return ResolvedLink{LinkEnd::Outside, {}, {}};
        }
        return std::nullopt;
    }

    // name in the folder the way is in, below the root.
    std::string PathBelowRoot(const std::string& name) const {
        std::string path;
        for (const std::string& folder : listName) {
            AppendName(path, folder);
        }
        AppendName(path, name);
        return path;
    }

    IFileSystem& fs;
    FsHandle hRoot;
    std::string strRootReal;             // the root as realpath gives it; empty when not known
    std::vector<CFolderHandle> listOpen; // the folders entered below the root
    std::vector<std::string> listName;
};

RunWarning WarningOf(LinkEnd eEnd) {
    switch (eEnd) {
    case LinkEnd::Outside:
        return RunWarning::SymlinkOutside;
    case LinkEnd::NotFile:
        return RunWarning::SymlinkNotFile;
    case LinkEnd::File:
    case LinkEnd::Dangling:
        break;
    }
    return RunWarning::SymlinkDangling;
}

// The links of one folder of the source: what stays of them in tree.
class CFolderLinks {
public:
    CFolderLinks(const RunContext& context, const CFolderTree& sourceRoot,
                 CLinkResolver* pLinkResolver)
        : ctx(context), root(sourceRoot), pResolver(pLinkResolver) {}

    // False when aborted.
    bool Apply(CFolderTree& tree) {
        const std::string path = tree.GetPath();
        const std::vector<std::string> names =
            pResolver ? NamesBelowRoot(tree) : std::vector<std::string>{};
        std::vector<FileEntry> kept;
        kept.reserve(tree.listEntry.size());
        std::vector<std::pair<std::size_t, std::string>> follows;
        int nDropped = 0;
        for (FileEntry& entry : tree.listEntry) {
            if (IsAborted(ctx)) {
                return false;
            }
            if (entry.nFlags & FE_SYMLINK) {
                std::optional<RunWarning> warning;
                if (!Keeps(entry, names, warning, follows, kept.size())) {
                    if (warning && ctx.pNotes) {
                        ctx.pNotes->AddWarning(&root, *warning, JoinPath(path, entry.strName));
                    }
                    ++nDropped;
                    continue;
                }
            }
            kept.push_back(std::move(entry));
        }
        // Nothing holds the entries' places yet: marking and its indexes come after this.
        tree.listEntry.swap(kept);
        for (CFolderTree* t = &tree; nDropped > 0 && t; t = t->pParent) {
            t->nFileCount -= nDropped;
        }
        for (auto& [index, target] : follows) {
            if (ctx.pNotes) {
                ctx.pNotes->SetLinkTarget(&tree.listEntry[index], std::move(target));
            }
        }
        return true;
    }

private:
    // Whether entry, a link, stays (a Follow link made a file entry); otherwise the warning
    // its leaving out gets, if any.
    bool Keeps(FileEntry& entry, const std::vector<std::string>& names,
               std::optional<RunWarning>& warning,
               std::vector<std::pair<std::size_t, std::string>>& follows, std::size_t index) {
        switch (ctx.eSymlinks) {
        case SymlinkMode::Skip:
            return false; // as the user asked: no warning
        case SymlinkMode::Keep:
            if (ctx.dest.bNoSymlinks) {
                warning = RunWarning::SymlinkUnsupported;
                return false;
            }
            return true;
        case SymlinkMode::Follow:
            break;
        }
        ResolvedLink link;
        if (pResolver) {
            link = pResolver->Resolve(names, std::string(entry.strName));
        }
        if (link.eEnd != LinkEnd::File) {
            warning = WarningOf(link.eEnd);
            return false;
        }
        entry.nSize = link.st.nSize;
        entry.ftWrite = ToFileTime(link.st.nMtimeSec, link.st.nMtimeNsec);
        entry.nFlags = (entry.nFlags & ~FE_SYMLINK) | FE_FOLLOW;
        follows.emplace_back(index, std::move(link.strPath));
        return true;
    }

    const RunContext& ctx;
    const CFolderTree& root;
    CLinkResolver* pResolver;
};

} // namespace

bool ApplySymlinkMode(const RunContext& ctx, CFolderTree& source) {
    if (ctx.eSymlinks == SymlinkMode::Keep && !ctx.dest.bNoSymlinks) {
        return true; // every link is copied as it is
    }
    IFileSystem& fs = ctx.FileSystem();
    // Following reads the source once more, from its root as the scan read it; where that is
    // no longer there, no link can be followed.
    CFolderChain chain(fs);
    std::optional<CLinkResolver> resolver;
    if (ctx.eSymlinks == SymlinkMode::Follow &&
        chain.OpenRoot(source.GetPath(), source.nDevice, source.nInode)) {
        resolver.emplace(fs, chain.Top(), fs.RealPath(source.GetPath()).ValueOr({}));
    }
    // Folder by folder, each before its subfolders: a folder's entries are sorted out before
    // the walk visits them.
    struct Pass : CIntoEveryFolder<CFolderTree> {
        Pass(const RunContext& context, const CFolderLinks& folderLinks)
            : ctx(context), links(folderLinks) {}
        const RunContext& ctx;
        CFolderLinks links;
        WalkStep Enter(CTreeWalk<CFolderTree>& walk) {
            if (IsAborted(ctx)) {
                return WalkStep::Stop;
            }
            CFolderTree& tree = walk.Folder();
            const bool bLinks = std::any_of(
                tree.listEntry.begin(), tree.listEntry.end(),
                [](const FileEntry& entry) { return (entry.nFlags & FE_SYMLINK) != 0; });
            return !bLinks || links.Apply(tree) ? WalkStep::Next : WalkStep::Stop;
        }
    } pass{ctx, CFolderLinks(ctx, source, resolver ? &*resolver : nullptr)};
    CTreeWalk<CFolderTree> walk(source);
    return walk.Run(pass);
}

FsResultOr<CFolderHandle> OpenLinkTarget(IFileSystem& fs, FsHandle root,
                                         const std::string& relativePath, std::string& name) {
    std::vector<std::string> parts = SplitPath(relativePath);
    name = parts.back();
    parts.pop_back();
    FsResultOr<CFolderHandle> folder = fs.OpenFolderAt(root, ".");
    for (const std::string& part : parts) {
        if (!folder) {
            return folder;
        }
        folder = fs.OpenFolderAt(*folder, part);
    }
    return folder;
}
