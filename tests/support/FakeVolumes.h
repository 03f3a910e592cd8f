#pragma once

#include "platform/FsProbe.h"

#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>

// Mounts as a test wants them: every path lies on one drive of a given identity (or, once
// unplugged, on the system disk), and every destination has the chosen traits.
class FakeVolumes : public IVolumeInfo {
public:
    DestTraits traits;
    std::string strIdentity = "UUID=AAAA-0001";
    std::string strLabel;          // the label of strIdentity's drive
    bool bPathOnDrive = true;      // the destination lies on strIdentity's drive
    std::set<std::string> mounted; // other identities mounted somewhere
    int nProbes = 0;
    int nGuesses = 0;
    std::function<void(const std::string&)> onProbe; // sees the folder probed
    // Folders on a FAT or exFAT drive (they and everything below them), as a source is looked
    // at: by default no path is.
    std::set<std::string> fatFolders;

    FsResultOr<DestTraits> ProbeFolder(const std::string& path) override {
        ++nProbes;
        if (onProbe) {
            onProbe(path);
        }
        return traits;
    }
    // The type tells the same as a probe would.
    FsResultOr<DestTraits> GuessFolder(const std::string&) override {
        ++nGuesses;
        return traits;
    }
    bool HoldsFatNames(const std::string& path) override {
        for (const std::string& folder : fatFolders) {
            if (path == folder || path.starts_with(folder + "/")) {
                return true;
            }
        }
        return false;
    }
    FsResultOr<VolumeLookup> FindVolume(const std::string& path) override {
        struct stat st;
        VolumeLookup out;
        out.bExists = ::lstat(path.c_str(), &st) == 0;
        out.strIdentity = bPathOnDrive ? strIdentity : "ext4 /dev/sda1";
        out.strLabel = bPathOnDrive ? strLabel : "";
        return out;
    }
    bool IsVolumeMounted(const std::string& identity) override {
        return (bPathOnDrive && identity == strIdentity) || mounted.count(identity) > 0;
    }
};
