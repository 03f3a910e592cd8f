/*
 * Posts desktop notifications over the D-Bus session bus with sd-bus, on a connection opened for
 * each post and closed after it. PostDesktopNotification fixes one deadline, connects, asks for
 * the server's capabilities if the body holds markup characters, and then sends Notify; the first
 * step that fails ends the post with its NotifyResult. Call drives the connection by hand until
 * the answer is there, so both requests draw on the same deadline. FindSessionBusAddress works out
 * an address from the environment, and the detached form runs the same post on a thread of its
 * own.
 */
#include "platform/DesktopNotify.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kObject = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// An owned sd-bus object, which closes or releases itself.
template <typename T, auto Release> struct BusObject {
    // Null until sd-bus fills it through &p. The release functions accept null, so a handle that
    // was never filled can go out of scope on an early return.
    T* p = nullptr;
    BusObject() = default;
    // A copy would release the same reference twice.
    BusObject(const BusObject&) = delete;
    BusObject& operator=(const BusObject&) = delete;
    ~BusObject() { Release(p); }
};
using BusHandle = BusObject<sd_bus, sd_bus_close_unref>;
using MessageHandle = BusObject<sd_bus_message, sd_bus_message_unref>;
using SlotHandle = BusObject<sd_bus_slot, sd_bus_slot_unref>;

// sd-bus reports errors as negative errno values; the code is kept positive because Message gives
// it to strerror_r.
NotifyResult BusFailure(int nCode, std::string strAddress = {}) {
    return {NotifyFailure::Bus, nCode < 0 ? -nCode : nCode, std::move(strAddress), {}};
}

// sd-bus keeps the message only for the length of the callback, so a reference of our own is
// taken. Setting reply->p is also what ends the loop in Call.
int OnReply(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* reply = static_cast<MessageHandle*>(userdata);
    reply->p = sd_bus_message_ref(message);
    return 0;
}

// The server's error answer as a failure.
NotifyResult Refusal(sd_bus_message* reply) {
    const sd_bus_error* failure = sd_bus_message_get_error(reply);
    std::string detail;
    if (failure != nullptr) {
        // The readable message is preferred, then the error's name, then a fixed word.
        detail = failure->message != nullptr ? failure->message
                 : failure->name != nullptr  ? failure->name
                                             : "error";
    }
    return {NotifyFailure::Refused, 0, {}, std::move(detail)};
}

// Sends call and runs the bus until its answer is there, a method error included, or until
// the deadline. The bus is ours alone, so nothing else is dispatched meanwhile.
NotifyResult Call(sd_bus* bus, sd_bus_message* call, Clock::time_point deadline,
                  MessageHandle& reply) {
    // Time left in microseconds, held at 0 once the deadline has passed: a negative difference
    // would turn into a huge wait when made unsigned.
    const auto left = [deadline] {
        const auto now = Clock::now();
        return now >= deadline
                   ? std::uint64_t{0}
                   : static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::microseconds>(deadline - now)
                             .count());
    };
    // The slot goes before the reply it fills: a late answer finds no callback.
    SlotHandle slot;
    // The 1 added keeps the timeout from being 0, which sd-bus takes as a request for its own
    // default timeout.
    int r = sd_bus_call_async(bus, &slot.p, call, OnReply, &reply, left() + 1);
    if (r < 0) {
        return BusFailure(r);
    }
    while (reply.p == nullptr) {
        r = sd_bus_process(bus, nullptr);
        if (r < 0) {
            return BusFailure(r);
        }
        // Something was processed and more may be queued, so go round again without waiting; the
        // loop condition sees whether it was the answer.
        if (r > 0) {
            continue;
        }
        const std::uint64_t usec = left();
        if (usec == 0) {
            return {NotifyFailure::NoAnswer, 0, {}, {}};
        }
        r = sd_bus_wait(bus, usec);
        // A signal that interrupts the wait is no failure: the next round works out the time left
        // afresh.
        if (r < 0 && r != -EINTR) {
            return BusFailure(r);
        }
    }
    // An error answer reaches OnReply just as a normal one does, so it is told apart only here.
    if (sd_bus_message_is_method_error(reply.p, nullptr) > 0) {
        return Refusal(reply.p);
    }
    return {};
}

