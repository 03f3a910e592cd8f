/*
 * Serves folders and files on SFTP servers through the same calls as the local file system, and
 * hands local ones to m_local. Resolve turns a path into a Place (session, server, path there),
 * and Number files that Place under an integer too large to be a descriptor, so the number alone
 * tells whose handle it is. Later calls fetch the Place with Find or Child and talk to its
 * session. Copies are written under a temporary name and renamed once checked. One mutex guards
 * the shared tables; apart from connecting, server traffic runs outside it.
 */
#include "platform/RemoteFileSystem.h"

#include "platform/Paths.h"
#include "platform/PosixEntry.h"
#include "platform/SftpSession.h"
#include "platform/Translation.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbers of a server's folders lie above every descriptor the kernel hands out.
constexpr int kFirstRemoteId = 1 << 30;

// Both reasons are kept untranslated here and go through Tr in Detailed, when the error is built,
// not when the program starts.
const char* const kReasonNoTrash = TR_NOOP("このファイルシステムには使えるごみ箱がありません");
const char* const kReasonTwoServers =
    TR_NOOP("サーバーのファイルを別のサーバーへ直接コピーすることはできません");

FsResult Detailed(int code, std::string path, const char* reason) {
    FsResult result = FsResult::Error(code, std::move(path));
    result.strDetail = Tr(reason);
    return result;
}

