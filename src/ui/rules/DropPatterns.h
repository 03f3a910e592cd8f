#pragma once

#include <string>
#include <string_view>

// Modifier keys held while a file is dropped.
struct DropKeys {
    bool bShift = false;
    bool bAlt = false;
    bool bControl = false;
};

// A file name turned into a pattern: as it is; with Shift "*." and the part after the last dot;
// with Alt the part before the last dot and ".*"; with both the first character and "*.*".
// With Control the pattern is appended to current after one space (also when current is
// empty; the pattern reader skips the leading space). Returns the field's new text.
std::string BuildPattern(std::string_view current, std::string_view name, DropKeys keys);

// What a path dropped on the source field (or handed over from the main window) does.
struct DroppedSource {
    bool bSetSource = false;
    std::string strSource;
    bool bSetTarget = false;
    std::string strTarget; // the target field's new text
};

// A folder becomes the source unchanged. A file gives its folder as the source and its name,
// through BuildPattern, as the target; a file in "/" gives the source "/". A path without a
// "/" changes nothing.
DroppedSource ApplyDroppedPath(bool bFolder, std::string_view path, std::string_view target,
                               DropKeys keys);

// Sets name to the part after the last "/"; false when the path has none.
bool LastPathComponent(std::string_view path, std::string& name);
