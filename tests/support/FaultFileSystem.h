#pragma once

#include "platform/PosixFileSystem.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <vector>

// The calls of the file system that a fault plan can fail or watch.
enum class FsCall {
    OpenFolder,
    OpenFolderAt,
    ReadFolder,
    StatPath,
    StatAt,
    MakeFolder,
    MakeFolderAt,
    SetFolderAttributes,
    CopyFileTo,
    CompareFilesAt,
    RemoveFileAt,
    RemoveFolderAt,
    RenameAt,
    MoveAt,
    WriteFileAt,
    ReadFileAt,
    ReadLinkAt,
    TrashFileAt,
    RealPath,
    SyncFileSystem,
    OpenUnnamed, // the unnamed temporary file of a copy (EOPNOTSUPP: named ones, as on FAT)
    CopyRange,   // one kernel copy of a copy's data (code 0: it copies nothing)
    FlushData,   // the flush of a copy that replaces an old one
    FlushEarly,  // a flush of the destination while the copy goes on
};

inline constexpr std::size_t kFsCallCount = static_cast<std::size_t>(FsCall::FlushEarly) + 1;

// One call as the plan sees it. Folders are known by the names and paths they were opened by
// through this file system (a root by its path, as its name "").
struct FsCallSite {
    FsCall call = FsCall::OpenFolder;
    FsHandle folder;  // the folder it works in, or on; kNoHandle for a call by path
    std::string name; // the entry it works on (a copy's destination name); for a call on a
                      // folder itself the name that folder was opened by; for a call by path
                      // the path
    std::string path; // the whole path: the folder's and the name, or the folder's own
    std::string to;   // the new name of a rename or a move
    const FsSource* source = nullptr; // what a copy reads; the first entry of a comparison
    const FsSource* other = nullptr;  // the second entry of a comparison
};

// Which path a planned failure names.
enum class FaultPath {
    AsTheCall, // what the real call names: the name, the path of a call by path, "." for a
               // call on a folder itself, the first entry of a comparison, a trashed path
    Name,      // the site's name
    Path,      // the site's whole path
    Other,     // the second entry of a comparison
};

// One planned failure: calls of one kind that match fail with an errno value, every one or
// only the nth (counted from 1 over the matching calls, from whichever thread they come).
class CFault {
public:
    CFault(FsCall call, int code, int nth) : m_call(call), m_nCode(code), m_nNth(nth) {}

    // Only calls on the entry of that name.
    CFault& Named(std::string name) {
        return Where(
            [name = std::move(name)](const FsCallSite& site) { return site.name == name; });
    }
    // Only calls on that whole path.
    CFault& At(std::string path) {
        return Where(
            [path = std::move(path)](const FsCallSite& site) { return site.path == path; });
    }
    // Only calls where match holds (on top of what was asked before).
    CFault& Where(std::function<bool(const FsCallSite&)> match) {
        if (m_match) {
            m_match = [first = std::move(m_match), second = std::move(match)](
                          const FsCallSite& site) { return first(site) && second(site); };
        } else {
            m_match = std::move(match);
        }
        return *this;
    }
    CFault& Naming(FaultPath ePath) {
        m_ePath = ePath;
        return *this;
    }
    // A refusal of the destination's file system (a name, links) rather than a passing error.
    CFault& Refusing(FsRefusal eRefusal) {
        m_eRefusal = eRefusal;
        return *this;
    }
    // A read of a folder that fails part-way: the first entry comes with the failure.
    CFault& AfterFirstEntry() {
        m_bAfterFirstEntry = true;
        return *this;
    }
    // The nth matching call and every one after it fail.
    CFault& AndLater() {
        m_bLater = true;
        return *this;
    }

