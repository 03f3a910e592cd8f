#pragma once

#include "platform/FileSystem.h"
#include "platform/FsProbe.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A folder on a server reached over SSH, written sftp://[user@]host[:port]/path. The path is
// absolute on the server; /~/ at its start stands for the login's home folder there.
struct SftpAddress {
    std::string strUser; // empty: ~/.ssh/config's, else the local user's
    std::string strHost; // a name of ~/.ssh/config or a host name
    int nPort = 0;       // 0: ~/.ssh/config's, else 22
    std::string strPath; // "/" for the root; "~/..." relative to the home folder
};

// Whether path names a folder on a server rather than one of this machine: it starts with
// "sftp:". No absolute local path does, so such a path is never looked for on this machine.
bool IsRemotePath(std::string_view path);

// The parts of an sftp:// path; none when it is not one or is malformed (no host, a port that
// is not a number, a path that does not start with "/").
std::optional<SftpAddress> ParseSftpUrl(std::string_view url);

// "sftp://user@host:port" as the path wrote them: the server a path is on, for telling two
// paths on one server apart from paths on two.
std::string SftpServerOf(const SftpAddress& address);

// The failure of a path that starts as a server's and is not one (EINVAL, with the form).
FsResult BadSftpUrl(const std::string& url);

// What any server's folder keeps of times, as SFTP carries them: whole seconds, cut down.
DestTraits ServerTraits();

// Where an sftp:// path lies: on its server (SftpServerOf), which counts as there; whether it
// answers is found out when a run connects.
FsResultOr<VolumeLookup> ServerVolume(const std::string& url);

// The server's answer to one request that failed, as an errno value; 0 for success.
int ErrnoOfSftpStatus(std::uint32_t nStatus);

// A file open on the server, valid on the lane that opened it.
struct SftpFile {
    std::size_t nLane = 0;
    std::string strHandle;
};

// What a file read from the server hands on, block by block; returns false to stop.
using SftpSink = std::function<bool(std::string_view data, std::uint64_t nOffset)>;

class CSftpLane;

// One server: several SSH connections to it (lanes), each with an SFTP channel and a thread of
// its own that sends requests and hands back replies, so that many requests from many threads
// are in flight at once. Every call blocks its caller until the answer is there and is safe on
// any thread. A lane whose connection drops fails what it has in flight and every later call
// (ECONNRESET with the reason); nothing reconnects within a session.
class CSftpSession {
public:
    // isCancelled, when given, is asked while requests wait: once it says true, every request
    // in flight and every later one fails at once (ECANCELED), answered or not.
    // Connects nLanes times (at least one). Hosts, users, ports and keys come from
    // ~/.ssh/config ($HOME's), the agent and the default keys; the server's key must be in
    // known_hosts: an unknown or changed key is refused, never taken on trust.
    static FsResultOr<std::unique_ptr<CSftpSession>>
    Connect(const SftpAddress& address, int nLanes, std::function<bool()> isCancelled = {});
    ~CSftpSession();
    CSftpSession(const CSftpSession&) = delete;
    CSftpSession& operator=(const CSftpSession&) = delete;

    // The server's extensions this session uses.
    bool HasPosixRename() const { return m_bPosixRename; }
    bool HasFsync() const { return m_bFsync; }
    bool HasLsetstat() const { return m_bLsetstat; }

