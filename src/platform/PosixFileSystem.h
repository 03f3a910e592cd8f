#pragma once

#include "platform/FileSystem.h"

#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

class CStagedFile;

// IFileSystem on Linux system calls: openat(O_NOFOLLOW | O_DIRECTORY), getdents through
// fdopendir, fstatat(AT_SYMLINK_NOFOLLOW), unlinkat, renameat, copy_file_range, O_TMPFILE with
// linkat, and the freedesktop.org trash carried out with renameat from the entry's folder.
class PosixFileSystem : public IFileSystem {
public:
    FsResultOr<CFolderHandle> OpenFolder(const std::string& path) override;
    FsResultOr<CFolderHandle> OpenFolderAt(FsHandle parent, const std::string& name) override;
    FsListing ReadFolder(FsHandle folder) override;
    FsResultOr<FsStat> StatPath(const std::string& path) override;
    FsResultOr<FsStat> StatAt(FsHandle parent, const std::string& name) override;
    FsResult MakeFolder(const std::string& path, std::uint32_t nMode) override;
    FsResult MakeFolderAt(FsHandle parent, const std::string& name, std::uint32_t nMode) override;
    FsResult SetFolderAttributes(FsHandle folder, const FsStat& source) override;
    FsResult CopyFileTo(const FsSource& source, FsHandle destFolder, const std::string& destName,
                        const FsAbortTest& isAborted,
                        const FsBeforeReplace& beforeReplace) override;
    FsResultOr<FsContent> CompareFilesAt(const FsSource& a, const FsSource& b,
                                         const FsAbortTest& isAborted) override;
    FsResult RemoveFileAt(FsHandle parent, const std::string& name) override;
    FsResult RemoveFolderAt(FsHandle parent, const std::string& name) override;
    FsResult RenameAt(FsHandle folder, const std::string& from, const std::string& to) override;
    FsResultOr<std::string> ReadLinkAt(FsHandle parent, const std::string& name) override;
    FsResult TrashFileAt(FsHandle parent, const std::string& name,
                         const std::string& fullPath) override;
    FsResult MoveAt(FsHandle fromFolder, const std::string& fromName, FsHandle toFolder,
                    const std::string& toName) override;
    FsResult WriteFileAt(FsHandle folder, const std::string& name,
                         const std::string& data) override;
    FsResultOr<std::string> ReadFileAt(FsHandle folder, const std::string& name) override;
    FsModes ModesOf(FsHandle folder) override;
    FsResultOr<std::string> RealPath(const std::string& path) override;
    FsResult SyncFileSystem(FsHandle folder) override;
    FsResult FlushEarly(FsHandle folder) override;

protected:
    // The kernel copy, a seam so that tests can make it fail or copy nothing; same contract
    // as copy_file_range(2) with explicit offsets.
    virtual ssize_t CopyRange(const CUniqueFd& in, off_t* offIn, const CUniqueFd& out,
                              off_t* offOut, std::size_t length);
    // An unnamed file in folder for writing (O_TMPFILE), or the errno value of the failure;
    // file systems without it get a named temporary file instead.
    virtual FsResultOr<CUniqueFd> OpenUnnamed(FsHandle folder);
    // fdatasync(2) of a copy that replaces an existing one; 0 or an errno value.
    virtual int FlushData(const CUniqueFd& file);

private:
    // The steps of CopyFileTo that use the seams above.
    FsResult StageFile(const FsSource& source, const struct stat& before, CStagedFile& staged,
                       const FsAbortTest& isAborted, const FsBeforeReplace& beforeReplace);
    FsResult OpenStaged(CStagedFile& staged);
    FsResult SealFile(CStagedFile& staged, const struct stat& opened, const struct stat& before,
                      FsModes eModes, const FsBeforeReplace& beforeReplace);
    FsResult CommitUnnamed(const FsSource& source, CStagedFile& staged, const struct stat& before,
                           const FsAbortTest& isAborted);
};