    FsCall Call() const { return m_call; }
    int Code() const { return m_nCode; }
    bool IsAfterFirstEntry() const { return m_bAfterFirstEntry; }
    // Whether site is a call this fault fails; counts the matching calls.
    bool Hits(const FsCallSite& site) {
        if (site.call != m_call || (m_match && !m_match(site))) {
            return false;
        }
        const int nSeen = ++m_nSeen;
        return m_nNth == 0 || nSeen == m_nNth || (m_bLater && nSeen > m_nNth);
    }
    FsResult Failure(const FsCallSite& site) const {
        FsResult failure = FsResult::Error(m_nCode, PathNamed(site));
        failure.eRefusal = m_eRefusal;
        return failure;
    }

private:
    std::string PathNamed(const FsCallSite& site) const {
        switch (m_ePath) {
        case FaultPath::Name:
            return site.name;
        case FaultPath::Path:
            return site.path;
        case FaultPath::Other:
            return site.other ? site.other->path : std::string();
        case FaultPath::AsTheCall:
            break;
        }
        switch (site.call) {
        case FsCall::ReadFolder:
        case FsCall::SetFolderAttributes:
        case FsCall::SyncFileSystem:
        case FsCall::FlushEarly:
        case FsCall::OpenUnnamed:
        case FsCall::CopyRange:
        case FsCall::FlushData:
            return ".";
        case FsCall::CompareFilesAt:
            return site.source ? site.source->path : std::string();
        case FsCall::TrashFileAt:
            return site.path;
        default:
            return site.name;
        }
    }

    FsCall m_call;
    int m_nCode;
    int m_nNth;
    std::function<bool(const FsCallSite&)> m_match;
    FaultPath m_ePath = FaultPath::AsTheCall;
    FsRefusal m_eRefusal = FsRefusal::None;
    bool m_bAfterFirstEntry = false;
    bool m_bLater = false;
    std::atomic<int> m_nSeen{0};
};

// Which calls fail how, and what runs around them. Made before a run; a run's threads only
// read it (the faults count their calls atomically).
class CFaultPlan {
public:
    // Calls of kind call fail with code: every matching one (nth 0) or the nth.
    CFault& Fail(FsCall call, int code, int nth = 0) {
        return m_faults.emplace_back(call, code, nth);
    }
    // Opening the folder at path fails with code, by path or from its parent, naming the path.
    void FailOpening(const std::string& path, int code) {
        Fail(FsCall::OpenFolder, code).At(path);
        Fail(FsCall::OpenFolderAt, code).At(path).Naming(FaultPath::Path);
    }
    // Removing the entry name fails with code, as a file or as a folder.
    void FailRemoving(const std::string& name, int code) {
        Fail(FsCall::RemoveFileAt, code).Named(name);
        Fail(FsCall::RemoveFolderAt, code).Named(name);
    }
    // Runs hook at the start of every call of kind call, before any fault (it may change the
    // disk under the call); null removes it.
    void Before(FsCall call, std::function<void(const FsCallSite&)> hook) {
        m_before[Index(call)] = std::move(hook);
    }
    // Runs hook once a call of kind call has been made, with how it went.
    void After(FsCall call, std::function<void(const FsCallSite&, const FsResult&)> hook) {
        m_after[Index(call)] = std::move(hook);
    }

    // No faults and no hooks any more (between runs).
    void Clear() {
        m_faults.clear();
        m_before = {};
        m_after = {};
    }

    void RunBefore(const FsCallSite& site) const {
        if (const auto& hook = m_before[Index(site.call)]) {
            hook(site);
        }
    }
    void RunAfter(const FsCallSite& site, const FsResult& result) const {
        if (const auto& hook = m_after[Index(site.call)]) {
            hook(site, result);
        }
    }
    // The first fault that fails site, or null.
    CFault* Hit(const FsCallSite& site) {
        for (CFault& fault : m_faults) {
            if (fault.Hits(site)) {
                return &fault;
            }
        }
        return nullptr;
    }

private:
    static std::size_t Index(FsCall call) { return static_cast<std::size_t>(call); }

    std::deque<CFault> m_faults;
    std::array<std::function<void(const FsCallSite&)>, kFsCallCount> m_before;
    std::array<std::function<void(const FsCallSite&, const FsResult&)>, kFsCallCount> m_after;
};

