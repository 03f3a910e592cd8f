#pragma once

#include <optional>
#include <string>
#include <string_view>

// Rules of the condition dialog's path buttons. Paths use "/" as the separator; a walk over a
// text moves by whole UTF-8 characters.

// Position of the last "/" within the first n bytes of text, or -1 (also for n <= 0).
int FindLastBackslash(std::string_view text, int n);

// A destination taken from the folder browser or a drop. "/" is the only root and it stays
// "/"; every other path is kept as it is.
std::string TrimDriveRoot(std::string path);

// ↑: moves the name one folder up the source path. An empty or unrelated name becomes the
// source's last folder name; a name that starts (without regard to case) a folder name of the
// source becomes the name of the folder above it; the name of the top folder becomes empty.
std::string NameFromSource(std::string_view source, std::string_view name);

// ↓: puts the next folder of the source that the destination does not end with in front of
// the trailing folders they share. With bControl the source's last folder is appended as it
// is. nullopt when the source has no "/" (nothing changes).
std::optional<std::string> DestFromSource(std::string_view source, std::string_view dest,
                                          bool bControl);

// Whether text starts with prefix without regard to letter case, character by character.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
