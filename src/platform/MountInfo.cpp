/*
 * Finds out which mount holds a path and gives its file system a name that can be stored and
 * compared later. The kernel's mount table is parsed into entries, FindMount picks one for a path,
 * and MountIdentity turns it into text, asking a callback for the UUID. BlockDeviceUuid has the
 * signature of that callback: it tries udev's links first and then probes the device through
 * libblkid. IsSameVolume takes two such texts apart again and compares the forms they share.
 */
#include "platform/MountInfo.h"

#include "platform/Paths.h"

#include <blkid.h>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <memory>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <type_traits>

namespace {

// Undoes the octal escapes: "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first digit may be
// at most 3, which keeps the value within one byte (\377 is 255). A backslash without three such
// digits after it is copied as it is.
std::string Unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
            field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
            field[i + 3] >= '0' && field[i + 3] <= '7') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The fields are views into line and live only as long as its text. Runs of spaces yield no empty
// fields, so indexes count real fields only.
std::vector<std::string_view> SplitSpaces(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') {
            ++pos;
        }
        if (pos >= line.size()) {
            break;
        }
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// Replaces the characters that would break the form of a stored identity. Since "|" goes too, the
// one MountIdentity puts in is the only one, and FormsOf can split there.
std::string Clean(std::string text) {
    for (char& c : text) {
        if (c == '\t' || c == '\n' || c == '\r' || c == '|') {
            c = ' ';
        }
    }
    return text;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const std::vector<std::string_view> fields = SplitSpaces(text.substr(pos, end - pos));
        pos = end + 1;
        // id parent major:minor root mountpoint options [optional...] - type source superopts
        std::size_t dash = 0;
        // The first six fields are fixed and the number of optional ones varies: without any, the
        // "-" is field 6, with two it is field 8. As it is never found before 6, a dash of 0 means
        // none, and fields 2 to 4 are sure to exist below.
        for (std::size_t i = 6; i < fields.size(); ++i) {
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        }
        // Type and source follow the dash and must both be there; the options after them are not
        // needed.
        if (dash == 0 || dash + 2 >= fields.size()) {
            continue;
        }
        const std::string_view numbers = fields[2];
        const std::size_t colon = numbers.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        MountEntry entry;
        const unsigned long major =
            std::strtoul(std::string(numbers.substr(0, colon)).c_str(), nullptr, 10);
        const unsigned long minor =
            std::strtoul(std::string(numbers.substr(colon + 1)).c_str(), nullptr, 10);
        entry.nDevice = makedev(major, minor);
        // Unescaping has to wait until the line is split, or a space in a folder name would cut
        // the field in two.
        entry.strRoot = Unescape(fields[3]);
        entry.strMountPoint = Unescape(fields[4]);
        entry.strType = Unescape(fields[dash + 1]);
        entry.strSource = Unescape(fields[dash + 2]);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<MountEntry> ReadMountInfo() {
    std::ifstream in("/proc/self/mountinfo", std::ios::binary);
    if (!in) {
        return {};
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return ParseMountInfo(text);
}

// The result points into mounts and is valid only while that vector is unchanged. For
// "/mnt/usb/a", both "/" and "/mnt/usb" hold the path, and the longer one wins within each of the
// two candidates.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, std::uint64_t nDevice,
                            const std::string& realPath) {
    const MountEntry* byDevice = nullptr;
    const MountEntry* byPrefix = nullptr;
    // Later lines are mounted over earlier ones: on a tie the last one holds the path.
    for (const MountEntry& mount : mounts) {
        if (!IsAtOrBelow(realPath, mount.strMountPoint)) {
            continue;
        }
        if (!byPrefix || mount.strMountPoint.size() >= byPrefix->strMountPoint.size()) {
            byPrefix = &mount;
        }
        if (mount.nDevice == nDevice &&
            (!byDevice || mount.strMountPoint.size() >= byDevice->strMountPoint.size())) {
            byDevice = &mount;
        }
    }
    return byDevice ? byDevice : byPrefix;
}

// An ext4 file system on /dev/sdb1 with "/home" as its mounted root gives "ext4 /dev/sdb1 /home",
// and with the UUID 1234 "UUID=1234 /home|ext4 /dev/sdb1 /home". The root stands in both forms
// because IsSameVolume may compare either one alone.
std::string MountIdentity(const MountEntry& mount, std::string (*uuidOf)(const std::string&)) {
    const std::string root = mount.strRoot != "/" ? " " + Clean(mount.strRoot) : std::string();
    std::string device = Clean(mount.strType) + " " + Clean(mount.strSource) + root;
    // A source without a path ("tmpfs", "fusefat") names no drive: only the place tells
    // such mounts apart, so another one elsewhere is never taken for this one.
    if (mount.strSource.find('/') == std::string::npos) {
        device += " " + Clean(mount.strMountPoint);
    }
    if (uuidOf && mount.strSource.starts_with("/dev/")) {
        const std::string uuid = uuidOf(mount.strSource);
        if (!uuid.empty()) {
            return "UUID=" + Clean(uuid) + root + "|" + device;
        }
    }
    return device;
}

namespace {

struct IdentityForms {
    std::string_view uuid;   // "UUID=..." with its root, or empty
    std::string_view device; // the device form, or empty (a UUID form stored alone)
};

// Splits an identity at its "|" into views of the caller's text. Text without the "UUID=" prefix
// is a device form as a whole.
IdentityForms FormsOf(std::string_view identity) {
    if (!identity.starts_with("UUID=")) {
        return {{}, identity};
    }
    const std::size_t bar = identity.find('|');
    if (bar == std::string_view::npos) {
        return {identity, {}};
    }
    return {identity.substr(0, bar), identity.substr(bar + 1)};
}

} // namespace

bool IsSameVolume(std::string_view remembered, std::string_view now) {
    const IdentityForms a = FormsOf(remembered);
    const IdentityForms b = FormsOf(now);
    // Two known UUIDs settle it even where the device forms differ, so a drive that moved from
    // /dev/sdb1 to /dev/sdc1 is still recognised, and another drive under the old name is not.
    if (!a.uuid.empty() && !b.uuid.empty()) {
        return a.uuid == b.uuid;
    }
    // Two missing device forms would compare equal, so an empty one never counts as a match.
    return !a.device.empty() && a.device == b.device;
}

namespace {

struct ProbeFree {
    void operator()(blkid_probe probe) const { blkid_free_probe(probe); }
};
using ProbeHandle = std::unique_ptr<std::remove_pointer_t<blkid_probe>, ProbeFree>;

// Copies the value out, because the data belongs to the probe and goes with it. A tag the probe
// did not find gives an empty string.
std::string ProbeValue(blkid_probe probe, const char* name) {
    const char* data = nullptr;
    std::size_t size = 0;
    if (blkid_probe_lookup_value(probe, name, &data, &size) != 0 || !data) {
        return {};
    }
    // The size counts the terminating zero.
    std::string value(data, size);
    while (!value.empty() && value.back() == '\0') {
        value.pop_back();
    }
    return value;
}

// Each link is named after a UUID and leads to its device, so the search resolves both sides and
// compares real paths. This needs no read access to the device, and device may itself be a
// symlink.
std::string UuidFromLinks(const std::string& device) {
    char real[PATH_MAX];
    if (!::realpath(device.c_str(), real)) {
        return {};
    }
    DIR* dir = ::opendir("/dev/disk/by-uuid");
    if (!dir) {
        return {};
    }
    std::string found;
    while (struct dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') {
            continue;
        }
        char target[PATH_MAX];
        const std::string link = std::string("/dev/disk/by-uuid/") + d->d_name;
        if (::realpath(link.c_str(), target) && std::string(target) == real) {
            // The name is copied before closedir, which invalidates the directory entry.
            found = d->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

} // namespace

bool ProbeBlockDevice(const std::string& device, BlockDeviceTags& out) {
    // Cleared first, so that tags from an earlier call do not survive a failure.
    out = BlockDeviceTags{};
    // Only what can hold a file system: opening some character devices has effects.
    struct stat st;
    if (::stat(device.c_str(), &st) != 0 || !(S_ISBLK(st.st_mode) || S_ISREG(st.st_mode))) {
        return false;
    }
    const ProbeHandle probe(blkid_new_probe_from_filename(device.c_str()));
    if (!probe) {
        return false; // not readable: only root (or the disk group) may read a drive
    }
    // What to look for must be set before the probe runs; ProbeValue can then only fetch what was
    // asked for here.
    blkid_probe_enable_superblocks(probe.get(), 1);
    blkid_probe_set_superblocks_flags(probe.get(),
                                      BLKID_SUBLKS_UUID | BLKID_SUBLKS_LABEL | BLKID_SUBLKS_TYPE);
    // The safe probe gives up where two file systems claim the device, rather than guess.
    if (blkid_do_safeprobe(probe.get()) != 0) {
        return false;
    }
    out.strUuid = ProbeValue(probe.get(), "UUID");
    out.strLabel = ProbeValue(probe.get(), "LABEL");
    out.strType = ProbeValue(probe.get(), "TYPE");
    return true;
}

std::string BlockDeviceUuid(const std::string& device) {
    std::string uuid = UuidFromLinks(device);
    if (uuid.empty()) {
        BlockDeviceTags tags;
        if (ProbeBlockDevice(device, tags)) {
            uuid = std::move(tags.strUuid);
        }
    }
    return uuid;
}