NotifyResult NewCall(sd_bus* bus, const char* member, MessageHandle& call) {
    const int r =
        sd_bus_message_new_method_call(bus, &call.p, kService, kObject, kInterface, member);
    return r < 0 ? BusFailure(r) : NotifyResult{};
}

// Whether the server shows markup in the body, so that our "&" and "<" need escaping. A
// server that does not answer this will not answer the notification either.
NotifyResult ReadsMarkup(sd_bus* bus, Clock::time_point deadline, bool& bMarkup) {
    bMarkup = false;
    MessageHandle call;
    MessageHandle reply;
    if (NotifyResult made = NewCall(bus, "GetCapabilities", call); !made) {
        return made;
    }
    if (NotifyResult answered = Call(bus, call.p, deadline, reply); !answered) {
        return answered;
    }
    // An answer that is not an array of strings counts as a server without markup, not as a
    // failure.
    if (sd_bus_message_enter_container(reply.p, 'a', "s") < 0) {
        return {};
    }
    const char* capability = nullptr;
    // The read gives 0 at the end of the array and a negative value on an error; both end the
    // loop. capability points into the reply, so it must not be used after reply is gone.
    while (sd_bus_message_read(reply.p, "s", &capability) > 0) {
        if (std::strcmp(capability, "body-markup") == 0) {
            bMarkup = true;
        }
    }
    return {};
}

NotifyResult OpenBus(const std::string& strAddress, BusHandle& bus) {
    if (strAddress.empty()) {
        return {NotifyFailure::NoBus, 0, {}, {}};
    }
    int r = sd_bus_new(&bus.p);
    if (r >= 0) {
        r = sd_bus_set_address(bus.p, strAddress.c_str());
    }
    if (r >= 0) {
        // Makes sd-bus say Hello to the bus daemon on connecting, which a message bus requires
        // before it passes on other calls.
        r = sd_bus_set_bus_client(bus.p, 1);
    }
    if (r >= 0) {
        // Connects without waiting; the authentication runs inside the calls' deadline.
        r = sd_bus_start(bus.p);
    }
    return r < 0 ? BusFailure(r, strAddress) : NotifyResult{};
}

// lstat does not follow a symbolic link, so a link to a socket is refused, as is a socket that
// belongs to another user.
bool DefaultIsUserSocket(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::getuid();
}

// A path as a D-Bus address value: bytes other than the safe ones as %XX.
std::string EscapeAddressValue(const std::string& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : path) {
        // As a plain char, a byte above 0x7f could be negative and index kHex out of range.
        const auto u = static_cast<unsigned char>(c);
        const bool bSafe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                           (u >= '0' && u <= '9') || std::strchr("-_/.\\*", c) != nullptr;
        // strchr also finds the terminating null of its list, so a null byte has to be excluded
        // separately. A space (0x20) becomes "%20" and a comma (0x2c), which separates the parts
        // of an address, "%2c".
        if (bSafe && u != 0) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

} // namespace

// An address that is given wins and is not checked. Otherwise the first candidate that
// isUserSocket accepts is taken, the runtime folder's before the one built from the user id: with
// nUid 1000 and no runtime folder, an accepted socket gives "unix:path=/run/user/1000/bus". With
// none accepted the result is empty, which OpenBus reports as NoBus.
std::string ChooseSessionBusAddress(const SessionBusInputs& inputs,
                                    bool (*isUserSocket)(const std::string& path)) {
    if (!inputs.strBusAddress.empty()) {
        return inputs.strBusAddress;
    }
    std::string candidates[2];
    // A relative runtime folder would depend on the current folder, so its candidate stays empty
    // and is skipped.
    if (!inputs.strRuntimeDir.empty() && inputs.strRuntimeDir.front() == '/') {
        candidates[0] = inputs.strRuntimeDir + "/bus";
    }
    candidates[1] = "/run/user/" + std::to_string(inputs.nUid) + "/bus";
    for (const std::string& path : candidates) {
        if (!path.empty() && isUserSocket(path)) {
            return "unix:path=" + EscapeAddressValue(path);
        }
    }
    return {};
}

