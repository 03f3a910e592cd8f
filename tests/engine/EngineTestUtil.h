#pragma once

#include "../support/FaultFileSystem.h"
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
