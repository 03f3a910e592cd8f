#include "engine/DriveCheck.h"

#include "engine/RunContext.h"
#include "model/BackupCondition.h"
#include "platform/MountInfo.h"

std::string MakeDriveKey(const std::string& identity, const std::string& strTo) {
    return identity + "|" + strTo;
}

std::string DriveOfKey(const std::string& key, const std::string& strTo) {
    // The path may hold any "|"; the identity holds one only between its UUID form and its
    // device form, and a device form starts with the file system's type, never with "/".
    if (key.size() <= strTo.size() + 1 || !key.ends_with(strTo) ||
        key[key.size() - strTo.size() - 1] != '|') {
        return {};
    }
    std::string identity = key.substr(0, key.size() - strTo.size() - 1);
    const std::size_t bar = identity.find('|');
    if (bar != std::string::npos &&
        (!identity.starts_with("UUID=") || identity.find('|', bar + 1) != std::string::npos ||
         bar + 1 >= identity.size() || identity[bar + 1] == '/')) {
        return {};
    }
    return identity;
}

DriveCheck CheckDriveOf(const RunContext& ctx, const BackupCondition& c, VolumeLookup& now) {
    const std::string remembered = DriveOfKey(c.strToDrive, c.strTo);
    if (remembered.empty()) {
        return DriveCheck::Same; // a first run, or a destination changed since
    }
    FsResultOr<VolumeLookup> found = ctx.Volumes().FindVolume(c.strTo);
    if (!found || IsSameVolume(remembered, found->strIdentity)) {
        return DriveCheck::Same;
    }
    now = std::move(found).Value();
    if (!now.bExists) {
        return DriveCheck::Missing;
    }
    return ctx.Volumes().IsVolumeMounted(remembered) ? DriveCheck::Same : DriveCheck::Other;
}

void RememberDrive(const RunContext& ctx, BackupCondition& c, const std::string& destPath) {
    const FsResultOr<VolumeLookup> now = ctx.Volumes().FindVolume(destPath);
    if (now && now->bExists) {
        c.strToDrive = MakeDriveKey(now->strIdentity, c.strTo);
    }
}