// The real file system of this machine with the faults of its plan, and hooks inside copies.
// It notes what the calls did: how many of each kind, the threads that read folders, the bits
// of each folder it made, the copies going on now. Safe for the threads of a parallel run.
class CFaultFileSystem : public PosixFileSystem {
public:
    CFaultPlan plan;
    // Once in each copy, at its first block (the copy under way), with the source's path.
    std::function<void(const std::string& sourcePath)> duringCopy;
    // At every block of every copy, before the caller's abort test (it may wait).
    std::function<void(const FsSource& source, std::int64_t nBytesDone)> onCopyBlock;
    // At every block of every copy, after the caller's abort test.
    std::function<void(const FsSource& source, std::int64_t nBytesDone)> afterCopyBlock;
    // What ModesOf answers for every folder (None: as FAT); unset, what the folder's file
    // system keeps.
    std::optional<FsModes> modes;
    // The most bytes one kernel copy copies (0: what it is asked), so that a copy takes
    // several of them.
    std::size_t nCopyRangeMost = 0;

    int Calls(FsCall call) const { return m_nCalls[static_cast<std::size_t>(call)].load(); }
    int CopiesRunning() const { return m_nCopiesRunning.load(); }
    std::size_t ReaderThreads() const {
        std::lock_guard lock(m_mutex);
        return m_readers.size();
    }
    // The permission bits of each folder made inside a folder, as it was made.
    std::map<std::string, std::uint32_t> MadeModes() const {
        std::lock_guard lock(m_mutex);
        return m_madeModes;
    }
    // The path folder was opened by here ("" when it was not).
    std::string PathOf(FsHandle folder) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_opened.find(folder);
        return it == m_opened.end() ? std::string() : it->second.path;
    }

    FsResultOr<CFolderHandle> OpenFolder(const std::string& path) override {
        FsCallSite site = PathSite(FsCall::OpenFolder, path);
        FsResultOr<CFolderHandle> opened =
            Run<FsResultOr<CFolderHandle>>(site, [&] { return PosixFileSystem::OpenFolder(path); });
        if (opened) {
            Note(*opened, path, "");
        }
        return opened;
    }
    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override {
        FsCallSite site = AtSite(FsCall::OpenFolderAt, parent, name);
        FsResultOr<CFolderHandle> opened = Run<FsResultOr<CFolderHandle>>(
            site, [&] { return PosixFileSystem::OpenFolderAt(parent, name); });
        if (opened) {
            Note(*opened, site.path, name);
        }
        return opened;
    }
    FsListing ReadFolder(FsHandle folder) override {
        const FsCallSite site = FolderSite(FsCall::ReadFolder, folder);
        {
            std::lock_guard lock(m_mutex);
            m_readers.insert(std::this_thread::get_id());
        }
        Count(site);
        plan.RunBefore(site);
        CFault* fault = plan.Hit(site);
        FsListing listing;
        if (!fault || fault->IsAfterFirstEntry()) {
            listing = PosixFileSystem::ReadFolder(folder);
        }
        if (fault) {
            if (listing.entries.size() > 1) {
                listing.entries.resize(1);
            }
            listing.result = fault->Failure(site);
        }
        plan.RunAfter(site, listing.result);
        return listing;
    }
    FsResultOr<FsStat> StatPath(const std::string& path) override {
        return Run<FsResultOr<FsStat>>(PathSite(FsCall::StatPath, path),
                                       [&] { return PosixFileSystem::StatPath(path); });
    }
    FsResultOr<FsStat> StatAt(FsHandle parent, const std::string& name) override {
        return Run<FsResultOr<FsStat>>(AtSite(FsCall::StatAt, parent, name),
                                       [&] { return PosixFileSystem::StatAt(parent, name); });
    }
    FsResult MakeFolder(const std::string& path, std::uint32_t nMode) override {
        return Run<FsResult>(PathSite(FsCall::MakeFolder, path),
                             [&] { return PosixFileSystem::MakeFolder(path, nMode); });
    }
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override {
        FsResult made = Run<FsResult>(AtSite(FsCall::MakeFolderAt, parent, name), [&] {
            return PosixFileSystem::MakeFolderAt(parent, name, nMode);
        });
        struct stat st;
        if (made && ::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::lock_guard lock(m_mutex);
            m_madeModes[name] = st.st_mode & 07777;
        }
        return made;
    }
    FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) override {
        return Run<FsResult>(FolderSite(FsCall::SetFolderAttributes, folder),
                             [&] { return PosixFileSystem::SetFolderAttributes(folder, source); });
    }
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override {
        FsCallSite site = AtSite(FsCall::CopyFileTo, destFolder, destName);
        site.source = &source;
        return Run<FsResult>(site, [&] {
            struct Running {
                std::atomic<int>& n;
                explicit Running(std::atomic<int>& count) : n(count) { ++n; }
                ~Running() { --n; }
            } running(m_nCopiesRunning);
            bool bFirst = true;
            const FsAbortTest test = [&](std::int64_t nBytesDone) {
                if (bFirst && duringCopy) {
                    duringCopy(source.path);
                }
                bFirst = false;
                if (onCopyBlock) {
                    onCopyBlock(source, nBytesDone);
                }
                const bool bStop = isAborted && isAborted(nBytesDone);
                if (afterCopyBlock) {
                    afterCopyBlock(source, nBytesDone);
                }
                return bStop;
            };
            return PosixFileSystem::CopyFileTo(source, destFolder, destName, test, beforeReplace);
        });
    }
    FsResultOr<FsContent> CompareFilesAt(const FsSource& a, const FsSource& b,
                                         const FsAbortTest& isAborted) override {
        FsCallSite site = AtSite(FsCall::CompareFilesAt, a.folder, a.name);
        site.path = a.path;
        site.source = &a;
        site.other = &b;
        return Run<FsResultOr<FsContent>>(
            site, [&] { return PosixFileSystem::CompareFilesAt(a, b, isAborted); });
    }
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override {
        return Run<FsResult>(AtSite(FsCall::RemoveFileAt, parent, name),
                             [&] { return PosixFileSystem::RemoveFileAt(parent, name); });
    }
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override {
        return Run<FsResult>(AtSite(FsCall::RemoveFolderAt, parent, name),
                             [&] { return PosixFileSystem::RemoveFolderAt(parent, name); });
    }
    FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to) override {
        FsCallSite site = AtSite(FsCall::RenameAt, folder, from);
        site.to = to;
        return Run<FsResult>(site, [&] { return PosixFileSystem::RenameAt(folder, from, to); });
    }
    FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                    const std::string& toName) override {
        FsCallSite site = AtSite(FsCall::MoveAt, fromFolder, fromName);
        site.to = toName;
        return Run<FsResult>(
            site, [&] { return PosixFileSystem::MoveAt(fromFolder, fromName, toFolder, toName); });
    }
    FsResult WriteFileAt(FsHandle folder, const std::string& name,
                         const std::string& data) override {
        return Run<FsResult>(AtSite(FsCall::WriteFileAt, folder, name),
                             [&] { return PosixFileSystem::WriteFileAt(folder, name, data); });
    }
    FsResultOr<std::string> ReadFileAt(FsHandle folder, const std::string& name) override {
        return Run<FsResultOr<std::string>>(AtSite(FsCall::ReadFileAt, folder, name), [&] {
            return PosixFileSystem::ReadFileAt(folder, name);
        });
    }
    FsResultOr<std::string> ReadLinkAt(FsHandle parent, const std::string& name) override {
        return Run<FsResultOr<std::string>>(AtSite(FsCall::ReadLinkAt, parent, name), [&] {
            return PosixFileSystem::ReadLinkAt(parent, name);
        });
    }
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override {
        FsCallSite site = AtSite(FsCall::TrashFileAt, parent, name);
        site.path = fullPath;
        return Run<FsResult>(site,
                             [&] { return PosixFileSystem::TrashFileAt(parent, name, fullPath); });
    }
    FsModes ModesOf(FsHandle folder) override {
        return modes ? *modes : PosixFileSystem::ModesOf(folder);
    }
    FsResultOr<std::string> RealPath(const std::string& path) override {
        return Run<FsResultOr<std::string>>(PathSite(FsCall::RealPath, path),
                                            [&] { return PosixFileSystem::RealPath(path); });
    }
    FsResult SyncFileSystem(FsHandle folder) override {
        return Run<FsResult>(FolderSite(FsCall::SyncFileSystem, folder),
                             [&] { return PosixFileSystem::SyncFileSystem(folder); });
    }
    FsResult FlushEarly(FsHandle folder) override {
        return Run<FsResult>(FolderSite(FsCall::FlushEarly, folder),
                             [&] { return PosixFileSystem::FlushEarly(folder); });
    }

