#pragma once

#include <string>

// Whole-file reading and writing for small text files such as the settings file.

enum class ReadFileResult {
    Ok,
    Missing, // no file at the path (or a folder on the way is missing)
    Failed,  // it exists but could not be read: error says why
};

// Reads the whole file into text.
ReadFileResult ReadWholeFile(const std::string& path, std::string& text,
                             std::string* error = nullptr);

// Writes text into a new temporary file in the target's folder, flushes it to the disk and
// renames it over path; a symlink at path is followed, so the file it points to is replaced.
// On failure the temporary file is removed, path is left as it was, and error says why.
// The new file keeps the permission bits of the file it replaces (0666 less the umask for a
// new one).
bool WriteFileAtomically(const std::string& path, const std::string& text,
                         std::string* error = nullptr);
