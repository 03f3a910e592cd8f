#pragma once

#include <string>

// Whole-file reading and writing for small text files such as the settings file.

enum class ReadFileResult {
    Ok,
    Missing, // no file at the path (or a folder on the way is missing)
    Failed,  // it exists but could not be read: error says why
};

// Looks at what is at path without opening it, so nothing can block: Failed for a FIFO, a
// device, a socket or a folder (a symlink to one included), with error saying so; Missing
// when there is nothing; otherwise Ok (a regular file, or what is there cannot be looked at,
// in which case reading it will give the reason).
ReadFileResult CheckRegularFile(const std::string& path, std::string* error = nullptr);

// Reads the whole file into text. Anything but a regular file is refused without waiting:
// the file is opened non-blocking, so a FIFO put in its place cannot hang the reader.
ReadFileResult ReadWholeFile(const std::string& path, std::string& text,
                             std::string* error = nullptr);

// Writes text into a new temporary file in the target's folder, flushes it to the disk and
// renames it over path; a symlink at path is followed, so the file it points to is replaced.
// On failure the temporary file is removed, path is left as it was, and error says why.
// The new file keeps the permission bits of the file it replaces (0666 less the umask for a
// new one).
bool WriteFileAtomically(const std::string& path, const std::string& text,
                         std::string* error = nullptr);

enum class NewFileResult {
    Written,
    Exists, // something is at path already: it is left as it is
    Failed, // error says why
};

// Whether a write waits until its data is on the disk. Readers see the file whole either way;
// without the wait only a crash right after the write can lose it (or leave it empty).
enum class FlushMode { ToDisk, Lazily };

// Writes text under a name that nothing has yet: a temporary file in path's folder is written
// with the permission bits nMode (and with ToDisk flushed to the disk), then given the name
// only if the name is still free, in one step. Readers see the whole file or none.
NewFileResult WriteNewFileAtomically(const std::string& path, const std::string& text,
                                     unsigned nMode, FlushMode flush = FlushMode::ToDisk,
                                     std::string* error = nullptr);