// A name that stays inside its folder.
bool IsPlainName(const std::string& name) {
    // An empty name or "." would join to the folder itself, ".." to its parent, and a slash would
    // lead further down or away. Dots inside a name are fine: "a..b" passes, "../b" does not.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

// Nothing is connected yet; the lanes and the cancel test are kept for the first Resolve of each
// server. A lane count of 0 or less becomes 1. The local file system is only referred to, so it
// has to outlive this object.
CRemoteFileSystem::CRemoteFileSystem(IFileSystem& local, int nLanes,
                                     std::function<bool()> isCancelled)
    : m_local(local), m_nLanes(std::max(1, nLanes)), m_isCancelled(std::move(isCancelled)),
      m_nNextId(kFirstRemoteId) {}

CRemoteFileSystem::~CRemoteFileSystem() = default;

// Forgets the number only. The session belongs to m_servers and stays open for other folders of
// that server. A number that is not in the table is ignored.
void CRemoteFileSystem::ReleaseFolder(int nId) noexcept {
    std::lock_guard lock(m_mutex);
    m_folders.erase(nId);
}

FsResultOr<CRemoteFileSystem::Place> CRemoteFileSystem::Resolve(const std::string& url) {
    const std::optional<SftpAddress> address = ParseSftpUrl(url);
    if (!address) {
        return BadSftpUrl(url);
    }
    const std::string server = SftpServerOf(*address);
    std::lock_guard lock(m_mutex);
    Server& known = m_servers[server];
    // A result in failed that is an error means an earlier attempt went wrong. It is not repeated:
    // every later path on that server gets the stored error at once instead of another wait for a
    // connection.
    if (!known.session && known.failed) {
        FsResultOr<std::unique_ptr<CSftpSession>> made =
            CSftpSession::Connect(*address, m_nLanes, m_isCancelled);
        if (!made) {
            known.failed = made.Result();
        } else {
            known.session = std::move(made).Value();
            // Asked once per server and kept, as each path that begins with "~" needs it. If the
            // server does not tell, "/" serves as home.
            known.strHome = known.session->RealPath(".").ValueOr("/");
        }
    }
    if (!known.session) {
        FsResult failed = known.failed;
        // The stored failure is shared by all paths of the server, so the copy handed out is told
        // at the path asked for now.
        failed.strPath = url;
        return failed;
    }
    // The session pointer is borrowed from m_servers. The last value is a number made from the
    // server's name; it becomes the nDevice of what is found there, so entries of one server share
    // a device.
    Place place{known.session.get(), server, address->strPath, CSftpSession::NumberOf(server)};
    if (place.strPath.starts_with("~")) {
        // With a home of /home/u, "~/docs" loses its first two characters and becomes
        // /home/u/docs. A bare "~" has just one character, so min(2, 1) cuts at 1, which leaves an
        // empty rest and thus the home folder itself; substr would throw if told to start at 2.
        place.strPath = JoinPath(
            known.strHome, place.strPath.substr(std::min<std::size_t>(2, place.strPath.size())));
        place.strPath = WithoutTrailingSlash(place.strPath);
    }
    return place;
}

// Looks up the Place behind a handle. Numbers below kFirstRemoteId are descriptors and are
// answered without taking the lock; nullopt therefore means a local handle or a number no longer
// in the table.
std::optional<CRemoteFileSystem::Place> CRemoteFileSystem::Find(FsHandle handle) {
    if (handle.Get() < kFirstRemoteId) {
        return std::nullopt;
    }
    // A copy, taken under the lock: threads that share a handle change what it lists.
    std::lock_guard lock(m_mutex);
    auto it = m_folders.find(handle.Get());
    return it == m_folders.end() ? std::nullopt : std::optional<Place>(it->second);
}

// Builds the Place of a name in an open folder without asking the server whether it exists. An
// unknown handle gives EBADF, and a name that could lead out of the folder gives EINVAL before any
// path with it reaches the server.
FsResultOr<CRemoteFileSystem::Place> CRemoteFileSystem::Child(FsHandle parent,
                                                              const std::string& name) {
    const std::optional<Place> folder = Find(parent);
    if (!folder) {
        return FsResult::Error(EBADF, name);
    }
    if (!IsPlainName(name)) {
        return FsResult::Error(EINVAL, JoinPath(folder->strPath, name));
    }
    Place child = *folder;
    child.strPath = JoinPath(folder->strPath, name);
    return child;
}

// Drops what ReadFolder remembered for this handle. Methods that change a folder call it before
// they send the change, so the old listing is gone even if the request then fails halfway.
void CRemoteFileSystem::Changed(FsHandle folder) {
    std::lock_guard lock(m_mutex);
    if (auto it = m_folders.find(folder.Get()); it != m_folders.end()) {
        it->second.listed.reset();
    }
}

// Remembers a folder this object has just made, so that OpenFolder, OpenFolderAt and StatAt can
// answer from memory. Call it only after the server has confirmed the folder.
void CRemoteFileSystem::NoteMade(const Place& place, std::uint32_t nMode) {
    // Opened next, as a rule, and looked into for the subfolders it is to get: known to be the
    // empty folder just made, it needs no look for either.
    FsStat st;
    st.type = FsType::Folder;
    // The same bits MakeFolder asked the server for: set-id and sticky bits are cut off and the
    // owner's are all set, so that the run can fill the folder. A wanted 0555 becomes 0755 here;
    // SetFolderAttributes can put the final bits in place afterwards.
    st.nMode = (nMode & 0777) | 0700;
    st.nDevice = place.nDevice;
    // The inode number is made from the path, so the same path gives the same number each time.
    st.nInode = CSftpSession::NumberOf(place.strPath);
    std::lock_guard lock(m_mutex);
    // The server's name is part of the key, as two servers can both have a folder /data.
    m_made[place.strServer + place.strPath] = st;
}

std::optional<FsStat> CRemoteFileSystem::Made(const Place& place) {
    std::lock_guard lock(m_mutex);
    auto it = m_made.find(place.strServer + place.strPath);
    return it == m_made.end() ? std::nullopt : std::optional<FsStat>(it->second);
}

// Hands out shared ownership of the map, so the caller can search it after the lock is released
// even if another thread resets or replaces the listing meanwhile. Null means that nothing is
// remembered, or that the handle is unknown.
std::shared_ptr<const std::unordered_map<std::string, FsStat>>
CRemoteFileSystem::Listed(FsHandle folder) {
    std::lock_guard lock(m_mutex);
    auto it = m_folders.find(folder.Get());
    return it == m_folders.end() ? nullptr : it->second.listed;
}

// Files the Place under the next number and wraps it in a handle. Numbers only go up and are not
// used again, so a stale handle cannot hit a folder opened later. The entry stays until
// ReleaseFolder is called with the number.
CFolderHandle CRemoteFileSystem::Number(Place place) {
    std::lock_guard lock(m_mutex);
    const int id = m_nNextId++;
    m_folders.emplace(id, std::move(place));
    return CFolderHandle(id, this);
}

namespace {

// Puts the server's number into a look that succeeded; an error passes through as it is.
FsResultOr<FsStat> OnDevice(FsResultOr<FsStat> st, std::uint64_t nDevice) {
    if (st) {
        st->nDevice = nDevice;
    }
    return st;
}

// The folder a look found: opened when it is one.
FsResult FolderCheck(const FsResultOr<FsStat>& st, const std::string& path) {
    // A look can succeed and still report Missing, so an error of the request and an absent name
    // are told apart here. Symlink turns up only after Lstat; Stat has followed the link by then.
    if (!st) {
        return st.Result();
    }
    switch (st->type) {
    case FsType::Folder:
        return FsResult::Success();
    case FsType::Missing:
        return FsResult::Error(ENOENT, path);
    case FsType::Symlink:
        return FsResult::Error(ELOOP, path);
    default:
        return FsResult::Error(ENOTDIR, path);
    }
}

} // namespace

// Opens a folder by path. The path may come from a user, so links are followed (Stat), unlike in
// OpenFolderAt. A folder this run made is opened without a request.
FsResultOr<CFolderHandle> CRemoteFileSystem::OpenFolder(const std::string& path) {
    if (!IsRemotePath(path)) {
        return m_local.OpenFolder(path);
    }
    FsResultOr<Place> place = Resolve(path);
    if (!place) {
        return place.Result();
    }
    if (const std::optional<FsStat> made = Made(*place)) {
        place->self = std::make_shared<const FsStat>(*made);
        // Lets StatAt answer from m_made for names in this folder, without a round trip for each.
        place->bMadeEmpty = true;
        return Number(std::move(place).Value());
    }
    FsResultOr<FsStat> st = OnDevice(place->pSession->Stat(place->strPath), place->nDevice);
    if (FsResult ok = FolderCheck(st, path); !ok) {
        return ok;
    }
    // Kept for later: StatAt answers "." from it, and SetFolderAttributes reads from it whether
    // the owner's bits are all there.
    place->self = std::make_shared<const FsStat>(*st);
    return Number(std::move(place).Value());
}

// Opens a subfolder by name and tries the cheapest source first: folders made by this run, then
// the parent's last listing, and a request to the server only after those. Links are not followed,
// so a symlink to a folder gives ELOOP.
FsResultOr<CFolderHandle> CRemoteFileSystem::OpenFolderAt(FsHandle parent,
                                                          const std::string& name) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.OpenFolderAt(parent, name);
    }
    if (name == ".") {
        // A handle of its own to the same folder, for threads that outlive the walk's.
        const std::optional<Place> same = Find(parent);
        if (!same) {
            return FsResult::Error(EBADF, name);
        }
        Place copy = *same;
        // The new handle starts without what the old one remembers. Its threads may look while
        // others fill the folder, so it has to ask the server rather than rely on a listing or on
        // the folder being empty.
        copy.listed.reset();
        copy.bMadeEmpty = false;
        return Number(std::move(copy));
    }
    FsResultOr<Place> child = Child(parent, name);
    if (!child) {
        return child.Result();
    }
    if (const std::optional<FsStat> made = Made(*child)) {
        child->self = std::make_shared<const FsStat>(*made);
        child->bMadeEmpty = true;
        return Number(std::move(child).Value());
    }
    // A subfolder the same handle just listed is that folder: a walk opens every subfolder it
    // read, and a look of each would cost a round trip to the server.
    if (const auto listed = Listed(parent)) {
        if (auto it = listed->find(name); it != listed->end()) {
            child->self = std::make_shared<const FsStat>(it->second);
            return Number(std::move(child).Value());
        }
    }
    FsResultOr<FsStat> st = OnDevice(child->pSession->Lstat(child->strPath), child->nDevice);
    if (FsResult ok = FolderCheck(st, child->strPath); !ok) {
        return ok;
    }
    child->self = std::make_shared<const FsStat>(*st);
    return Number(std::move(child).Value());
}

