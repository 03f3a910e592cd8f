#pragma once

// A desktop of its own for one test: Xvfb on a display number it picks itself, openbox as the
// window manager, a private D-Bus session with the accessibility bus, and the real program
// started in a temporary folder (its settings file beside it). Everything started here is
// ended here, by process id.

#include "GeneratedLocale.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace desktop {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The outcome of a command run to its end.
struct Output {
    int nStatus = -1; // exit code, 128 + signal when killed
    std::string text; // standard output
};

inline bool IsExecutable(const std::string& path) {
    return access(path.c_str(), X_OK) == 0;
}

// The full path of a program on PATH (or the standard folders), empty when missing.
inline std::string FindProgram(const std::string& name) {
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    path += ":/usr/bin:/bin:/usr/sbin:/usr/libexec";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (!folder.empty() && IsExecutable(folder + "/" + name)) {
            return folder + "/" + name;
        }
    }
    return {};
}

class Session {
public:
    Session() {
        std::string pattern = (fs::temp_directory_path() / "quillfen-desktop-XXXXXX").string();
        if (mkdtemp(pattern.data())) {
            folder = pattern;
        }
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        fs::create_directories(folder / "home");
    }
    ~Session() {
        // The program first, so that it does not see its display vanish.
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            Stop(*it);
        }
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The programs a desktop needs; the name of the first one missing, or empty.
    static std::string MissingTool() {
        for (const char* name : {"Xvfb", "openbox", "dbus-daemon", "dbus-send", "xdotool", "xprop",
                                 "xwininfo", "import"}) {
            if (FindProgram(name).empty()) {
                return name;
            }
        }
        if (!IsExecutable("/usr/libexec/at-spi-bus-launcher")) {
            return "at-spi-bus-launcher";
        }
        return {};
    }

    // Starts Xvfb, D-Bus, the accessibility bus and openbox; false (with a failure) when any
    // of them does not come up.
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        // -displayfd: Xvfb takes the first free display number and says which.
        const pid_t xvfb = Spawn({FindProgram("Xvfb"), "-displayfd", std::to_string(fds[1]),
                                  "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                 fds[1]);
        close(fds[1]);
        const std::string display = ReadLine(fds[0], 20s);
        close(fds[0]);
        if (xvfb <= 0 || display.empty()) {
            ADD_FAILURE() << "Xvfb did not start";
            return false;
        }
        env["DISPLAY"] = ":" + display;

        if (pipe(fds) != 0) {
            return false;
        }
        Spawn({FindProgram("dbus-daemon"), "--session", "--nofork", "--nopidfile",
               "--print-address=" + std::to_string(fds[1])},
              fds[1]);
        close(fds[1]);
        const std::string bus = ReadLine(fds[0], 20s);
        close(fds[0]);
        if (bus.empty()) {
            ADD_FAILURE() << "dbus-daemon did not start";
            return false;
        }
        env["DBUS_SESSION_BUS_ADDRESS"] = bus;
        Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
        // A program that starts before the accessibility bus has its name makes the session bus
        // start a second one and waits on it: under load that took longer than a window may.
        const bool bAccessible = WaitUntil(
            [&] {
                return Run({"dbus-send", "--session", "--print-reply",
                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                            "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"})
                           .text.find("boolean true") != std::string::npos;
            },
            30s);
        if (!bAccessible) {
            ADD_FAILURE() << "the accessibility bus did not start";
            return false;
        }

        // openbox names itself on the root window early in its start and runs the command of
        // --startup once it has taken every window and reads events: a window mapped before
        // that was seen left unmanaged, never shown, on a loaded machine.
        const fs::path ready = folder / "openbox-ready";
        Spawn({FindProgram("openbox"), "--sm-disable", "--startup",
               FindProgram("touch") + " " + ready.string()});
        const bool bManaged = WaitUntil(
            [&] {
                return fs::exists(ready) &&
                       Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).text.find("window id") !=
                           std::string::npos;
            },
            30s);
        if (!bManaged) {
            ADD_FAILURE() << "openbox did not start";
        }
        return bManaged;
    }

