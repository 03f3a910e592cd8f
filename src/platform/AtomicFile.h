#pragma once

#include "platform/FsResult.h"

#include <string>

// Whole-file reading and writing for small text files such as the settings file. A failure
// names what was tried, the path and the reason ("cannot read PATH: reason").

// Whether result is the failure of a file that is not there (or a folder on the way is
// missing), which a reader may take for an empty file.
bool IsMissingFile(const FsResult& result);

// Looks at what is at path without opening it, so nothing can block: a failure for a FIFO, a
// device, a socket or a folder (a symlink to one included), saying so; the failure
// IsMissingFile when there is nothing; otherwise Success (a regular file, or what is there
// cannot be looked at, in which case reading it will give the reason).
FsResult CheckRegularFile(const std::string& path);

// Reads the whole file. Anything but a regular file is refused without waiting: the file is
// opened non-blocking, so a FIFO put in its place cannot hang the reader. A missing file is the
// failure IsMissingFile.
FsResultOr<std::string> ReadWholeFile(const std::string& path);

// Writes text into a new temporary file in the target's folder, flushes it to the disk and
// renames it over path; a symlink at path is followed, so the file it points to is replaced.
// On failure the temporary file is removed and path is left as it was. The new file keeps the
// permission bits of the file it replaces (0666 less the umask for a new one).
FsResult WriteFileAtomically(const std::string& path, const std::string& text);

enum class NewFileResult {
    Written,
    Exists, // something is at path already: it is left as it is
};

// Whether a write waits until its data is on the disk. Readers see the file whole either way;
// without the wait only a crash right after the write can lose it (or leave it empty).
enum class FlushMode { ToDisk, Lazily };

// Writes text under a name that nothing has yet: a temporary file in path's folder is written
// with the permission bits nMode (and with ToDisk flushed to the disk), then given the name
// only if the name is still free, in one step. Readers see the whole file or none.
FsResultOr<NewFileResult> WriteNewFileAtomically(const std::string& path, const std::string& text,
                                                 unsigned nMode,
                                                 FlushMode flush = FlushMode::ToDisk);