    // lstat / stat of a path on the server. Missing is success with type Missing.
    FsResultOr<FsStat> Lstat(const std::string& path);
    FsResultOr<FsStat> Stat(const std::string& path);
    // Every entry of a folder but "." and "..", with lstat data.
    FsListing List(const std::string& path);
    FsResult MakeFolder(const std::string& path, std::uint32_t nMode);
    FsResult RemoveFolder(const std::string& path);
    FsResult RemoveFile(const std::string& path);
    // posix-rename where the server has it (replacing to), else the plain rename, which never
    // replaces; bReplace false always uses the plain one.
    FsResult Rename(const std::string& from, const std::string& to, bool bReplace);
    // Sets the permission bits and, with bTimes, the access and write times (whole seconds);
    // bFollow false sets those of a symlink itself where the server can (else leaves it).
    FsResult SetAttributes(const std::string& path, const FsStat& st, bool bTimes, bool bFollow);
    // SetAttributes(path, st, true, true) sent without waiting for its answer.
    void SetAttributesLater(const std::string& path, const FsStat& st);
    // The number that stands for a name where SFTP tells none: a path's inode, a server's
    // device. The same for the same name, never 0.
    static std::uint64_t NumberOf(std::string_view name);
    FsResultOr<std::string> ReadLink(const std::string& path);
    FsResult MakeSymlink(const std::string& target, const std::string& path);
    FsResultOr<std::string> RealPath(const std::string& path);

    // Writes the local file fd (size bytes, read with pread) as a new file path on the server
    // (never replacing one: EEXIST), with the permission bits and times of st, that is to take
    // the name finalPath. Where finalPath holds a file already, the data is flushed to the
    // server's disk now; a new file is flushed by the next FlushWritten. isAborted is called
    // between blocks (ECANCELED). On any failure the file is removed again. pbNew, when
    // given, tells whether finalPath held nothing (NoteWritten once it has the file).
    FsResult Upload(int fd, const FsStat& st, const std::string& path, const std::string& finalPath,
                    const FsAbortTest& isAborted, bool* pbNew = nullptr);
    // One small file of UploadMany: read whole from fd (st.nSize bytes), written as path.
    struct UploadJob {
        int fd = -1;
        FsStat st;
        std::string path;      // the temporary name it is written under
        std::string finalPath; // the name it is to take
        FsResult result;
        bool bNew = false; // finalPath held nothing: NoteWritten once it has the file
    };
    // Uploads every job as Upload does, all of them side by side on one lane: a round trip to
    // open them, one to write and close them.
    void UploadMany(std::vector<UploadJob>& jobs);
    // Renames each pair (from, to) as Rename(from, to, true) does, all in one round trip where
    // the server has posix-rename.
    std::vector<FsResult> RenameMany(const std::vector<std::pair<std::string, std::string>>& moves);

    // A new file that has taken its name: flushed to the server's disk by the next FlushWritten
    // at the latest, and behind the copy once enough of them wait.
    void NoteWritten(const std::string& finalPath);
    // Flushes to the server's disk every new file noted since the last call (where the server
    // can: fsync@openssh.com); fails with the first failure of any of them.
    FsResult FlushWritten();
    // Reads the file path on the server from its start, handing each block to sink in order.
    FsResult Download(const std::string& path, const SftpSink& sink, const FsAbortTest& isAborted);
    // Writes data as a new file path (never replacing one).
    FsResult WriteNew(const std::string& path, std::string_view data, std::uint32_t nMode);

    // Free bytes on the file system that holds path, where the server tells.
    std::optional<std::uint64_t> FreeBytes(const std::string& path);

private:
    CSftpSession() = default;
    CSftpLane& NextLane();
    CSftpLane& QuickLane();
    FsResult FailedWrite(FsResult failed, const std::string& path);
    static FsResult FlushOnLane(CSftpLane& lane, const std::vector<std::string>& paths);
    FsResult FlushAll(const std::vector<std::string>& paths);
    void FlushBehind();
    void StopFlusher();

    std::vector<std::unique_ptr<CSftpLane>> m_lanes;
    std::atomic<std::size_t> m_nNext{0};
    bool m_bPosixRename = false;
    bool m_bFsync = false;
    bool m_bLsetstat = false;
    bool m_bStatvfs = false;
    std::function<bool()> m_cancel;
    std::mutex m_unflushedMutex;
    std::vector<std::string> m_unflushed;
    std::condition_variable m_flushWake;
    std::condition_variable m_flushDone;
    std::thread m_flusher;
    bool m_bFlushing = false;
    bool m_bStopFlusher = false;
    FsResult m_flushFailed;
};
