#pragma once

#include <string>

// Desktop notifications (org.freedesktop.Notifications on the session bus), for the window and
// for quillfen-run alike. Toolkit-free, so that the runner posts them without Qt.

// The desktop entry the notifications name, so that the desktop shows our icon and name.
inline constexpr const char* kDesktopEntryId = "org.quillfen.Quillfen";

// How long a notification may take at most, from the connection to the server's answer.
inline constexpr int kNotifyTimeoutMs = 2000;

// What the choice of the session bus depends on.
struct SessionBusInputs {
    std::string strBusAddress; // $DBUS_SESSION_BUS_ADDRESS, empty when unset
    std::string strRuntimeDir; // $XDG_RUNTIME_DIR, empty when unset
    unsigned nUid = 0;
};

// The sockets where a session bus may listen when no address is given, best first:
// $XDG_RUNTIME_DIR/bus, then /run/user/<uid>/bus. Cron gives neither variable; systemd's user
// units and desktop sessions give both.
std::string ChooseSessionBusAddress(const SessionBusInputs& inputs,
                                    bool (*isUserSocket)(const std::string& path));

// The session bus of this process, or empty when there is none to be found.
std::string FindSessionBusAddress();

// Why a notification did not reach the desktop.
enum class NotifyFailure {
    None,
    NoBus,    // no session bus to be found
    Bus,      // the bus library failed (nCode; strAddress when connecting to it)
    NoAnswer, // the server did not answer in time
    Refused,  // the server answered with an error (strDetail: its message, where it gave one)
};

struct NotifyResult {
    NotifyFailure eFailure = NotifyFailure::None;
    int nCode = 0;
    std::string strAddress;
    std::string strDetail;

    bool Ok() const { return eFailure == NotifyFailure::None; }
    explicit operator bool() const { return Ok(); }
    // "D-Bus: ..." for a diagnostic; empty when it went.
    std::string Message() const;
};

// Posts one notification with strSummary as its title and strBody (plain text, lines
// separated by "\n") as its text, on the bus at strAddress, and waits for the server's answer
// for at most nTimeoutMs. Markup characters of the body are escaped where the server reads
// markup. A failure when there is no bus, no server, or no answer in time; nothing else
// happens then.
NotifyResult PostDesktopNotification(const std::string& strAddress, const std::string& strSummary,
                                     const std::string& strBody, int nTimeoutMs = kNotifyTimeoutMs);

// The same on a thread of its own, for a caller that must not wait (the window); the outcome
// is not reported.
void PostDesktopNotificationDetached(const std::string& strAddress, const std::string& strSummary,
                                     const std::string& strBody);

// The body as a server that reads markup shows it as it is: "&", "<" and ">" as entities.
std::string EscapeNotificationMarkup(const std::string& text);
