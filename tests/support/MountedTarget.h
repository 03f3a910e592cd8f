#pragma once

// Real destination file systems for tests: an exFAT and a FAT32 image on a loop device
// through their FUSE drivers, and an sshfs mount of a local folder through an sshd that
// listens on 127.0.0.1 only, with a key made for the test. Each is mounted by Start() and
// unmounted (and its loop device detached, its sshd stopped) by Stop() or the destructor.
// Start() fails with the reason when this machine lacks a tool, /dev/fuse or a loop device.

#include "Spawn.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace mounted {

struct CommandResult {
    int nExit = -1;
    std::string strOutput; // standard output and standard error together
};

// Runs argv (argv[0] found on PATH) with no input; waits for it.
inline CommandResult RunCommand(const std::vector<std::string>& argv,
                                const std::string& outputFile) {
    std::vector<std::string> args = argv;
    std::vector<char*> cargv = CStringList(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    CommandResult result;
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.strOutput = argv[0] + ": cannot start";
        return result;
    }
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        result.nExit = WEXITSTATUS(status);
    }
    std::ifstream in(outputFile, std::ios::binary);
    result.strOutput.assign(std::istreambuf_iterator<char>(in), {});
    return result;
}

inline bool HasProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) {
            end = dirs.size();
        }
        const std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
        if (end > pos && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        pos = end + 1;
    }
    return false;
}

inline bool IsMountPoint(const std::string& path) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    const std::string needle = " " + path + " ";
    while (std::getline(in, line)) {
        if (line.find(needle) != std::string::npos) {
            return true;
        }
    }
    return false;
}

enum class Kind { ExFat, Fat32, Sshfs };

inline const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::ExFat:
        return "exFAT";
    case Kind::Fat32:
        return "FAT32";
    case Kind::Sshfs:
        return "sshfs";
    }
    return "";
}

class CMountedTarget {
public:
    // folder: an empty work folder of the test (image, keys, mount point live there).
    CMountedTarget(Kind targetKind, std::string workFolder)
        : kind(targetKind), folder(std::move(workFolder)) {}
    CMountedTarget(const CMountedTarget&) = delete;
    CMountedTarget& operator=(const CMountedTarget&) = delete;
    ~CMountedTarget() { Stop(); }

    // The mounted folder (the drive's root).
    std::string MountPoint() const { return folder + "/mnt"; }
    bool IsMounted() const { return bMounted; }

    // Makes the file system and mounts it; false with why in strWhy when it cannot be had.
    bool Start(std::string& strWhy) {
        if (::geteuid() != 0) {
            strWhy = "needs root (loop devices and FUSE mounts)";
            return false;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            strWhy = "no /dev/fuse";
            return false;
        }
        std::filesystem::create_directories(MountPoint());
        switch (kind) {
        case Kind::ExFat:
            return MakeImage({"mkfs.exfat"}, strWhy) && Plug(strWhy);
        case Kind::Fat32:
            return MakeImage({"mkfs.vfat", "-F", "32"}, strWhy) && Plug(strWhy);
        case Kind::Sshfs:
            return StartSshd(strWhy) && Plug(strWhy);
        }
        return false;
    }

