/*
 * Lets a test see which desktop notifications were sent, without using the user's own session bus.
 * A PrivateBus has to be up first, and its Address() goes to FakeNotificationServer::Start, which
 * connects, claims the service name and starts a thread. From then on that thread answers calls in
 * OnMessage and appends to a list under a mutex, while the test's thread polls Notices() for
 * copies.
 */
#pragma once

// A session bus of the test's own (dbus-daemon on a socket in a temporary folder) and a
// notification server on it that records what it is sent, written with sd-bus as the program's
// own notifications are.

#include "Spawn.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

class PrivateBus {
public:
    // Starts dbus-daemon listening on socketPath; IsUp() says whether it came up.
    explicit PrivateBus(const std::string& socketPath) : strSocket(socketPath) {
        int ready[2] = {-1, -1};
        // If this fails, pid stays -1 and bUp false, so the destructor has nothing to end.
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            return;
        }
        pid = SpawnSilently({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--print-address=3", "--address=unix:path=" + strSocket},
                            ready[1]);
        ::close(ready[1]);
        // The daemon prints its address once it listens.
        pollfd input = {ready[0], POLLIN, 0};
        char buffer[512];
        // The parent's write end is closed by now, so a daemon that dies early gives end of file
        // (read returns 0) instead of using up the 10 seconds. The text read is dropped, since
        // Address() is built from the socket path.
        bUp =
            pid > 0 && ::poll(&input, 1, 10000) == 1 && ::read(ready[0], buffer, sizeof buffer) > 0;
        ::close(ready[0]);
    }
    ~PrivateBus() {
        // The guard matters: kill with a pid of -1 would signal every process the user may signal.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool IsUp() const { return bUp; }
    std::string Address() const { return "unix:path=" + strSocket; }

private:
    std::string strSocket;
    pid_t pid = -1;
    bool bUp = false;
};

struct ReceivedNotice {
    std::string strApp;
    std::string strSummary;
    std::string strBody;
    // Stays empty when the call carries no "desktop-entry" hint holding a string.
    std::string strDesktopEntry;
};

class FakeNotificationServer {
public:
    FakeNotificationServer() = default;
    ~FakeNotificationServer() {
        // The thread must be joined before the slot and the bus are released, as it may be inside
        // sd_bus_process. It sees the flag after at most one 50 ms wait once it is idle.
        bStop.store(true);
        if (loop.joinable()) {
            loop.join();
        }
        sd_bus_slot_unref(slot);
        sd_bus_close_unref(bus);
    }
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Takes the notification service's name on the bus at address. bMarkup: the server says
    // it shows markup in bodies.
    bool Start(const std::string& address, bool bMarkupServer = false) {
        // Set before the thread exists, so OnMessage can read it without the lock.
        bMarkup = bMarkupServer;
        if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            return false;
        }
        // The object is registered before the name is requested, so a client that sees the name
        // owned finds a handler behind it. With flags 0 the request fails if another connection
        // owns the name.
        if (sd_bus_add_object(bus, &slot, "/org/freedesktop/Notifications", OnMessage, this) < 0 ||
            sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) < 0) {
            return false;
        }
        loop = std::thread([this] {
            while (!bStop.load()) {
                const int r = sd_bus_process(bus, nullptr);
                if (r < 0) {
                    return;
                }
                // A positive result means that something was processed and more may be queued, so
                // the loop goes round at once; only at 0 does it sleep, for up to 50000
                // microseconds.
                if (r == 0) {
                    sd_bus_wait(bus, 50000);
                }
            }
        });
        return true;
    }

    std::vector<ReceivedNotice> Notices() const {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }

private:
    static int OnMessage(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto* self = static_cast<FakeNotificationServer*>(userdata);
        constexpr const char* kInterface = "org.freedesktop.Notifications";
        if (sd_bus_message_is_method_call(message, kInterface, "GetCapabilities") > 0) {
            return self->bMarkup
                       ? sd_bus_reply_method_return(message, "as", 2, "body", "body-markup")
                       : sd_bus_reply_method_return(message, "as", 1, "body");
        }
        if (sd_bus_message_is_method_call(message, kInterface, "Notify") <= 0) {
            // 0 tells sd-bus that the message was not handled here.
            return 0;
        }
        ReceivedNotice notice;
        const char* app = nullptr;
        unsigned replaces = 0;
        const char* icon = nullptr;
        const char* summary = nullptr;
        const char* body = nullptr;
        if (sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body) < 0) {
            return -EINVAL;
        }
        // The pointers lead into the message, so the strings are copied before it goes away.
        notice.strApp = app;
        notice.strSummary = summary;
        notice.strBody = body;
        // The actions have to be stepped over to reach the hints that follow them.
        sd_bus_message_skip(message, "as");
        if (sd_bus_message_enter_container(message, 'a', "{sv}") > 0) {
            while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
                const char* key = nullptr;
                sd_bus_message_read(message, "s", &key);
                const char* value = nullptr;
                if (std::strcmp(key, "desktop-entry") == 0 &&
                    sd_bus_message_read(message, "v", "s", &value) > 0) {
                    notice.strDesktopEntry = value;
                } else {
                    // A container can be left only once it is read to its end, so unwanted values
                    // are skipped whole.
                    sd_bus_message_skip(message, "v");
                }
                sd_bus_message_exit_container(message);
            }
            sd_bus_message_exit_container(message);
        }
        unsigned nId = 0;
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->notices.push_back(notice);
            // The size after the append serves as the id: 1 for the first notice, 2 for the
            // second, never 0. The lock is released before the reply is sent.
            nId = static_cast<unsigned>(self->notices.size());
        }
        return sd_bus_reply_method_return(message, "u", nId);
    }

    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    bool bMarkup = false;
    std::atomic<bool> bStop{false};
    std::thread loop;
    mutable std::mutex mutex;
    std::vector<ReceivedNotice> notices;
};