// Lists a folder and remembers its subfolders for OpenFolderAt. The request runs between two
// separate holds of the lock, so other threads are not kept waiting by a long listing.
FsListing CRemoteFileSystem::ReadFolder(FsHandle folder) {
    const std::optional<Place> place = Find(folder);
    if (!place) {
        return m_local.ReadFolder(folder);
    }
    FsListing listing = place->pSession->List(place->strPath);
    // The names come from the server and are later joined to paths. Leaving out "." and ".." also
    // keeps a walk from going round in circles or climbing out of its tree.
    std::erase_if(listing.entries, [](const FsDirEntry& e) { return !IsPlainName(e.strName); });
    auto folders = std::make_shared<std::unordered_map<std::string, FsStat>>();
    for (FsDirEntry& entry : listing.entries) {
        entry.stat.nDevice = place->nDevice;
        if (entry.stat.type == FsType::Folder) {
            // Only folders are remembered. A symlink or file is thus not found by OpenFolderAt and
            // gets a look of its own.
            folders->emplace(entry.strName, entry.stat);
        }
    }
    // A listing that broke off is not remembered. The handle is looked up again, as it may have
    // been released while the server was answering.
    if (listing.result) {
        std::lock_guard lock(m_mutex);
        if (auto it = m_folders.find(folder.Get()); it != m_folders.end()) {
            it->second.listed = std::move(folders);
        }
    }
    return listing;
}

FsResultOr<FsStat> CRemoteFileSystem::StatPath(const std::string& path) {
    if (!IsRemotePath(path)) {
        return m_local.StatPath(path);
    }
    FsResultOr<Place> place = Resolve(path);
    if (!place) {
        return place.Result();
    }
    return OnDevice(place->pSession->Stat(place->strPath), place->nDevice);
}

// Looks at a name in an open folder without following links; "." means the folder itself and is
// answered from the look made when it was opened, if there is one.
FsResultOr<FsStat> CRemoteFileSystem::StatAt(FsHandle parent, const std::string& name) {
    const std::optional<Place> folder = Find(parent);
    if (!folder) {
        return m_local.StatAt(parent, name);
    }
    if (name == ".") {
        if (folder->self) {
            return *folder->self;
        }
        return OnDevice(folder->pSession->Lstat(folder->strPath), folder->nDevice);
    }
    FsResultOr<Place> child = Child(parent, name);
    if (!child) {
        return child.Result();
    }
    if (folder->bMadeEmpty) {
        // Made empty by this run: it holds the subfolders the run made in it.
        return Made(*child).value_or(FsStat{});
    }
    return OnDevice(child->pSession->Lstat(child->strPath), child->nDevice);
}

FsResult CRemoteFileSystem::MakeFolder(const std::string& path, std::uint32_t nMode) {
    if (!IsRemotePath(path)) {
        return m_local.MakeFolder(path, nMode);
    }
    FsResultOr<Place> place = Resolve(path);
    if (!place) {
        return place.Result();
    }
    // The owner's bits are always added, whatever mode is asked for: without them the run could
    // not enter the folder or put files in it.
    FsResult made = place->pSession->MakeFolder(place->strPath, (nMode & 0777) | 0700);
    made.strPath = path;
    if (made) {
        NoteMade(*place, nMode);
    }
    return made;
}

FsResult CRemoteFileSystem::MakeFolderAt(FsHandle parent, const std::string& name,
                                         std::uint32_t nMode) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.MakeFolderAt(parent, name, nMode);
    }
    // Comes first, so the listing is dropped whatever becomes of the request.
    Changed(parent);
    FsResultOr<Place> child = Child(parent, name);
    if (!child) {
        return child.Result();
    }
    FsResult made = child->pSession->MakeFolder(child->strPath, (nMode & 0777) | 0700);
    if (made) {
        NoteMade(*child, nMode);
    }
    return made;
}

FsResult CRemoteFileSystem::SetFolderAttributes(FsHandle folder, const FsStat& source) {
    const std::optional<Place> place = Find(folder);
    if (!place) {
        return m_local.SetFolderAttributes(folder, source);
    }
    // The server's owners are not this machine's: the bits go over, set-id ones never.
    FsStat wanted = source;
    // Also cuts the sticky bit: 02775 goes over as 0775 and 01777 as 0777.
    wanted.nMode &= 0777;
    // A folder's last bits and times, once what is in it is done, are sent without waiting
    // for the answer (no caller acts on it). Bits that open a closed folder for the files to
    // come must be there before them.
    if (place->self && (place->self->nMode & 0700) == 0700) {
        place->pSession->SetAttributesLater(place->strPath, wanted);
        return FsResult::Success();
    }
    return place->pSession->SetAttributes(place->strPath, wanted, true, true);
}

// Chooses the direction of a copy. Local to local goes to m_local, local to server to Upload,
// server to local to Download, and a copy with both ends on servers is refused with EXDEV.
FsResult CRemoteFileSystem::CopyFileTo(const FsSource& source, FsHandle destFolder,
                                       const std::string& destName, const FsAbortTest& isAborted,
                                       const FsBeforeReplace& beforeReplace) {
    const std::optional<Place> to = Find(destFolder);
    // A source is given either by an open folder and a name or, without a folder, by its path.
    // Only in the second case does the form of the path decide.
    const bool bFromServer = source.folder.Get() >= kFirstRemoteId ||
                             (!source.folder.IsOpen() && IsRemotePath(source.path));
    if (!to && !bFromServer) {
        return m_local.CopyFileTo(source, destFolder, destName, isAborted, beforeReplace);
    }
    if (to && bFromServer) {
        return Detailed(EXDEV, source.path, kReasonTwoServers);
    }
    if (to) {
        const Place& folder = *to;
        Changed(destFolder);
        return Upload(source, folder, destName, isAborted, beforeReplace);
    }
    FsResultOr<Place> from =
        source.folder.IsOpen() ? Child(source.folder, source.name) : Resolve(source.path);
    if (!from) {
        return from.Result();
    }
    return Download(*from, destFolder, destName, isAborted, beforeReplace);
}

