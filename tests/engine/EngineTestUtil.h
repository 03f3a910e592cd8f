#pragma once

#include "../support/TempFolder.h"
#include "engine/Worker.h"
#include "platform/PosixFileSystem.h"

#include "../support/DeepTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace testutil {

namespace fs = std::filesystem;
using deeptree::MakeDeepChain;
using deeptree::ReadDeepChain;
using deeptree::RemoveDeepChain;

using TempDir = TempFolder;

// Writes a file (making its parents) and sets its mtime to sec.nsec since 1970.
inline void WriteFile(const std::string& path, const std::string& content, std::int64_t sec = 0,
                      long nsec = 0) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (sec != 0) {
        struct timespec times[2] = {{static_cast<time_t>(sec), nsec},
                                    {static_cast<time_t>(sec), nsec}};
        ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

inline struct stat Lstat(const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st;
}

// Names in a folder (not recursive), sorted.
inline std::set<std::string> List(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A context of its own, for engine calls outside the worker.
struct Context {
    std::atomic<bool> bRunEvent{true};
    std::atomic<int> nErrors{0};
    std::atomic<std::int64_t> nProgress{0};
    RunContext ctx;
    Context() {
        ctx.pRunEvent = &bRunEvent;
        ctx.pnErrors = &nErrors;
        ctx.pnProgress = &nProgress;
    }
};

inline FileEntry* Entry(CFolderTree& tree, const std::string& name) {
    for (auto& e : tree.listEntry) {
        if (e.strName == name) {
            return &e;
        }
    }
    return nullptr;
}

// Records every message and answers RUN_ASK_SYNC with a fixed reply.
class RecordingChannel : public IRunChannel {
public:
    struct Message {
        unsigned msg;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool operator==(const Message&) const = default;
    };
    long nAskReply = 6;   // IDYES
    long nDriveReply = 0; // to RUN_ASK_DRIVE: nobody says yes
    std::vector<Message> messages;
    std::function<void(const Message&)> onSend;

    long Send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override {
        messages.push_back({msg, wParam, lParam});
        if (onSend) {
            onSend(messages.back());
        }
        if (msg == WM_RUN_NOTIFY && wParam == RUN_ASK_DRIVE) {
            return nDriveReply;
        }
        return msg == WM_RUN_NOTIFY && wParam == RUN_ASK_SYNC ? nAskReply : 0;
    }
    int Count(unsigned msg, std::uintptr_t wParam) const {
        int n = 0;
        for (const auto& m : messages) {
            n += m.msg == msg && m.wParam == wParam;
        }
        return n;
    }
};

// The real file system with failures injected by folder path or file name.
class FaultyFileSystem : public PosixFileSystem {
public:
    std::set<std::string> failOpen;       // folder paths whose opening fails (EACCES)
    std::set<std::string> failReadMidway; // folder paths whose reading fails after one entry
    std::set<std::string> failCopy;       // destination names whose copy fails (EIO)
    std::set<std::string> failRemove;     // names whose removal fails (EACCES)
    std::set<std::string> failTrash;      // names whose move to the trash fails
    std::function<void(const std::string& source)> duringCopy; // runs at the first block
    std::function<void(const std::string& name)> beforeTrash;  // runs before each trash move
    std::function<void(const std::string& name)> beforeOpenAt; // runs before each OpenFolderAt
    std::map<std::string, std::uint32_t> madeModes;            // bits of each folder as it was made
    int nSyncCalls = 0;
    bool bFailSync = false;
    bool bNamedTemps = false;       // copies go through named temporary files, as on FAT
    FsModes eModes = FsModes::Kept; // what every folder's file system keeps (None: as FAT)
    std::function<void()> onSync;

    FsResultOr<CFolderHandle> OpenFolder(const std::string& path) override {
        if (failOpen.count(path)) {
            return FsResult::Error(EACCES, path);
        }
        FsResultOr<CFolderHandle> r = PosixFileSystem::OpenFolder(path);
        if (r) {
            Note(*r, path);
        }
        return r;
    }
    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override {
        if (beforeOpenAt) {
            beforeOpenAt(name);
        }
        std::string path = PathOf(parent) + "/" + name;
        if (failOpen.count(path)) {
            return FsResult::Error(EACCES, path);
        }
        FsResultOr<CFolderHandle> r = PosixFileSystem::OpenFolderAt(parent, name);
        if (r) {
            Note(*r, path);
        }
        return r;
    }
    FsListing ReadFolder(FsHandle folder) override {
        FsListing r = PosixFileSystem::ReadFolder(folder);
        const std::string path = PathOf(folder);
        if (failReadMidway.count(path)) {
            if (r.entries.size() > 1) {
                r.entries.resize(1);
            }
            r.result = FsResult::Error(EIO, path);
        }
        return r;
    }
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override {
        if (failCopy.count(destName)) {
            return FsResult::Error(EIO, destName);
        }
        bool bFirst = true;
        FsAbortTest test = [&](std::int64_t nBytesDone) {
            if (bFirst && duringCopy) {
                bFirst = false;
                duringCopy(source.path);
            }
            return isAborted && isAborted(nBytesDone);
        };
        return PosixFileSystem::CopyFileTo(source, destFolder, destName, test, beforeReplace);
    }
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override {
        if (failRemove.count(name)) {
            return FsResult::Error(EACCES, name);
        }
        return PosixFileSystem::RemoveFileAt(parent, name);
    }
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override {
        if (failRemove.count(name)) {
            return FsResult::Error(EACCES, name);
        }
        return PosixFileSystem::RemoveFolderAt(parent, name);
    }
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override {
        FsResult r = PosixFileSystem::MakeFolderAt(parent, name, nMode);
        struct stat st;
        if (r && ::fstatat(parent.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            std::lock_guard<std::mutex> lock(mutex);
            madeModes[name] = st.st_mode & 07777;
        }
        return r;
    }
    FsResult SyncFileSystem(FsHandle folder) override {
        ++nSyncCalls;
        if (onSync) {
            onSync();
        }
        if (bFailSync) {
            return FsResult::Error(EIO, PathOf(folder));
        }
        return PosixFileSystem::SyncFileSystem(folder);
    }
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override {
        if (beforeTrash) {
            beforeTrash(name);
        }
        if (failTrash.count(name)) {
            return FsResult::Error(EIO, fullPath);
        }
        return PosixFileSystem::TrashFileAt(parent, name, fullPath);
    }

    FsModes ModesOf(FsHandle) override { return eModes; }

protected:
    FsResultOr<CUniqueFd> OpenUnnamed(FsHandle folder) override {
        if (bNamedTemps) {
            return FsResult::Error(EOPNOTSUPP, ".");
        }
        return PosixFileSystem::OpenUnnamed(folder);
    }

private:
    // Every folder handle is opened here, so a number the system gives again to another
    // folder is noted afresh before anyone can use it.
    void Note(FsHandle handle, const std::string& path) {
        std::lock_guard<std::mutex> lock(mutex);
        paths[handle] = path;
    }
    std::string PathOf(FsHandle handle) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = paths.find(handle);
        return it == paths.end() ? std::string() : it->second;
    }

    // The runs share their work out to threads, which all come through here.
    std::mutex mutex;
    std::map<FsHandle, std::string> paths;
};

// The trash of this test process: HOME and XDG_DATA_HOME point into one temporary folder,
// set once before the first use of the trash (the library reads them only once).
inline const std::string& TrashBase() {
    static std::string base = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillfen-trash-XXXXXX";
        ::mkdtemp(pattern.data());
        ::setenv("HOME", pattern.c_str(), 1);
        std::string data = pattern + "/data";
        fs::create_directories(data);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(std::getenv("HOME"), ec);
        });
        return pattern;
    }();
    return base;
}

// Open descriptors of this process.
inline int OpenDescriptors() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// Names of the files in the trash whose name begins with prefix.
inline std::vector<std::string> TrashedNames(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& name : List(TrashBase() + "/data/Trash/files")) {
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace testutil
