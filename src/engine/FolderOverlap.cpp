#include "engine/FolderOverlap.h"

#include "platform/SftpSession.h"

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// Whether two folders overlap is decided by what they are, not by how they are spelled: a
// bind mount or a symlink gives one folder two paths, and a drive that folds letter case
// takes "Data" and "data" for one name. The part of a path that exists is compared folder by
// folder (device and inode, and the names the folders hold); only the names that do not exist
// yet are compared as spelled, as they will be created as spelled.

namespace {

// One existing folder of a path, from "/" down.
struct ChainFolder {
    std::string strName;       // as the resolved path spells it; empty for "/"
    std::uint64_t nDevice = 0; // both 0: it could not be examined
    std::uint64_t nInode = 0;
};

// A path as the folders that exist, from "/" down to the deepest one, and below that the
// names that do not exist yet (plain names, no "." or "..").
struct ResolvedPath {
    std::vector<ChainFolder> chain;
    std::vector<std::string> missing;
};

// The real path of the deepest part of path that exists, and the names below it, deepest
// last. ".." in those names is left for the caller.
void SplitExisting(IFileSystem& fs, const std::string& path, std::string& real,
                   std::vector<std::string>& rest) {
    std::string head = path;
    for (;;) {
        if (head.empty()) {
            head = ".";
        }
        if (FsResultOr<std::string> resolved = fs.RealPath(head)) {
            real = std::move(resolved).Value();
            break;
        }
        std::string parent = GetParentPath(head);
        if (parent == head) {
            real = "/"; // not even "/" (or the working folder) can be resolved
            break;
        }
        rest.push_back(GetFileName(head));
        head = std::move(parent);
    }
    std::reverse(rest.begin(), rest.end());
}

// The real path's names with rest put below them; ".." in rest undoes the name before it.
// True when rest held a "..".
bool PutBack(std::vector<std::string>& parts, const std::vector<std::string>& rest) {
    bool bUp = false;
    for (const std::string& part : rest) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            bUp = true;
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }
    return bUp;
}

ResolvedPath Resolve(IFileSystem& fs, const std::string& path) {
    std::string real;
    std::vector<std::string> rest;
    SplitExisting(fs, path, real, rest);
    std::vector<std::string> named = SplitNames(real);
    if (PutBack(named, rest)) {
        // A ".." below a missing name may lead back into folders that exist (and through
        // symlinks): the path it names is resolved afresh, and has no ".." left.
        std::string joined = "/";
        for (const std::string& part : named) {
            joined = JoinPath(joined, part);
        }
        rest.clear();
        SplitExisting(fs, joined, real, rest);
    }
    std::vector<std::string> parts = SplitNames(real);
    ResolvedPath out;
    out.chain.push_back(ChainFolder{});
    for (std::string& part : parts) {
        out.chain.push_back(ChainFolder{std::move(part), 0, 0});
    }
    // The identities, from the real path: it passes through no symlink.
    std::string prefix = "/";
    for (std::size_t i = 0; i < out.chain.size(); ++i) {
        if (i > 0) {
            prefix = JoinPath(prefix, out.chain[i].strName);
        }
        const FsResultOr<FsStat> st = fs.StatPath(prefix);
        if (st && st->type != FsType::Missing) {
            out.chain[i].nDevice = st->nDevice;
            out.chain[i].nInode = st->nInode;
        }
    }
    for (const std::string& part : rest) {
        if (!part.empty() && part != ".") {
            out.missing.push_back(part);
        }
    }
    return out;
}

std::string ChainPath(const ResolvedPath& path, std::size_t i) {
    std::string out = "/";
    for (std::size_t k = 1; k <= i; ++k) {
        out = JoinPath(out, path.chain[k].strName);
    }
    return out;
}

// Whether the folder folder lists both names exactly, as only a file system that tells
// letter case apart can. A folder that cannot be read answers no: then the two names are
// taken for one, which refuses rather than risks the source.
bool ListsBoth(IFileSystem& fs, const std::string& folder, const std::string& a,
               const std::string& b) {
    const FsResultOr<CFolderHandle> handle = fs.OpenFolder(folder);
    if (!handle) {
        return false;
    }
    const FsListing listing = fs.ReadFolder(*handle);
    const std::vector<FsDirEntry>& entries = listing.entries;
    const bool bRead = listing.result.Ok();
    const auto has = [&entries](const std::string& name) {
        return std::any_of(entries.begin(), entries.end(),
                           [&name](const FsDirEntry& e) { return e.strName == name; });
    };
    return bRead && has(a) && has(b);
}