namespace {

// Files up to this size go to a server in batches, whole in one request each.
constexpr std::uint64_t kBatchedFileLimit = std::uint64_t{256} * 1024;

// A regular source file open for its upload, checked to be the one the first look found, with
// the bits and times its copy is to have.
struct OpenedUpload {
    // Owns the descriptor. An UploadJob only carries its number, so this object has to live until
    // the upload and the check after it are done.
    CUniqueFd fd;
    struct stat opened {};
    FsStat wanted;
};

// Opens the source and makes sure it is still the file seen in before. Between the look and the
// open another file may have taken the name, which gives ESTALE instead of a copy of the wrong
// one.
FsResultOr<OpenedUpload> OpenForUpload(const FsSource& source, const struct stat& before,
                                       CSftpSession& server, const std::string& dest) {
    OpenedUpload file;
    // O_NOFOLLOW refuses a symlink put in the file's place, and O_NONBLOCK keeps the open from
    // hanging on a FIFO without a writer. Regular files are read as usual with both.
    file.fd.Reset(::openat(EntryDir(source), EntryName(source),
                           O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!file.fd.IsOpen() || ::fstat(file.fd.Get(), &file.opened) != 0) {
        return FsResult::Error(errno, source.path);
    }
    if (!S_ISREG(file.opened.st_mode) || !SameStat(before, file.opened)) {
        return FsResult::Error(ESTALE, source.path);
    }
    file.wanted = FromStat(file.opened);
    if (source.eModes == FsModes::None) {
        // A drive without bits of its own: those of the copy it replaces, else the defaults.
        const FsResultOr<FsStat> old = server.Lstat(dest);
        // With a umask of 022 the default is 0666 & ~022 = 0644. The look at the old copy costs a
        // request, so it is made only for sources without modes of their own.
        file.wanted.nMode =
            old && old->type == FsType::File ? old->nMode : (0666 & ~ProcessUmask());
    }
    file.wanted.nMode &= 0777;
    return file;
}

// Whether the source was left alone while it was read.
bool StillAsOpened(const OpenedUpload& file) {
    struct stat after;
    return ::fstat(file.fd.Get(), &after) == 0 && SameStat(file.opened, after);
}

// Whether a copy goes on its own rather than in a batch: links, large files and whatever
// cannot be looked at now. before is the look at a file that goes in a batch.
bool GoesAlone(const FsCopy& copy, struct stat& before) {
    // The order matters: the look comes after the tests for a server's source and a bad name, so
    // it runs on local sources only. Copies sent alone for those two reasons get their proper
    // error from CopyFileTo and Upload.
    return copy.source.folder.Get() >= kFirstRemoteId || !IsPlainName(copy.destName) ||
           ::fstatat(EntryDir(copy.source), EntryName(copy.source), &before, AT_SYMLINK_NOFOLLOW) !=
               0 ||
           !S_ISREG(before.st_mode) ||
           static_cast<std::uint64_t>(before.st_size) > kBatchedFileLimit;
}

// Whether a file the batch wrote under its temporary name may take its name, with copy.result
// saying why not; a refused one is removed again (the session removed those it failed on).
bool MayTakeName(FsCopy& copy, CSftpSession::UploadJob& job, const OpenedUpload& file,
                 const CRemoteFileSystem::Place& folder, bool& bStopped) {
    if (!job.result) {
        copy.result = std::move(job.result);
        if (copy.result.strDetail.empty()) {
            copy.result.strPath = JoinPath(folder.strServer + folder.strPath, copy.destName);
        }
        return false;
    }
    if (!StillAsOpened(file)) {
        copy.result = FsResult::Error(ESTALE, copy.source.path);
    } else if (bStopped ||
               (copy.isAborted && copy.isAborted(static_cast<std::int64_t>(job.st.nSize)))) {
        bStopped = true;
        copy.result = FsResult::Error(ECANCELED, copy.source.path);
    } else if (copy.beforeReplace) {
        // Asked last, after the checks that could still refuse the file. In a batch this runs for
        // all files before the first of them is renamed.
        copy.result = copy.beforeReplace();
    }
    if (!copy.result) {
        folder.pSession->RemoveFile(job.path);
        return false;
    }
    return true;
}

} // namespace

// Copies many files into one folder and leaves each outcome in its copy's result. On a server it
// works in three rounds: open and collect the small files, upload them all under temporary names,
// then rename those that MayTakeName lets through. Large files and links are copied whole during
// the first round.
void CRemoteFileSystem::CopyFilesTo(FsHandle destFolder, std::vector<FsCopy>& copies) {
    const std::optional<Place> to = Find(destFolder);
    if (!to) {
        // Runs on this object and not on m_local, since the sources of a local folder may lie on a
        // server, which m_local knows nothing of.
        IFileSystem::CopyFilesTo(destFolder, copies);
        return;
    }
    const Place& folder = *to;
    Changed(destFolder);
    // The three vectors run in step: batched[k] is the index in copies of jobs[k], and files[k]
    // holds the descriptor that jobs[k] reads from.
    CSftpSession& server = *folder.pSession;
    // Small files in one go each way; links and large files one by one.
    std::vector<std::size_t> batched;
    std::vector<OpenedUpload> files;
    std::vector<CSftpSession::UploadJob> jobs;
    bool bStopped = false;
    for (std::size_t i = 0; i < copies.size(); ++i) {
        FsCopy& copy = copies[i];
        struct stat before;
        if (bStopped) {
            copy.result = FsResult::Error(ECANCELED, copy.source.path);
        } else if (GoesAlone(copy, before)) {
            copy.result = CopyFileTo(copy.source, destFolder, copy.destName, copy.isAborted,
                                     copy.beforeReplace);
            // Only a cancelled copy stops the rest; after any other error the next file is still
            // tried. Files collected before the stop are refused in MayTakeName, as bStopped is
            // passed on to it.
            bStopped = copy.result.nCode == ECANCELED;
        } else {
            const std::string dest = JoinPath(folder.strPath, copy.destName);
            FsResultOr<OpenedUpload> file = OpenForUpload(copy.source, before, server, dest);
            if (!file) {
                copy.result = file.Result();
                continue;
            }
            // The job is built before the file is moved into files, since it reads the
            // descriptor's number and the wanted bits from it.
            jobs.push_back(
                {file->fd.Get(), file->wanted, JoinPath(folder.strPath, MakeTempName()), dest, {}});
            files.push_back(std::move(file).Value());
            batched.push_back(i);
        }
    }
    server.UploadMany(jobs);
    std::vector<std::pair<std::string, std::string>> moves;
    // Refused files leave gaps, so two more index lists are needed. If copies 1, 2 and 3 are
    // batched and 2 is refused, moving is {1, 3} and movingJob is {0, 2}; renamed[1] then belongs
    // to copy 3 and job 2.
    std::vector<std::size_t> moving;
    std::vector<std::size_t> movingJob;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
        CSftpSession::UploadJob& job = jobs[k];
        if (!MayTakeName(copies[batched[k]], job, files[k], folder, bStopped)) {
            continue;
        }
        moves.emplace_back(job.path, job.finalPath);
        moving.push_back(batched[k]);
        movingJob.push_back(k);
    }
    const std::vector<FsResult> renamed = server.RenameMany(moves);
    for (std::size_t k = 0; k < moves.size(); ++k) {
        copies[moving[k]].result = renamed[k];
        if (!renamed[k]) {
            // The finished upload still lies under its temporary name and would stay in the user's
            // folder. A file that did get its name is noted for SyncFileSystem if the session
            // marked it as new.
            server.RemoveFile(moves[k].first);
        } else if (jobs[movingJob[k]].bNew) {
            server.NoteWritten(moves[k].second);
        }
    }
}