std::string FindSessionBusAddress() {
    SessionBusInputs inputs;
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address != nullptr) {
        inputs.strBusAddress = address;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr) {
        inputs.strRuntimeDir = runtime;
    }
    inputs.nUid = ::getuid();
    return ChooseSessionBusAddress(inputs, DefaultIsUserSocket);
}

// Works in one pass, so the "&" of an entity just added is not escaped again: "a<b & c" becomes
// "a&lt;b &amp; c". Bytes of UTF-8 sequences pass through unchanged.
std::string EscapeNotificationMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string NotifyResult::Message() const {
    switch (eFailure) {
    case NotifyFailure::None:
        break;
    case NotifyFailure::NoBus:
        return "D-Bus: no session bus";
    case NotifyFailure::Bus: {
        char buffer[256];
        // This form of strerror_r returns the text, which need not lie in buffer, so the returned
        // pointer is used.
        const char* text = ::strerror_r(nCode, buffer, sizeof buffer);
        return (strAddress.empty() ? std::string("D-Bus") : "D-Bus " + strAddress) + ": " + text;
    }
    case NotifyFailure::NoAnswer:
        return "D-Bus: no answer in time";
    case NotifyFailure::Refused:
        return strDetail.empty() ? std::string("D-Bus") : "D-Bus: " + strDetail;
    }
    return {};
}

NotifyResult PostDesktopNotification(const std::string& strAddress, const std::string& strSummary,
                                     const std::string& strBody, int nTimeoutMs) {
    // One deadline covers the whole post: with 5000 ms, a capabilities answer that takes 3000 ms
    // leaves 2000 ms for Notify.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(nTimeoutMs);
    BusHandle bus;
    if (NotifyResult opened = OpenBus(strAddress, bus); !opened) {
        return opened;
    }
    std::string body = strBody;
    // The extra round trip is made only when escaping could change the body. If it fails, Notify
    // is not sent.
    if (body.find_first_of("&<>") != std::string::npos) {
        bool bMarkup = false;
        if (NotifyResult asked = ReadsMarkup(bus.p, deadline, bMarkup); !asked) {
            return asked;
        }
        if (bMarkup) {
            body = EscapeNotificationMarkup(body);
        }
    }
    MessageHandle call;
    if (NotifyResult made = NewCall(bus.p, "Notify", call); !made) {
        return made;
    }
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout (-1: the
    // server's default).
    const int r = sd_bus_message_append(call.p, "susssasa{sv}i", "Quillfen", 0U, "quillfen",
                                        strSummary.c_str(), body.c_str(), 0, 1, "desktop-entry",
                                        "s", kDesktopEntryId, -1);
    // In the append above, the 0 is the length of the empty actions array and the 1 the number of
    // hints. The hint's value is a variant, so its type "s" comes before it.
    if (r < 0) {
        return BusFailure(r);
    }
    MessageHandle reply;
    return Call(bus.p, call.p, deadline, reply);
}

void PostDesktopNotificationDetached(const std::string& strAddress, const std::string& strSummary,
                                     const std::string& strBody) {
    // Bounded by the timeout; a process that ends meanwhile takes the thread with it.
    try {
        // The strings are captured by copy, because the thread can outlive the caller's own. The
        // result is dropped, so a failed post goes unreported.
        std::thread([strAddress, strSummary, strBody] {
            PostDesktopNotification(strAddress, strSummary, strBody);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: no notification, as without a bus.
    }
}
