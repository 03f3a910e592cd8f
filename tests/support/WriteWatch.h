#pragma once

#include <cstdint>
#include <dirent.h>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Every change made inside some folders while it watches: entries made, removed, renamed,
// written or given other times or bits, and such changes of the folders themselves. The
// kernel queues each event as the change is made, so what Changes() reads after a run is all
// the run did; no waiting is involved.
class CWriteWatch {
public:
    // Watches each folder and every folder below it (as they are now).
    explicit CWriteWatch(const std::vector<std::string>& folders) {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const std::string& folder : folders) {
            WatchTree(folder);
        }
    }
    ~CWriteWatch() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    CWriteWatch(const CWriteWatch&) = delete;
    CWriteWatch& operator=(const CWriteWatch&) = delete;

    bool Ok() const { return fd >= 0 && !watches.empty(); }

    // One line per change since the last call: the folder, what happened and to which name.
    std::vector<std::string> Changes() {
        std::vector<std::string> out;
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t pos = 0; pos < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_IGNORED) {
                    continue;
                }
                const auto it = watches.find(event->wd);
                std::string line = it == watches.end() ? "?" : it->second;
                line += ": " + What(event->mask);
                if (event->len > 0) {
                    line += std::string(" ") + event->name;
                }
                out.push_back(line);
            }
        }
        return out;
    }

private:
    static constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB |
                                           IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                           IN_DELETE_SELF | IN_MOVE_SELF;

    static std::string What(std::uint32_t mask) {
        static const std::pair<std::uint32_t, const char*> kNames[] = {
            {IN_CREATE, "create"},     {IN_DELETE, "delete"},        {IN_MODIFY, "write"},
            {IN_ATTRIB, "attributes"}, {IN_MOVED_FROM, "move from"}, {IN_MOVED_TO, "move to"},
            {IN_CLOSE_WRITE, "close"}, {IN_DELETE_SELF, "deleted"},  {IN_MOVE_SELF, "moved"}};
        std::string text;
        for (const auto& [bit, name] : kNames) {
            if (mask & bit) {
                text += text.empty() ? name : std::string("+") + name;
            }
        }
        return text;
    }

    void WatchTree(const std::string& folder) {
        const int wd = ::inotify_add_watch(fd, folder.c_str(), kMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd < 0) {
            return;
        }
        watches[wd] = folder;
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            return;
        }
        std::vector<std::string> subs;
        while (const dirent* d = ::readdir(dir)) {
            const std::string name = d->d_name;
            struct stat st;
            if (name != "." && name != ".." && ::lstat((folder + "/" + name).c_str(), &st) == 0 &&
                S_ISDIR(st.st_mode)) {
                subs.push_back(folder + "/" + name);
            }
        }
        ::closedir(dir);
        for (const std::string& sub : subs) {
            WatchTree(sub);
        }
    }

    int fd = -1;
    std::map<int, std::string> watches;
};