namespace {

// A server's failure to take the copy, told at the copy's sftp:// path where the server gave
// no reason of its own.
FsResult ToldAt(FsResult staged, const std::string& url) {
    // Cancelled copies keep their path, as nothing went wrong on the server.
    if (!staged && staged.nCode != ECANCELED && staged.strDetail.empty()) {
        staged.strPath = url;
    }
    return staged;
}

// The source symlink made again on the server under temp.
FsResult StageLink(const FsSource& source, const struct stat& before, CSftpSession& server,
                   const std::string& temp, const std::string& url) {
    // One byte more than the look reported shows whether the link grew. For a target of 3
    // characters the buffer has 4: a target that now needs 4 or more fills it, n is no longer
    // below the size, and the copy ends with ESTALE rather than with a cut-off target.
    std::string target(static_cast<std::size_t>(before.st_size) + 1, '\0');
    const ssize_t n =
        ::readlinkat(EntryDir(source), EntryName(source), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size()) {
        return FsResult::Error(n < 0 ? errno : ESTALE, source.path);
    }
    target.resize(static_cast<std::size_t>(n));
    FsResult staged = server.MakeSymlink(target, temp);
    // The answer is not checked: a link that could not get its times still counts as copied.
    if (staged) {
        server.SetAttributes(temp, FromStat(before), true, false);
    }
    return ToldAt(std::move(staged), url);
}

// The source file written to the server under temp, unchanged while it was read.
FsResult StageFile(const FsSource& source, const struct stat& before, CSftpSession& server,
                   const std::string& temp, const std::string& dest, const std::string& url,
                   const FsAbortTest& isAborted, bool& bNew) {
    FsResultOr<OpenedUpload> file = OpenForUpload(source, before, server, dest);
    if (!file) {
        return file.Result();
    }
    // The session gets the final path along with the temporary one and reports through bNew, which
    // decides later whether the file is flushed at the end.
    FsResult staged = server.Upload(file->fd.Get(), file->wanted, temp, dest, isAborted, &bNew);
    // A file that changed while it was read may be a mix of old and new data, so the upload is
    // thrown away though the server took it without error.
    if (staged && !StillAsOpened(*file)) {
        server.RemoveFile(temp);
        return FsResult::Error(ESTALE, source.path);
    }
    return ToldAt(std::move(staged), url);
}

} // namespace

// Copies one local file or symlink to the server. Until the rename at the end, the final name is
// untouched: a failure or a cancelled run leaves an older copy there as it was.
FsResult CRemoteFileSystem::Upload(const FsSource& source, const Place& folder,
                                   const std::string& destName, const FsAbortTest& isAborted,
                                   const FsBeforeReplace& beforeReplace) {
    if (!IsPlainName(destName)) {
        return FsResult::Error(EINVAL, JoinPath(folder.strPath, destName));
    }
    CSftpSession& server = *folder.pSession;
    const std::string dest = JoinPath(folder.strPath, destName);
    const std::string temp = JoinPath(folder.strPath, MakeTempName());
    struct stat before;
    if (::fstatat(EntryDir(source), EntryName(source), &before, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, source.path);
    }
    const std::string url = JoinPath(folder.strServer + folder.strPath, destName);
    const bool bLink = S_ISLNK(before.st_mode);
    bool bNew = false;
    FsResult staged = FsResult::Success();
    if (bLink) {
        staged = StageLink(source, before, server, temp, url);
    } else if (S_ISREG(before.st_mode)) {
        staged = StageFile(source, before, server, temp, dest, url, isAborted, bNew);
    } else {
        // Sockets, devices, FIFOs and folders are refused before anything is made on the server.
        return FsResult::Error(EINVAL, source.path);
    }
    if (!staged) {
        return staged;
    }
    // For every way out between the finished upload and the rename; the temporary file is removed
    // and the first error is the one told.
    const auto discard = [&](FsResult failed) {
        server.RemoveFile(temp);
        return failed;
    };
    if (isAborted && isAborted(bLink ? 0 : before.st_size)) {
        return discard(FsResult::Error(ECANCELED, source.path));
    }
    // Runs when the new copy is complete and as the last step before the rename, so the old file
    // is not touched for an upload that failed.
    if (beforeReplace) {
        if (FsResult refused = beforeReplace(); !refused) {
            return discard(refused);
        }
    }
    if (FsResult renamed = server.Rename(temp, dest, true); !renamed) {
        return discard(renamed);
    }
    if (bNew) {
        server.NoteWritten(dest);
    }
    return FsResult::Success();
}

