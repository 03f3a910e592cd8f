#pragma once

#include "platform/FileSystem.h"
#include "platform/FsProbe.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class CSftpSession;

// The file system of a run whose folders may lie on servers (sftp:// paths, see
// SftpSession.h) as well as on this machine: calls on this machine's folders go to the local
// file system unchanged, those on a server's go over SFTP. A server is connected on its first
// use and stays connected for the run; a server that could not be reached is not tried again
// within it, so each later use fails at once with the same reason.
//
// A server's folders are numbered handles holding their path there: SFTP has no handles for
// folders, so a run reaches a server's folder by its path, checked to be a folder (never a
// symlink) when it is opened. Names that would leave a folder ("..", "/") are refused.
class CRemoteFileSystem final : public IFileSystem, private IFolderOwner {
public:
    // nLanes: connections per server, each served by a process of its own there.
    CRemoteFileSystem(IFileSystem& local, int nLanes);
    ~CRemoteFileSystem() override;

    FsResultOr<CFolderHandle> OpenFolder(const std::string& path) override;
    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override;
    FsListing ReadFolder(FsHandle folder) override;
    FsResultOr<FsStat> StatPath(const std::string& path) override;
    FsResultOr<FsStat> StatAt(FsHandle parent, const std::string& name) override;
    FsResult MakeFolder(const std::string& path, std::uint32_t nMode) override;
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override;
    FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) override;
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override;
    FsResultOr<FsContent> CompareFilesAt(const FsSource& a, const FsSource& b,
                                         const FsAbortTest& isAborted) override;
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override;
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override;
    FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to) override;
    FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                    const std::string& toName) override;
    FsResult WriteFileAt(FsHandle folder, const std::string& name,
                         const std::string& data) override;
    FsResultOr<std::string> ReadFileAt(FsHandle folder, const std::string& name) override;
    FsResultOr<std::string> ReadLinkAt(FsHandle parent, const std::string& name) override;
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override;
    FsModes ModesOf(FsHandle folder) override;
    FsResultOr<std::string> RealPath(const std::string& path) override;
    FsResult SyncFileSystem(FsHandle folder) override;

    // What a server's folder keeps of names and times: whole seconds, as SFTP carries them;
    // with bTry, letter case and links as trying them out inside path shows.
    FsResultOr<DestTraits> TraitsOf(const std::string& path, bool bTry);

    // A server's folder lent to a call: its session and its path there.
    struct Place {
        CSftpSession* pSession = nullptr;
        std::string strServer; // sftp://user@host:port as the condition wrote it
        std::string strPath;   // on the server
        std::uint64_t nDevice = 0;
        // What the folder's own look found when it was opened (StatAt "." gives it).
        std::shared_ptr<const FsStat> self;
        // Its subfolders as this handle last listed them: opening one of them then needs no
        // look of its own. Cleared by every change made through the handle.
        std::shared_ptr<const std::unordered_map<std::string, FsStat>> listed;
    };

private:
    void ReleaseFolder(int nId) noexcept override;
    // The server and its path for an sftp:// path, connecting on first use.
    FsResultOr<Place> Resolve(const std::string& url);
    // The place of a handle this file system numbered; none for a local one.
    const Place* Find(FsHandle handle);
    FsResultOr<Place> Child(FsHandle parent, const std::string& name);
    CFolderHandle Number(Place place);
    // Whatever handle lists folder again before its subfolders are taken from a listing.
    void Changed(FsHandle folder);
    std::shared_ptr<const std::unordered_map<std::string, FsStat>> Listed(FsHandle folder);
    FsResult Upload(const FsSource& source, const Place& folder, const std::string& destName,
                    const FsAbortTest& isAborted, const FsBeforeReplace& beforeReplace);
    FsResult Download(const Place& source, FsHandle destFolder, const std::string& destName,
                      const FsAbortTest& isAborted, const FsBeforeReplace& beforeReplace);

    IFileSystem& m_local;
    int m_nLanes;
    std::mutex m_mutex;
    struct Server {
        FsResult failed; // why it could not be reached, when it could not
        std::unique_ptr<CSftpSession> session;
        std::string strHome;
    };
    std::map<std::string, Server> m_servers;
    std::unordered_map<int, Place> m_folders;
    int m_nNextId;
};

// The volumes of a run whose destinations may lie on servers: a server's path is its own
// volume (named by its server), always there; the rest goes to local.
class CRemoteVolumes final : public IVolumeInfo {
public:
    CRemoteVolumes(IVolumeInfo& local, CRemoteFileSystem& fs) : m_local(local), m_fs(fs) {}

    FsResultOr<DestTraits> ProbeFolder(const std::string& path) override;
    FsResultOr<DestTraits> GuessFolder(const std::string& path) override;
    bool HoldsFatNames(const std::string& path) override;
    FsResultOr<VolumeLookup> FindVolume(const std::string& path) override;
    bool IsVolumeMounted(const std::string& identity) override;

private:
    IVolumeInfo& m_local;
    CRemoteFileSystem& m_fs;
};