protected:
    FsResultOr<CUniqueFd> OpenUnnamed(FsHandle folder) override {
        return Run<FsResultOr<CUniqueFd>>(FolderSite(FsCall::OpenUnnamed, folder),
                                          [&] { return PosixFileSystem::OpenUnnamed(folder); });
    }
    ssize_t CopyRange(const CUniqueFd& in, off_t* offIn, const CUniqueFd& out, off_t* offOut,
                      std::size_t length) override {
        FsCallSite site;
        site.call = FsCall::CopyRange;
        Count(site);
        plan.RunBefore(site);
        if (const CFault* fault = plan.Hit(site)) {
            if (fault->Code() == 0) {
                return 0;
            }
            errno = fault->Code();
            return -1;
        }
        if (nCopyRangeMost != 0 && length > nCopyRangeMost) {
            length = nCopyRangeMost;
        }
        return PosixFileSystem::CopyRange(in, offIn, out, offOut, length);
    }
    int FlushData(const CUniqueFd& file) override {
        FsCallSite site;
        site.call = FsCall::FlushData;
        Count(site);
        plan.RunBefore(site);
        if (const CFault* fault = plan.Hit(site)) {
            return fault->Code();
        }
        return PosixFileSystem::FlushData(file);
    }

private:
    struct Opened {
        std::string path;
        std::string name;
    };

    static const FsResult& ResultOf(const FsResult& result) { return result; }
    template <typename T> static const FsResult& ResultOf(const FsResultOr<T>& result) {
        return result.Result();
    }

    void Count(const FsCallSite& site) { ++m_nCalls[static_cast<std::size_t>(site.call)]; }

    // The call, unless the plan fails it, between the plan's hooks.
    template <typename R, typename Call> R Run(const FsCallSite& site, Call&& call) {
        Count(site);
        plan.RunBefore(site);
        R result = [&]() -> R {
            if (CFault* fault = plan.Hit(site)) {
                return fault->Failure(site);
            }
            return call();
        }();
        plan.RunAfter(site, ResultOf(result));
        return result;
    }

    FsCallSite PathSite(FsCall call, const std::string& path) const {
        FsCallSite site;
        site.call = call;
        site.name = path;
        site.path = path;
        return site;
    }
    FsCallSite AtSite(FsCall call, FsHandle folder, const std::string& name) const {
        FsCallSite site;
        site.call = call;
        site.folder = folder;
        site.name = name;
        site.path = PathOf(folder) + "/" + name;
        return site;
    }
    FsCallSite FolderSite(FsCall call, FsHandle folder) const {
        FsCallSite site;
        site.call = call;
        site.folder = folder;
        std::lock_guard lock(m_mutex);
        if (const auto it = m_opened.find(folder); it != m_opened.end()) {
            site.name = it->second.name;
            site.path = it->second.path;
        }
        return site;
    }
    // Every folder is opened here, so a number the system gives again to another folder is
    // noted afresh before anyone can use it.
    void Note(FsHandle folder, const std::string& path, const std::string& name) {
        std::lock_guard lock(m_mutex);
        m_opened[folder] = Opened{path, name};
    }

    mutable std::mutex m_mutex;
    std::map<FsHandle, Opened> m_opened;
    std::set<std::thread::id> m_readers;
    std::map<std::string, std::uint32_t> m_madeModes;
    std::array<std::atomic<int>, kFsCallCount> m_nCalls{};
    std::atomic<int> m_nCopiesRunning{0};
};