    // Unmounts the drive, leaving its empty mount point folder behind (the drive unplugged).
    bool Unplug() {
        if (!bMounted) {
            return true;
        }
        bool bDone = false;
        for (int attempt = 0; attempt < 50 && !bDone; ++attempt) {
            bDone = Run({"fusermount", "-u", MountPoint()}).nExit == 0 ||
                    Run({"umount", MountPoint()}).nExit == 0;
            if (!bDone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (bDone) {
            bMounted = false;
        }
        return bDone;
    }

    // Mounts the same drive again.
    bool Plug(std::string& strWhy) {
        CommandResult result;
        switch (kind) {
        case Kind::ExFat:
            if (!HasProgram("mount.exfat-fuse")) {
                strWhy = "mount.exfat-fuse not installed (exfat-fuse)";
                return false;
            }
            result = Run({"mount.exfat-fuse", loopDevice, MountPoint()});
            break;
        case Kind::Fat32:
            if (!HasProgram("fusefat")) {
                strWhy = "fusefat not installed";
                return false;
            }
            result = Run({"fusefat", "-o", "rw+", loopDevice, MountPoint()});
            break;
        case Kind::Sshfs:
            if (!HasProgram("sshfs")) {
                strWhy = "sshfs not installed";
                return false;
            }
            result = Run({"sshfs", "-p", std::to_string(nPort), "-o",
                          "IdentityFile=" + folder + "/client_key," +
                              "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                              "BatchMode=yes",
                          "root@127.0.0.1:" + ServerFolder(), MountPoint()});
            break;
        }
        // FUSE drivers return before the mount shows; wait for it.
        for (int attempt = 0; attempt < 50 && result.nExit == 0; ++attempt) {
            if (IsMountPoint(MountPoint())) {
                bMounted = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        strWhy = std::string(KindName(kind)) + " mount failed: " + result.strOutput;
        return false;
    }

    // The loop device the image is attached to (empty for sshfs).
    const std::string& LoopDevice() const { return loopDevice; }

    // The same drive plugged in again under another device name: the image on a new loop
    // device, the old one detached once the new one holds it.
    bool PlugElsewhere(std::string& strWhy) {
        if (loopDevice.empty() || !Unplug()) {
            strWhy = "not a drive on a loop device, or it does not unmount";
            return false;
        }
        const std::string old = loopDevice;
        if (!Attach(folder + "/drive.img", strWhy)) {
            return false;
        }
        Run({"losetup", "-d", old});
        return Plug(strWhy);
    }

    // Another drive in the place of this one: a new image with another serial number on the
    // same mount point.
    bool ReplaceDrive(std::string& strWhy) {
        if (loopDevice.empty() || !Unplug()) {
            strWhy = "not a drive on a loop device, or it does not unmount";
            return false;
        }
        Run({"losetup", "-d", loopDevice});
        loopDevice.clear();
        const std::string image = folder + "/other.img";
        std::vector<std::vector<std::string>> steps;
        if (kind == Kind::ExFat) {
            steps = {{"mkfs.exfat", image}, {"tune.exfat", "-I", "0x0bad0002", image}};
        } else {
            steps = {{"mkfs.vfat", "-F", "32", "-i", "0BAD0002", image}};
        }
        return MakeImageFile(image, steps, strWhy) && Attach(image, strWhy) && Plug(strWhy);
    }

    void Stop() {
        Unplug();
        if (!loopDevice.empty()) {
            Run({"losetup", "-d", loopDevice});
            loopDevice.clear();
        }
        if (sshdPid > 0) {
            ::kill(sshdPid, SIGTERM);
            int status = 0;
            ::waitpid(sshdPid, &status, 0);
            sshdPid = -1;
        }
    }

    // Where the files of the sshfs mount lie on this machine.
    std::string ServerFolder() const { return folder + "/server"; }
    // The loop device that holds an image's file system (empty for sshfs), for a test that
    // changes the drive's bytes under its driver, as a failing stick does.
    const std::string& Device() const { return loopDevice; }

private:
    CommandResult Run(const std::vector<std::string>& argv) const {
        return RunCommand(argv, folder + "/command.txt");
    }

    bool MakeImage(std::vector<std::string> mkfs, std::string& strWhy) {
        for (const char* tool : {"losetup", mkfs[0].c_str()}) {
            if (!HasProgram(tool)) {
                strWhy = std::string(tool) + " not installed";
                return false;
            }
        }
        const std::string image = folder + "/drive.img";
        mkfs.push_back(image);
        return MakeImageFile(image, {mkfs}, strWhy) && Attach(image, strWhy);
    }

    // A 64 MiB file made into a file system by the commands of steps.
    bool MakeImageFile(const std::string& image, const std::vector<std::vector<std::string>>& steps,
                       std::string& strWhy) {
        { std::ofstream out(image, std::ios::binary); }
        if (::truncate(image.c_str(), 64 << 20) != 0) {
            strWhy = "cannot make the image file";
            return false;
        }
        for (const std::vector<std::string>& step : steps) {
            if (!HasProgram(step[0])) {
                strWhy = step[0] + " not installed";
                return false;
            }
            if (CommandResult made = Run(step); made.nExit != 0) {
                strWhy = step[0] + " failed: " + made.strOutput;
                return false;
            }
        }
        return true;
    }

    bool Attach(const std::string& image, std::string& strWhy) {
        CommandResult attached = Run({"losetup", "-f", "--show", image});
        if (attached.nExit != 0) {
            strWhy = "no loop device: " + attached.strOutput;
            return false;
        }
        loopDevice = attached.strOutput.substr(0, attached.strOutput.find('\n'));
        return true;
    }

    bool StartSshd(std::string& strWhy) {
        for (const char* tool : {"ssh-keygen", "sshfs"}) {
            if (!HasProgram(tool)) {
                strWhy = std::string(tool) + " not installed";
                return false;
            }
        }
        const std::string sshd = "/usr/sbin/sshd";
        if (::access(sshd.c_str(), X_OK) != 0) {
            strWhy = "sshd not installed (openssh-server)";
            return false;
        }
        std::filesystem::create_directories(ServerFolder());
        for (const char* key : {"host_key", "client_key"}) {
            if (Run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder + "/" + key})
                    .nExit != 0) {
                strWhy = "ssh-keygen failed";
                return false;
            }
        }
        std::filesystem::copy_file(folder + "/client_key.pub", folder + "/authorized_keys");
        // sshd insists on its privilege separation folder.
        ::mkdir("/run/sshd", 0755);
        // A port of its own per test process, so that parallel tests do not meet.
        nPort = 20000 + static_cast<int>(::getpid() % 20000);
        {
            std::ofstream config(folder + "/sshd_config");
            config << "ListenAddress 127.0.0.1\n"
                   << "Port " << nPort << "\n"
                   << "HostKey " << folder << "/host_key\n"
                   << "AuthorizedKeysFile " << folder << "/authorized_keys\n"
                   << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                   << "PermitRootLogin prohibit-password\nUsePAM no\nStrictModes no\n"
                   << "PidFile none\nSubsystem sftp internal-sftp\n";
        }
        const std::string config = folder + "/sshd_config";
        const std::string log = folder + "/sshd.log";
        std::vector<char*> argv = {const_cast<char*>(sshd.c_str()),
                                   const_cast<char*>("-D"),
                                   const_cast<char*>("-f"),
                                   const_cast<char*>(config.c_str()),
                                   const_cast<char*>("-E"),
                                   const_cast<char*>(log.c_str()),
                                   nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&sshdPid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            sshdPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        if (sshdPid <= 0) {
            strWhy = "cannot start sshd";
            return false;
        }
        // Ready once it listens.
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            if (text.find("Server listening") != std::string::npos) {
                return true;
            }
            int status = 0;
            if (::waitpid(sshdPid, &status, WNOHANG) == sshdPid) {
                sshdPid = -1;
                strWhy = "sshd ended: " + text;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        strWhy = "sshd does not listen";
        return false;
    }

    Kind kind;
    std::string folder;
    std::string loopDevice;
    pid_t sshdPid = -1;
    int nPort = 0;
    bool bMounted = false;
};

} // namespace mounted