namespace {

// A file of this machine being written under a temporary name, removed unless committed.
class CLocalStage {
public:
    // Makes nothing itself. The folder handle is borrowed and has to stay open as long as the
    // stage lives, for the destructor removes the file through it.
    CLocalStage(FsHandle folder, std::string name) : m_folder(folder), m_name(std::move(name)) {}
    ~CLocalStage() {
        if (m_bMade) {
            ::unlinkat(m_folder.Get(), m_name.c_str(), 0);
        }
    }
    // Two stages with the same name would both try to remove the file.
    CLocalStage(const CLocalStage&) = delete;
    CLocalStage& operator=(const CLocalStage&) = delete;
    // Call it right after the file or link was made under Name(), not before: if making it fails
    // because the name is taken, the destructor must not delete what belongs to someone else.
    void Made() { m_bMade = true; }
    // Call it after the rename, when the temporary name no longer stands for this file.
    void Committed() { m_bMade = false; }
    const char* Name() const { return m_name.c_str(); }

private:
    FsHandle m_folder;
    std::string m_name;
    bool m_bMade = false;
};

// The server's file (st its look) written to stage in dir whole, with its bits and times, and
// on this machine's disk before it replaces a file there.
FsResult FetchFile(CSftpSession& server, const std::string& path, const FsStat& st, int dir,
                   CLocalStage& stage, const std::string& destName, const std::string& url,
                   const struct timespec (&times)[2], const FsAbortTest& isAborted) {
    // O_EXCL refuses a name already in use, and 0600 keeps other users out until the content is
    // complete and the final bits are set.
    CUniqueFd fd(::openat(dir, stage.Name(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.IsOpen()) {
        return FsResult::Error(errno, destName);
    }
    stage.Made();
    int nWriteError = 0;
    std::uint64_t nWritten = 0;
    // The callback can only say stop, so the local error is kept in nWriteError and tested before
    // the download's own result, which would hide a full disk behind a broken-off transfer.
    FsResult read = server.Download(
        path,
        [&](std::string_view data, std::uint64_t offset) {
            if (::pwrite(fd.Get(), data.data(), data.size(), static_cast<off_t>(offset)) !=
                static_cast<ssize_t>(data.size())) {
                nWriteError = errno ? errno : EIO;
                return false;
            }
            // Takes the furthest end seen and not a sum, so it does not depend on the order of the
            // blocks. Blocks of 32768 bytes at 0 and 7232 at 32768 give 40000.
            nWritten = std::max<std::uint64_t>(nWritten, offset + data.size());
            return true;
        },
        isAborted);
    if (nWriteError != 0) {
        return FsResult::Error(nWriteError, destName);
    }
    if (!read) {
        return read;
    }
    // The file on the server became longer or shorter after the look at it, so what was fetched
    // does not match st.
    if (nWritten != st.nSize) {
        return FsResult::Error(ESTALE, url);
    }
    const mode_t mode = static_cast<mode_t>(st.nMode & 0777);
    // Set after the last write, since writing would move the modification time again.
    if (::fchmod(fd.Get(), mode) != 0 || ::futimens(fd.Get(), times) != 0) {
        return FsResult::Error(errno, destName);
    }
    struct stat existing;
    // Only a file about to be replaced makes the sync worth its wait: without it, a crash after
    // the rename could lose the old content and the new. Where no file had the name, there is
    // nothing old to lose.
    if (::fstatat(dir, destName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fdatasync(fd.Get()) != 0) {
        return FsResult::Error(errno, destName);
    }
    // Closed by hand because some file systems, network ones above all, report a failed write only
    // at that point.
    if (fd.Close() != 0) {
        return FsResult::Error(errno, destName);
    }
    return FsResult::Success();
}

} // namespace

// Copies one file or symlink from a server into a local folder. The order is the one of Upload:
// temporary name, abort test, beforeReplace, rename. Each early return leaves the cleaning up to
// the stage's destructor.
FsResult CRemoteFileSystem::Download(const Place& source, FsHandle destFolder,
                                     const std::string& destName, const FsAbortTest& isAborted,
                                     const FsBeforeReplace& beforeReplace) {
    CSftpSession& server = *source.pSession;
    const std::string url = source.strServer + source.strPath;
    const FsResultOr<FsStat> st = server.Lstat(source.strPath);
    if (!st) {
        return st.Result();
    }
    const int dir = destFolder.Get();
    CLocalStage stage(destFolder, MakeTempName());
    // Times are set to whole seconds, with the nanoseconds at 0.
    const struct timespec times[2] = {{st->nAtimeSec, 0}, {st->nMtimeSec, 0}};
    if (st->type == FsType::Symlink) {
        FsResultOr<std::string> target = server.ReadLink(source.strPath);
        if (!target) {
            return target.Result();
        }
        if (::symlinkat(target->c_str(), dir, stage.Name()) != 0) {
            return FsResult::Error(errno, destName);
        }
        stage.Made();
        ::utimensat(dir, stage.Name(), times, AT_SYMLINK_NOFOLLOW);
    } else if (st->type == FsType::File) {
        if (FsResult fetched =
                FetchFile(server, source.strPath, *st, dir, stage, destName, url, times, isAborted);
            !fetched) {
            return fetched;
        }
    } else {
        return FsResult::Error(EINVAL, url);
    }
    if (isAborted && isAborted(static_cast<std::int64_t>(st->nSize))) {
        return FsResult::Error(ECANCELED, url);
    }
    if (beforeReplace) {
        if (FsResult refused = beforeReplace(); !refused) {
            return refused;
        }
    }
    // Both names lie in the same folder, so the rename replaces an older file in one step and
    // nobody sees a half-written one.
    if (::renameat(dir, stage.Name(), dir, destName.c_str()) != 0) {
        return FsResult::Error(errno, destName);
    }
    stage.Committed();
    return FsResult::Success();
}

namespace {

// Whether a symlink of this machine points where one on the server (at path) does.
FsResultOr<FsContent> CompareLinks(const FsSource& local, CSftpSession& server,
                                   const std::string& path) {
    char target[4096];
    const ssize_t n = ::readlinkat(EntryDir(local), EntryName(local), target, sizeof target);
    const FsResultOr<std::string> theirs = server.ReadLink(path);
    if (n < 0 || !theirs) {
        // errno is read only when the local readlinkat failed; otherwise the server's own error is
        // passed on.
        return n < 0 ? FsResult::Error(errno, local.path) : theirs.Result();
    }
    return std::string_view(target, static_cast<std::size_t>(n)) == *theirs ? FsContent::Same
                                                                            : FsContent::Differs;
}

// Whether a file of this machine holds what one of the same size on the server (at path)
// does, read side by side up to the first difference.
FsResultOr<FsContent> CompareContents(const FsSource& local, const FsSource& remote,
                                      CSftpSession& server, const std::string& path,
                                      const FsAbortTest& isAborted) {
    // Flags as in OpenForUpload: no link is followed, and a FIFO under this name does not block
    // the open.
    CUniqueFd fd(::openat(EntryDir(local), EntryName(local),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd.IsOpen()) {
        return FsResult::Error(errno, local.path);
    }
    bool bDiffers = false;
    int nReadError = 0;
    std::string mine;
    const FsResult read = server.Download(
        path,
        [&](std::string_view data, std::uint64_t offset) {
            // The buffer is used again for each block, and pread reads at the block's own offset,
            // so the comparison does not rely on a file position.
            mine.resize(data.size());
            const ssize_t n =
                ::pread(fd.Get(), mine.data(), data.size(), static_cast<off_t>(offset));
            if (n < 0) {
                nReadError = errno;
                return false;
            }
            // A short read means that the local file has shrunk since the sizes were compared, and
            // that counts as a difference.
            if (static_cast<std::size_t>(n) != data.size() ||
                std::string_view(mine.data(), data.size()) != data) {
                bDiffers = true;
                return false;
            }
            return true;
        },
        isAborted);
    if (nReadError != 0) {
        return FsResult::Error(nReadError, local.path);
    }
    // Tested before read, because a difference stops the download by returning false, and that
    // must not be told as an error of the server.
    if (bDiffers) {
        return FsContent::Differs;
    }
    if (!read) {
        return FsResult::Error(read.nCode, remote.path);
    }
    return FsContent::Same;
}

} // namespace

// Compares one local file with one on a server and settles what it can without reading content:
// types first, then sizes. Only regular files of equal size are read, and two symlinks are
// compared by their targets.
FsResultOr<FsContent> CRemoteFileSystem::CompareFilesAt(const FsSource& a, const FsSource& b,
                                                        const FsAbortTest& isAborted) {
    const bool bRemoteA = a.folder.Get() >= kFirstRemoteId;
    const bool bRemoteB = b.folder.Get() >= kFirstRemoteId;
    if (!bRemoteA && !bRemoteB) {
        return m_local.CompareFilesAt(a, b, isAborted);
    }
    if (bRemoteA && bRemoteB) {
        return Detailed(EXDEV, a.path, kReasonTwoServers);
    }
    // Exactly one side is remote by now, so the two can be sorted into local and remote whichever
    // way round they were given.
    const FsSource& local = bRemoteA ? b : a;
    const FsSource& remote = bRemoteA ? a : b;
    FsResultOr<Place> place = Child(remote.folder, remote.name);
    if (!place) {
        return place.Result();
    }
    CSftpSession& server = *place->pSession;
    const FsResultOr<FsStat> there = server.Lstat(place->strPath);
    if (!there) {
        return FsResult::Error(there.Result().nCode, remote.path);
    }
    struct stat here;
    if (::fstatat(EntryDir(local), EntryName(local), &here, AT_SYMLINK_NOFOLLOW) != 0) {
        return FsResult::Error(errno, local.path);
    }
    if (S_ISLNK(here.st_mode) && there->type == FsType::Symlink) {
        return CompareLinks(local, server, place->strPath);
    }
    // A link against a file, or two files of different length, cannot be the same; one look at
    // each side settles it.
    if (!S_ISREG(here.st_mode) || there->type != FsType::File ||
        static_cast<std::uint64_t>(here.st_size) != there->nSize) {
        return FsContent::Differs;
    }
    return CompareContents(local, remote, server, place->strPath, isAborted);
}

FsResult CRemoteFileSystem::RemoveFileAt(FsHandle parent, const std::string& name) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.RemoveFileAt(parent, name);
    }
    Changed(parent);
    FsResultOr<Place> child = Child(parent, name);
    return child ? child->pSession->RemoveFile(child->strPath) : child.Result();
}

FsResult CRemoteFileSystem::RemoveFolderAt(FsHandle parent, const std::string& name) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.RemoveFolderAt(parent, name);
    }
    Changed(parent);
    FsResultOr<Place> child = Child(parent, name);
    return child ? child->pSession->RemoveFolder(child->strPath) : child.Result();
}

