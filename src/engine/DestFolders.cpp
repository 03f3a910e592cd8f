/*
 * Makes a destination folder together with the missing ones above it, and widens the owner's
 * rights on a folder that lacks some. Both work through the IFileSystem they are given and keep
 * nothing between calls.
 */
#include "engine/DestFolders.h"

#include "platform/Paths.h"

#include <cerrno>
#include <vector>

bool CreateFolderPath(IFileSystem& fs, const std::string& path, std::uint32_t nMode,
                      FsResult* failure) {
    FsResult result = fs.MakeFolder(path, nMode);
    if (result) {
        return true;
    }
    if (failure) {
        *failure = result;
    }
    // Only ENOENT points to a missing folder above; any other error, such as an existing path,
    // ends the attempt.
    if (result.nCode != ENOENT) {
        return false;
    }
    std::string trimmed = WithoutTrailingSlash(path);
    // Walk up to the deepest folder that exists, then make the missing ones downwards; a loop,
    // so that a long path does not recurse.
    std::vector<std::string> missing{trimmed};
    for (;;) {
        std::string parent = GetParentPath(missing.back());
        // Nothing is left to climb to, so failure keeps the last error.
        if (parent == "." || parent == "/") {
            return false;
        }
        FsResult made = fs.MakeFolder(parent, 0777);
        if (made) {
            break;
        }
        if (failure) {
            *failure = made;
        }
        if (made.nCode != ENOENT) {
            return false;
        }
        missing.push_back(std::move(parent));
    }
    // Runs from the topmost missing folder down. For a/b/c where a was just made, missing holds
    // a/b/c, a/b: a/b comes first with 0777, then a/b/c, index 0, with nMode.
    for (std::size_t i = missing.size(); i-- > 0;) {
        if (FsResult made = fs.MakeFolder(missing[i], i == 0 ? nMode : 0777); !made) {
            if (failure) {
                *failure = made;
            }
            return false;
        }
    }
    return true;
}

bool OpenUpFolder(IFileSystem& fs, FsHandle folder, const FsStat& now) {
    // All three owner bits must be present to leave the folder alone: 0555 is widened to 0755,
    // while 0700 returns false and needs no restoring.
    if (folder == kNoHandle || (now.nMode & 0700) == 0700) {
        return false;
    }
    FsStat wider = now;
    wider.nMode |= 0700;
    fs.SetFolderAttributes(folder, wider);
    return true;
}