// Whether a.chain[i] and b.chain[j] are one folder: the same device and inode, or the same
// name in one folder. A name that differs in letter case only is the same name where the
// folder does not list both spellings: the drive found the one through the other (a FUSE
// driver then gives each spelling an inode number of its own).
bool SameFolder(IFileSystem& fs, const ResolvedPath& a, std::size_t i, const ResolvedPath& b,
                std::size_t j) {
    const ChainFolder& x = a.chain[i];
    const ChainFolder& y = b.chain[j];
    if (x.nInode != 0 && x.nDevice == y.nDevice && x.nInode == y.nInode) {
        return true;
    }
    if (i == 0 || j == 0 || !Utf8::EqualNoCase(x.strName, y.strName) ||
        !SameFolder(fs, a, i - 1, b, j - 1)) {
        return false;
    }
    return x.strName == y.strName || !ListsBoth(fs, ChainPath(a, i - 1), x.strName, y.strName);
}

// Whether inner is outer or lies inside it (also once their missing names are created).
bool Inside(IFileSystem& fs, const ResolvedPath& inner, const ResolvedPath& outer) {
    const std::size_t top = outer.chain.size() - 1;
    for (std::size_t k = 0; k < inner.chain.size(); ++k) {
        if (!SameFolder(fs, inner, k, outer, top)) {
            continue;
        }
        // Below that folder, inner must go on with the names outer has yet to create.
        std::vector<std::string> below;
        for (std::size_t n = k + 1; n < inner.chain.size(); ++n) {
            below.push_back(inner.chain[n].strName);
        }
        below.insert(below.end(), inner.missing.begin(), inner.missing.end());
        if (below.size() >= outer.missing.size() &&
            std::equal(outer.missing.begin(), outer.missing.end(), below.begin())) {
            return true;
        }
    }
    return false;
}

// A server's path as the server resolves it, or as written where it does not exist yet.
std::string ServerPath(IFileSystem& fs, const std::string& path) {
    return WithoutTrailingSlash(fs.RealPath(path).ValueOr(path));
}

bool InsideOnServer(const std::string& inner, const std::string& outer) {
    return inner == outer || (inner.starts_with(outer) && inner[outer.size()] == '/');
}

// The server's own name of url's nearest existing folder (its path there) and what is left of
// url below it.
bool NearestOnServer(IFileSystem& fs, const std::string& url, std::string& existing,
                     std::string& rest) {
    std::string path = WithoutTrailingSlash(url);
    for (int depth = 0; depth < 4096; ++depth) {
        if (const FsResultOr<std::string> real = fs.RealPath(path)) {
            existing = *real;
            return true;
        }
        const std::string parent = GetParentPath(path);
        if (parent == path || !IsRemotePath(parent)) {
            return false;
        }
        rest = rest.empty() ? GetFileName(path) : JoinPath(GetFileName(path), rest);
        path = parent;
    }
    return false;
}

// The machine's identity (/etc/machine-id) as the file system at prefix shows it: a server's
// ("sftp://server") or this machine's (""); empty where it cannot be read.
std::string MachineIdAt(IFileSystem& fs, const std::string& prefix) {
    const FsResultOr<CFolderHandle> etc = fs.OpenFolder(prefix + "/etc");
    if (!etc) {
        return {};
    }
    return fs.ReadFileAt(*etc, "machine-id").ValueOr({});
}

// Whether a server is this machine (localhost, a name of its own): its folders are then this
// machine's under the same paths.
bool IsThisMachine(IFileSystem& fs, const std::string& server) {
    const std::string there = MachineIdAt(fs, server);
    return !there.empty() && there == MachineIdAt(fs, "");
}

// The path of this machine that url names, where its server is this machine; empty otherwise.
std::string LocalPathOfServer(IFileSystem& fs, const std::string& url) {
    std::string existing;
    std::string rest;
    if (!NearestOnServer(fs, url, existing, rest)) {
        return {};
    }
    const std::size_t slash = existing.find('/', std::string_view("sftp://").size());
    if (slash == std::string::npos) {
        return {};
    }
    if (!IsThisMachine(fs, existing.substr(0, slash))) {
        return {};
    }
    const std::string local = existing.substr(slash);
    return rest.empty() ? local : JoinPath(local, rest);
}

} // namespace

bool FoldersOverlap(IFileSystem& fs, const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) {
        return false; // no folder: the scan reports what is missing
    }
    if (IsRemotePath(a) || IsRemotePath(b)) {
        // A server's folder and one of this machine's are the same only on a server that is
        // this machine: then its path is checked here as any other.
        if (!IsRemotePath(a) || !IsRemotePath(b)) {
            const std::string here = LocalPathOfServer(fs, IsRemotePath(a) ? a : b);
            return !here.empty() && FoldersOverlap(fs, IsRemotePath(a) ? b : a, here);
        }
        const std::string ra = ServerPath(fs, a);
        const std::string rb = ServerPath(fs, b);
        return InsideOnServer(ra, rb) || InsideOnServer(rb, ra);
    }
    const ResolvedPath pa = Resolve(fs, a);
    const ResolvedPath pb = Resolve(fs, b);
    return Inside(fs, pa, pb) || Inside(fs, pb, pa);
}