FsResult CRemoteFileSystem::RenameAt(FsHandle folder, const std::string& from,
                                     const std::string& to) {
    if (folder.Get() < kFirstRemoteId) {
        return m_local.RenameAt(folder, from, to);
    }
    Changed(folder);
    // Both names are checked before the server is asked, so a bad target name leaves the source
    // alone.
    FsResultOr<Place> a = Child(folder, from);
    FsResultOr<Place> b = Child(folder, to);
    if (!a || !b) {
        return !a ? a.Result() : b.Result();
    }
    return a->pSession->Rename(a->strPath, b->strPath, true);
}

// Moves an entry between two folders of the same server. Where one side is local or the servers
// differ, the answer is EXDEV, the error rename gives between two file systems, and nothing has
// been changed.
FsResult CRemoteFileSystem::MoveAt(FsHandle fromFolder, const std::string& fromName,
                                   FsHandle toFolder, const std::string& toName) {
    const bool bFrom = fromFolder.Get() >= kFirstRemoteId;
    const bool bTo = toFolder.Get() >= kFirstRemoteId;
    if (!bFrom && !bTo) {
        return m_local.MoveAt(fromFolder, fromName, toFolder, toName);
    }
    FsResultOr<Place> a = bFrom ? Child(fromFolder, fromName) : FsResult::Error(EXDEV, fromName);
    FsResultOr<Place> b = bTo ? Child(toFolder, toName) : FsResult::Error(EXDEV, toName);
    if (!a || !b) {
        return !a ? a.Result() : b.Result();
    }
    // There is one session for each server in m_servers, so equal pointers mean the same server.
    if (a->pSession != b->pSession) {
        return FsResult::Error(EXDEV, fromName);
    }
    Changed(fromFolder);
    Changed(toFolder);
    return a->pSession->Rename(a->strPath, b->strPath, false);
}

// Writes the data under a temporary name and renames it, so a reader of the final name finds the
// old content or the new, and never a part.
FsResult CRemoteFileSystem::WriteFileAt(FsHandle folder, const std::string& name,
                                        const std::string& data) {
    if (folder.Get() < kFirstRemoteId) {
        return m_local.WriteFileAt(folder, name, data);
    }
    Changed(folder);
    FsResultOr<Place> dest = Child(folder, name);
    FsResultOr<Place> temp = Child(folder, MakeTempName());
    if (!dest || !temp) {
        return !dest ? dest.Result() : temp.Result();
    }
    CSftpSession& server = *dest->pSession;
    // The bits are those a new local file would get: with a umask of 077, 0666 becomes 0600.
    if (FsResult written = server.WriteNew(temp->strPath, data, 0666 & ~ProcessUmask()); !written) {
        return written;
    }
    if (FsResult renamed = server.Rename(temp->strPath, dest->strPath, true); !renamed) {
        server.RemoveFile(temp->strPath);
        return renamed;
    }
    return FsResult::Success();
}