    // Copies the program into the session's folder as an installed prefix has it (bin/, and
    // share/ with the translations' catalogues), with this settings text beside it (none when
    // empty).
    void InstallProgram(const std::string& strSettings = {}) {
        program = folder / "bin" / "quillfen";
        fs::create_directories(program.parent_path());
        fs::copy_file(QUILLFEN_PATH, program, fs::copy_options::overwrite_existing);
        fs::copy(fs::path(QUILLFEN_BINARY_DIR) / "share", folder / "share",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        if (!strSettings.empty()) {
            std::ofstream(IniPath(), std::ios::binary) << strSettings;
        }
    }
    // Everything this desktop starts runs under this locale ("en_US.UTF-8"), built for the
    // session with localedef; false, with the reason for a skip, when it cannot be built.
    bool UseLocale(const std::string& source, std::string* pWhy) {
        if (!GenerateLocale(folder / "locales", source, "UTF-8", pWhy)) {
            return false;
        }
        env["LANG"] = source + ".UTF-8";
        env["LOCPATH"] = (folder / "locales").string();
        return true;
    }

    fs::path IniPath() const { return program.parent_path() / "Quillfen.ini"; }
    std::string ReadIni() const {
        std::ifstream in(IniPath(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts the program on this desktop.
    pid_t StartProgram() {
        appPid = Spawn({program.string()}, -1, true);
        return appPid;
    }

    // The exit status of pid within the time, or nullopt while it still runs.
    std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(started, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return std::nullopt;
    }

    // Runs a command on this desktop and waits for it.
    Output Run(std::vector<std::string> argv, std::chrono::seconds limit = 30s) {
        if (!argv.empty() && argv[0].find('/') == std::string::npos) {
            argv[0] = FindProgram(argv[0]);
        }
        int fds[2];
        Output out;
        if (pipe(fds) != 0) {
            return out;
        }
        const pid_t pid = Spawn(argv, -1, false, fds[1]);
        close(fds[1]);
        const auto end = std::chrono::steady_clock::now() + limit;
        char buffer[4096];
        for (;;) {
            pollfd p{fds[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                kill(pid, SIGKILL);
                break;
            }
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            out.text.append(buffer, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        std::erase(started, pid);
        out.nStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return out;
    }

    static bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        do {
            if (pred()) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }

    // The ids of the visible windows whose title matches the regular expression.
    std::vector<std::string> FindWindows(const std::string& titleRegex) {
        const Output out = Run({"xdotool", "search", "--onlyvisible", "--name", titleRegex});
        std::vector<std::string> ids;
        std::stringstream lines(out.text);
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty()) {
                ids.push_back(line);
            }
        }
        return ids;
    }
    std::string WaitWindow(const std::string& titleRegex, std::chrono::milliseconds limit = 30s) {
        std::string id;
        WaitUntil(
            [&] {
                const auto ids = FindWindows(titleRegex);
                id = ids.empty() ? std::string() : ids.back();
                return !id.empty();
            },
            limit);
        return id;
    }

    // A window's inner rectangle on the screen: x, y, width, height.
    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
        bool operator==(const Rect&) const = default;
    };
    Rect Geometry(const std::string& id) {
        const Output out = Run({"xwininfo", "-id", id});
        Rect r;
        r.x = Field(out.text, "Absolute upper-left X:");
        r.y = Field(out.text, "Absolute upper-left Y:");
        r.w = Field(out.text, "Width:");
        r.h = Field(out.text, "Height:");
        return r;
    }
    // The window manager's frame around a client window (the client's top-level ancestor).
    Rect FrameGeometry(const std::string& id) {
        std::string frame = id;
        for (int i = 0; i < 8; ++i) {
            const Output tree = Run({"xwininfo", "-tree", "-id", frame});
            const std::string key = "Parent window id: ";
            const auto at = tree.text.find(key);
            if (at == std::string::npos) {
                break;
            }
            const std::string line =
                tree.text.substr(at + key.size(), tree.text.find('\n', at) - at - key.size());
            if (line.find("(the root window)") != std::string::npos) {
                break;
            }
            frame = line.substr(0, line.find(' '));
        }
        return Geometry(frame);
    }
    std::string Property(const std::string& id, const std::string& name) {
        return Run({"xprop", "-id", id, name}).text;
    }
    std::string ActiveWindow() {
        const Output out = Run({"xdotool", "getactivewindow"});
        return out.text.substr(0, out.text.find('\n'));
    }

    void Key(const std::string& keys) { Run({"xdotool", "key", "--clearmodifiers", keys}); }
    void Type(const std::string& text) { Run({"xdotool", "type", "--delay", "30", text}); }
    void Activate(const std::string& id) { Run({"xdotool", "windowactivate", "--sync", id}); }
    void MouseMove(int x, int y) {
        Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    }
    void Click(int x, int y) {
        MouseMove(x, y);
        Run({"xdotool", "click", "1"});
    }

    // A picture of the whole screen, kept in the build folder for people to look at.
    void Screenshot(const std::string& name) {
        const fs::path shots = fs::path(QUILLFEN_BINARY_DIR) / "desktop-screenshots";
        fs::create_directories(shots);
        Run({"import", "-window", "root", (shots / (name + ".png")).string()});
    }

    // Another program that offers these paths over XDND as a file manager does
    // (tests/desktop/helpers/XdndSource.cpp), its window at (x, y) on the screen. Returns its
    // window's id, empty when it did not come up.
    std::string StartDragSource(const std::vector<std::string>& paths, int x, int y) {
        std::vector<std::string> argv{XDND_SOURCE_PATH, "--at",
                                      std::to_string(x) + "," + std::to_string(y)};
        argv.insert(argv.end(), paths.begin(), paths.end());
        Spawn(argv);
        return WaitWindow("^quillfen-drag-source$");
    }
    // What the drag source said: one "dropped <action>" line for each drag that ended, the
    // action the target took (0: refused, 1: copy, 2: move, 4: link).
    std::string DragSourceOutput() const {
        std::ifstream in(folder / (fs::path(XDND_SOURCE_PATH).filename().string() + ".log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Presses the mouse at (x0, y0), drags to (x1, y1) in steps and releases it there, with
    // keys ("shift", "ctrl+alt", xdotool's names) held down for the drop until taken() says
    // the target has taken it (by default: until the source hears the drop is over).
    void DragAndDrop(int x0, int y0, int x1, int y1, const std::string& keys = {},
                     const std::function<bool()>& taken = {}) {
        MouseMove(x0, y0);
        Run({"xdotool", "mousedown", "1"});
        for (int i = 1; i <= 8; ++i) {
            std::this_thread::sleep_for(40ms);
            MouseMove(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
        }
        if (!keys.empty()) {
            Run({"xdotool", "keydown", keys});
        }
        // The source tells the target where it is again, now with the keys held.
        MouseMove(x1 + 1, y1);
        std::this_thread::sleep_for(100ms);
        MouseMove(x1, y1);
        std::this_thread::sleep_for(200ms);
        const std::string before = DragSourceOutput();
        Run({"xdotool", "mouseup", "1"});
        if (!keys.empty()) {
            // The target reads the keys as it takes the drop, which on a busy machine comes a
            // while after the release: they stay down until the drop is taken, as a user's
            // fingers do.
            WaitUntil([&] { return taken ? taken() : DragSourceOutput() != before; }, 10s);
            Run({"xdotool", "keyup", keys});
        }
    }

    // The accessibility tree of the program as AT-SPI shows it: one node a line,
    // "depth<TAB>role<TAB>name<TAB>text<TAB>x,y,w,h<TAB>states<TAB>description".
    std::string AccessibleTree() {
        return Run({"/usr/bin/python3",
                    std::string(QUILLFEN_SOURCE_DIR) + "/tests/desktop/atspi_tree.py", "Quillfen"},
                   60s)
            .text;
    }

    // What the program wrote to its standard error, and whether it still runs: for a failure
    // message when a window does not come.
    std::string ProgramState() {
        std::ifstream in(folder / (program.filename().string() + ".err"));
        std::stringstream err;
        err << in.rdbuf();
        std::stringstream text;
        text << (appPid > 0 && kill(appPid, 0) == 0 ? "the program runs" : "the program has ended")
             << "; its standard error:\n"
             << err.str() << "\nthe windows:\n"
             << Run({"xwininfo", "-root", "-tree"}).text << "\nopenbox:\n"
             <<
            [&] {
                std::ifstream o(folder / "openbox.err");
                std::stringstream t;
                t << o.rdbuf();
                return t.str();
            }()
             << "\nnamed Quillfen: " << Run({"xdotool", "search", "--name", "Quillfen"}).text;
        return text.str();
    }

    const std::map<std::string, std::string>& Environment() const { return env; }
    const fs::path& Folder() const { return folder; }
    pid_t AppPid() const { return appPid; }

private:
    static int Field(const std::string& text, const std::string& key) {
        const auto at = text.find(key);
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
    }

    static std::string ReadLine(int fd, std::chrono::milliseconds limit) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (read(fd, &c, 1) != 1) {
                break;
            }
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        return line;
    }

    // Starts argv with the session's environment; keepFd stays open in the child, outFd (when
    // given) becomes its standard output.
    pid_t Spawn(const std::vector<std::string>& argv, int keepFd = -1, bool bProgram = false,
                int outFd = -1) {
        std::vector<std::string> vars;
        vars.push_back("HOME=" + (folder / "home").string());
        vars.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
        vars.push_back("XDG_CONFIG_HOME=" + (folder / "home" / ".config").string());
        vars.push_back("PATH=/usr/bin:/bin:/usr/sbin:/usr/libexec");
        if (!env.contains("LANG")) {
            vars.push_back("LANG=C.UTF-8");
        }
        for (const auto& [key, value] : env) {
            vars.push_back(key + "=" + value);
        }
        if (bProgram) {
            vars.push_back("QT_QPA_PLATFORM=xcb");
            // Qt asks the bus whether a screen reader runs; there is none, but the test reads.
            vars.push_back("QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1");
            vars.push_back("NO_AT_BRIDGE=0");
        }
        std::vector<char*> envp;
        for (std::string& v : vars) {
            envp.push_back(v.data());
        }
        envp.push_back(nullptr);
        std::vector<std::string> args = argv;
        std::vector<char*> argp;
        for (std::string& a : args) {
            argp.push_back(a.data());
        }
        argp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (outFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        } else {
            const std::string log =
                (folder / (fs::path(argv[0]).filename().string() + ".log")).string();
            posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        }
        const std::string errLog =
            (folder / (fs::path(argv[0]).filename().string() + ".err")).string();
        posix_spawn_file_actions_addopen(&actions, 2, errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        (void)keepFd; // pipe ends are inherited as they are (no close-on-exec)
        pid_t pid = 0;
        const int rc =
            posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return -1;
        }
        started.push_back(pid);
        return pid;
    }

    void Stop(pid_t pid) {
        if (kill(pid, SIGTERM) == 0) {
            for (int i = 0; i < 100; ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) {
                    return;
                }
                std::this_thread::sleep_for(20ms);
            }
            kill(pid, SIGKILL);
        }
        waitpid(pid, nullptr, 0);
    }

    fs::path folder;
    fs::path program;
    std::map<std::string, std::string> env;
    std::vector<pid_t> started;
    pid_t appPid = 0;
};

} // namespace desktop
