#pragma once

// Real destination file systems for tests: an exFAT and a FAT32 image on a loop device
// through their FUSE drivers, and an sshfs mount of a local folder through an sshd that
// listens on 127.0.0.1 only, with a key made for the test. Each is mounted by Start() and
// unmounted (and its loop device detached, its sshd stopped) by Stop() or the destructor.
// The sshd is the tests' one local server (LocalSshd.h).
// Start() fails with the reason when this machine lacks a tool, /dev/fuse or a loop device.

#include "LocalSshd.h"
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

using ::CommandResult;
using ::HasProgram;
using ::RunCommand;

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
            result = Run({"sshfs", "-p", std::to_string(sshd.Port()), "-o",
                          "IdentityFile=" + sshd.ClientKey() + "," +
                              "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                              "BatchMode=yes",
                          sshd.User() + "@127.0.0.1:" + ServerFolder(), MountPoint()});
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
        sshd.Stop();
    }

    // Where the files of the sshfs mount lie on this machine.
    std::string ServerFolder() const { return sshd.ServerFolder(); }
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
        if (!HasProgram("sshfs")) {
            strWhy = "sshfs not installed";
            return false;
        }
        return sshd.Start(strWhy);
    }

    Kind kind;
    std::string folder;
    std::string loopDevice;
    localsshd::CLocalSshd sshd{folder + "/ssh"};
    bool bMounted = false;
};

} // namespace mounted