FsResultOr<std::string> CRemoteFileSystem::ReadFileAt(FsHandle folder, const std::string& name) {
    if (folder.Get() < kFirstRemoteId) {
        return m_local.ReadFileAt(folder, name);
    }
    FsResultOr<Place> file = Child(folder, name);
    if (!file) {
        return file.Result();
    }
    const FsResultOr<FsStat> st = file->pSession->Lstat(file->strPath);
    // Lstat does not follow links, so a symlink is refused with ELOOP instead of being read
    // through; a name that is not there gives ENOENT.
    if (!st || st->type != FsType::File) {
        return !st ? st.Result()
                   : FsResult::Error(st->type == FsType::Missing ? ENOENT : ELOOP, name);
    }
    std::string data;
    const FsResult read = file->pSession->Download(file->strPath,
                                                   [&](std::string_view block, std::uint64_t) {
                                                       data.append(block);
                                                       return true;
                                                   },
                                                   {});
    if (!read) {
        return read;
    }
    return data;
}

FsResultOr<std::string> CRemoteFileSystem::ReadLinkAt(FsHandle parent, const std::string& name) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.ReadLinkAt(parent, name);
    }
    FsResultOr<Place> link = Child(parent, name);
    return link ? link->pSession->ReadLink(link->strPath) : link.Result();
}

FsResult CRemoteFileSystem::TrashFileAt(FsHandle parent, const std::string& name,
                                        const std::string& fullPath) {
    if (parent.Get() < kFirstRemoteId) {
        return m_local.TrashFileAt(parent, name, fullPath);
    }
    // A server has no trash a desktop could show; nothing is removed instead.
    return Detailed(ENOTSUP, fullPath, kReasonNoTrash);
}

FsModes CRemoteFileSystem::ModesOf(FsHandle folder) {
    return folder.Get() < kFirstRemoteId ? m_local.ModesOf(folder) : FsModes::Kept;
}

FsResultOr<std::string> CRemoteFileSystem::RealPath(const std::string& path) {
    if (!IsRemotePath(path)) {
        return m_local.RealPath(path);
    }
    FsResultOr<Place> place = Resolve(path);
    if (!place) {
        return place.Result();
    }
    FsResultOr<std::string> real = place->pSession->RealPath(place->strPath);
    if (!real) {
        return real.Result();
    }
    // The session answers with a path on the server only; with the server's name in front, the
    // result can be passed to the other methods again.
    return place->strServer + *real;
}

FsResult CRemoteFileSystem::SyncFileSystem(FsHandle folder) {
    const std::optional<Place> place = Find(folder);
    if (!place) {
        return m_local.SyncFileSystem(folder);
    }
    // The server has no flush of a whole file system: the files the run wrote new are flushed
    // one by one (those that replaced a copy were as they were written).
    FsResult flushed = place->pSession->FlushWritten();
    if (!flushed && flushed.strDetail.empty()) {
        flushed.strPath = place->strServer + flushed.strPath;
    }
    return flushed;
}

// A server's files are flushed at the end only (SyncFileSystem).
FsResult CRemoteFileSystem::FlushEarly(FsHandle folder) {
    return Find(folder) ? FsResult::Success() : m_local.FlushEarly(folder);
}

// Tells what names and links a server folder can take. Without bTry the general values for servers
// come back and no connection is made; with it, the folder is tested by making a file and a link
// there and removing both.
FsResultOr<DestTraits> CRemoteFileSystem::TraitsOf(const std::string& path, bool bTry) {
    DestTraits traits = ServerTraits();
    if (!bTry) {
        return traits;
    }
    FsResultOr<Place> place = Resolve(path);
    if (!place) {
        return place.Result();
    }
    CSftpSession& server = *place->pSession;
    if (FsResult ok = FolderCheck(server.Stat(place->strPath), path); !ok) {
        return ok;
    }
    const std::string name = MakeTempName();
    const std::string probe = JoinPath(place->strPath, name);
    // If the file cannot be made, bFoldCase keeps its general value, and the link is still tried.
    if (server.WriteNew(probe, {}, 0600)) {
        std::string upper = name;
        // Only a to z are changed, whatever the locale. If a file called a1b is also found as A1B,
        // the server ignores case.
        std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
            return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        });
        // A name without small letters would find itself and make any server look as if it ignored
        // case.
        if (upper != name) {
            const FsResultOr<FsStat> other = server.Lstat(JoinPath(place->strPath, upper));
            traits.bFoldCase = other && other->type == FsType::File;
        }
        server.RemoveFile(probe);
    }
    const std::string link = JoinPath(place->strPath, MakeTempName());
    // The target is the probe's name, which may be gone by now. That does not matter, since a
    // symlink can be made without its target.
    if (server.MakeSymlink(name, link)) {
        server.RemoveFile(link);
    } else {
        traits.bNoSymlinks = true;
    }
    return traits;
}

// Only here does the kind of path count: server folders are really tested, which writes to them
// for a moment. The other methods of this class pass their argument on to m_local as it is and
// never contact a server.
FsResultOr<DestTraits> CRemoteVolumes::ProbeFolder(const std::string& path) {
    return IsRemotePath(path) ? m_fs.TraitsOf(path, true) : m_local.ProbeFolder(path);
}

FsResultOr<DestTraits> CRemoteVolumes::GuessFolder(const std::string& path) {
    return m_local.GuessFolder(path);
}

bool CRemoteVolumes::HoldsFatNames(const std::string& path) {
    return m_local.HoldsFatNames(path);
}

FsResultOr<VolumeLookup> CRemoteVolumes::FindVolume(const std::string& path) {
    return m_local.FindVolume(path);
}

bool CRemoteVolumes::IsVolumeMounted(const std::string& identity) {
    return m_local.IsVolumeMounted(identity);
}
