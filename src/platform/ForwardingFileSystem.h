/*
 * Passes file system calls unchanged to a wrapped IFileSystem and returns its results as they
 * come, failures included. A wrapper derives from the class, overrides the calls it wants to watch
 * or change, and reaches the wrapped system through Inner() for the real work. Folder handles come
 * from the wrapped system and go back to it, so the layer keeps no state besides the reference.
 * The batch copy is the one operation that takes another path: it runs in the base class and comes
 * back through the virtual single copy.
 */
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A file system that hands every call to another one (the real one unless told otherwise), so
// that a wrapper (one that watches a run, or a test double) overrides only the calls it changes.
class ForwardingFileSystem : public IFileSystem {
public:
    // Only a reference is kept, so wrapped must outlive this object. Wrappers can be stacked,
    // since another ForwardingFileSystem may be passed here.
    explicit ForwardingFileSystem(IFileSystem& wrapped = GetPosixFileSystem()) : inner(wrapped) {}

    // The handle belongs to the wrapped system's numbering. An override that opens folders
    // elsewhere must also override the calls that take such a handle, or the wrapped system is
    // given a descriptor it did not issue.
    FsResultOr<CFolderHandle> OpenFolder(const std::string& path) override {
        return inner.OpenFolder(path);
    }
    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override {
        return inner.OpenFolderAt(parent, name);
    }
    FsListing ReadFolder(FsHandle folder) override { return inner.ReadFolder(folder); }
    FsResultOr<FsStat> StatPath(const std::string& path) override { return inner.StatPath(path); }
    FsResultOr<FsStat> StatAt(FsHandle parent, const std::string& name) override {
        return inner.StatAt(parent, name);
    }
    FsResult MakeFolder(const std::string& path, std::uint32_t nMode) override {
        return inner.MakeFolder(path, nMode);
    }
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override {
        return inner.MakeFolderAt(parent, name, nMode);
    }
    FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) override {
        return inner.SetFolderAttributes(folder, source);
    }
    // An override here also sees each file that the base's CopyFilesTo copies, so counting or
    // failing copies needs no second override.
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override {
        return inner.CopyFileTo(source, destFolder, destName, isAborted, beforeReplace);
    }
    FsResultOr<FsContent> CompareFilesAt(const FsSource& a, const FsSource& b,
                                         const FsAbortTest& isAborted) override {
        return inner.CompareFilesAt(a, b, isAborted);
    }
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override {
        return inner.RemoveFileAt(parent, name);
    }
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override {
        return inner.RemoveFolderAt(parent, name);
    }
    // RenameAt is not pure in IFileSystem, and neither are the link, move, whole-file, ModesOf and
    // FlushEarly calls. Without these overrides the code would still compile, but the base's
    // default would run in place of the wrapped system's version.
    FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to) override {
        return inner.RenameAt(folder, from, to);
    }
    FsResultOr<std::string> ReadLinkAt(FsHandle parent, const std::string& name) override {
        return inner.ReadLinkAt(parent, name);
    }
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override {
        return inner.TrashFileAt(parent, name, fullPath);
    }
    FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                    const std::string& toName) override {
        return inner.MoveAt(fromFolder, fromName, toFolder, toName);
    }
    FsResult WriteFileAt(FsHandle folder, const std::string& name,
                         const std::string& data) override {
        return inner.WriteFileAt(folder, name, data);
    }
    FsResultOr<std::string> ReadFileAt(FsHandle folder, const std::string& name) override {
        return inner.ReadFileAt(folder, name);
    }
    FsModes ModesOf(FsHandle folder) override { return inner.ModesOf(folder); }
    FsResultOr<std::string> RealPath(const std::string& path) override {
        return inner.RealPath(path);
    }
    FsResult SyncFileSystem(FsHandle folder) override { return inner.SyncFileSystem(folder); }
    FsResult FlushEarly(FsHandle folder) override { return inner.FlushEarly(folder); }
    // CopyFilesTo is not forwarded: the base's goes through CopyFileTo, which a wrapper may
    // have changed. One that changes none of the copies hands the batch on through Inner().

protected:
    // Calls made through this go straight to the wrapped system and skip the wrapper's overrides,
    // as do the calls that system then makes on itself.
    IFileSystem& Inner() const { return inner; }

private:
    // Not owned. Being a reference, it can't be rebound, so a wrapper serves one system for life
    // and can't be assigned.
    IFileSystem& inner;
};
